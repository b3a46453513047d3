#pragma once
// The automation servers of a receiver built without them: the registration
// switches log and fail, no registered COM server is found, and making either
// server fails with Utilities::Exception.
#include "app/IAutomationServerFactory.h"

namespace Receiver {

class NullAutomationServerFactory : public IAutomationServerFactory
{
public:
    NullAutomationServerFactory();
    ~NullAutomationServerFactory() override;

    bool registerComServer() override;
    bool unregisterComServer() override;
    bool enterRegisteredComServerFolder() override;
    AutomationControls* createComServer() override;
    AutomationControls* createIceServer() override;
};

} // namespace Receiver
