/*
 * Hands each incoming reader request to the session within the same Ice call, and throws into that
 * call when the session handle is null.
 */
#include "smartcard/SmartcardDeviceTransport.h"

namespace Smartcard {

SmartcardDeviceTransport::SmartcardDeviceTransport(const SmartcardReceiverSessionIntfPtr& session)
    : KvrCore::DeviceSessionIceImpl(session), m_session(session)
{
}

void SmartcardDeviceTransport::deviceRequest(const Ice::ByteSeq& request, const Ice::Current&)
{
    if (!m_session)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_session->deviceRequest(request);
}

} // namespace Smartcard
