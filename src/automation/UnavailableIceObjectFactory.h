#pragma once
// The session and control-panel objects of the Ice automation server while
// the program has none: each request writes an ERROR line and throws
// Utilities::Exception, which the application object answers with
// IIceFailedException.
#include "automation/IIceControlPanelFactory.h"
#include "automation/IIceSessionFactory.h"

namespace KvrQxreceiver {

class UnavailableIceObjectFactory : public IIceSessionFactory, public IIceControlPanelFactory
{
public:
    UnavailableIceObjectFactory();
    ~UnavailableIceObjectFactory() override;

    Ice::ObjectPtr createSession(const Ice::ObjectAdapterPtr& adapter,
                                 Receiver::IAutomationDirector* director) override;
    Ice::ObjectPtr createControlPanel(Receiver::IAutomationDirector* director) override;
};

} // namespace KvrQxreceiver
