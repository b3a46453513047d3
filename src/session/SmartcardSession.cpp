/*
 * Ties the smart-card redirection to the life of the device transport that the session's servant
 * creates: it starts only if a transport was obtained, and beforeRemoval() stops it.
 */
#include "session/SmartcardSession.h"

#include "session/IDeviceRedirection.h"
#include "session/ReceiverSessionIce.h"

namespace Receiver {

SmartcardSession::SmartcardSession(IReceiverSession* session)
    : DeviceSubSession(session, "SmartcardSession",
                       [](KvrCore::ReceiverSessionIce& servant) { return servant.createSmartcardDeviceTransport(); })
{
    if (device())
        IDeviceRedirection::instance()->startSmartcard(device());
}

SmartcardSession::~SmartcardSession()
{
    // Called here because a virtual call made from a base destructor would no longer reach this
    // class's beforeRemoval().
    removeDevice();
}

void SmartcardSession::beforeRemoval()
{
    IDeviceRedirection::instance()->stopSmartcard(device());
}

bool SmartcardSession::isSupported()
{
    return IDeviceRedirection::instance()->isSmartcardSupported();
}

} // namespace Receiver
