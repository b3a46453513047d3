#pragma once
// Makes the servant of a new automation session for the Ice application
// object's CreateReceiverSession. Called on the GUI thread; the caller adds
// the servant to the automation adapter. Throws when it cannot make one.
#include <Ice/Object.h>
#include <Ice/ObjectAdapter.h>

namespace Receiver {
class IAutomationDirector;
}

namespace KvrQxreceiver {

class IIceSessionFactory
{
public:
    virtual ~IIceSessionFactory() = default;

    virtual Ice::ObjectPtr createSession(const Ice::ObjectAdapterPtr& adapter,
                                         Receiver::IAutomationDirector* director) = 0;
};

} // namespace KvrQxreceiver
