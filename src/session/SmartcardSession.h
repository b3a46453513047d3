#pragma once
// The smart-card sub-session of a connected session; holds nothing when the
// Sender offers no smart-card transport.
#include "session/DeviceSubSession.h"

namespace Receiver {

class SmartcardSession : public DeviceSubSession
{
public:
    explicit SmartcardSession(IReceiverSession* session);
    ~SmartcardSession() override;

    // The one smart-card presence check of the receiver.
    static bool isSupported();

protected:
    void beforeRemoval() override;
};

} // namespace Receiver
