#pragma once
// Servant of the smart-card device session: the Sender's reader requests,
// each forwarded to the session.
#include "session/DeviceSessionIceImpl.h"
#include "smartcard/SmartcardReceiverSessionIntf.h"

#include <Smartcard/ISmartcardDeviceTransport.h>

namespace Smartcard {

class SmartcardDeviceTransport : public virtual ISmartcardDeviceTransport,
                                 public KvrCore::DeviceSessionIceImpl
{
public:
    explicit SmartcardDeviceTransport(const SmartcardReceiverSessionIntfPtr& session);

    void deviceRequest(const Ice::ByteSeq& request, const Ice::Current& current) override;

private:
    SmartcardReceiverSessionIntfPtr m_session;
};

} // namespace Smartcard
