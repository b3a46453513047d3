#include "session/VirtualChannelSessionIceImpl.h"

#include "session/IVirtualChannel.h"
#include "session/VirtualChannelSessionIce.h"

namespace KvrCore {

VirtualChannelSessionIntfPtr VirtualChannelSessionIceImpl::create(const std::string& type,
                                                                  const Ice::CommunicatorPtr& communicator,
                                                                  const Ice::ObjectAdapterPtr& adapter)
{
    VirtualChannelSessionIcePtr session = new VirtualChannelSessionIce(type, communicator, adapter);
    session->setServant(new VirtualChannelSessionIceImpl(session));
    return session;
}

VirtualChannelSessionIceImpl::VirtualChannelSessionIceImpl(const VirtualChannelSessionIntfPtr& session)
    : DeviceSessionIceImpl(session), m_session(session)
{
}

void VirtualChannelSessionIceImpl::sendMsgAsync(const Ice::ByteSeq& message, const Ice::Current&)
{
    m_session->getVirtualChannel()->receiveMsgAsync(message);
}

void VirtualChannelSessionIceImpl::sendMsgSync_async(const AMD_VirtualChannelSessionIceIntf_sendMsgSyncPtr& callback,
                                                     const Ice::ByteSeq& message, const Ice::Current&)
{
    try {
        callback->ice_response(m_session->getVirtualChannel()->receiveMsgSync(message));
    } catch (const std::exception& e) {
        callback->ice_exception(e);
    } catch (...) {
        callback->ice_exception();
    }
}

void VirtualChannelSessionIceImpl::readyToSend(const Ice::Current&)
{
    m_session->doReadyToSend();
}

void VirtualChannelSessionIceImpl::isReadyToSend_async(
    const AMD_VirtualChannelSessionIceIntf_isReadyToSendPtr& callback, const Ice::Current&)
{
    try {
        callback->ice_response(m_session->getVirtualChannel()->isReadyToReceive());
    } catch (const std::exception& e) {
        callback->ice_exception(e);
    } catch (...) {
        callback->ice_exception();
    }
}

} // namespace KvrCore
