/*
 * Ties a device session to its holder's lifetime: construction has the receiver-session object
 * create it, destruction takes it off that object again by id. The session pointer is used at both
 * ends, so the session must outlive the holder.
 */
#include "session/DeviceSubSession.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "session/IReceiverSession.h"
#include "session/ReceiverSessionIce.h"

namespace Receiver {

DeviceSubSession::DeviceSubSession(IReceiverSession* session, std::string holderName, const Create& create)
    : m_session(session), m_holderName(std::move(holderName))
{
    KvrCore::ReceiverSessionIcePtr servant = session ? session->getReceiverSessionIce() : nullptr;
    if (!servant)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_device = create(*servant);
}

DeviceSubSession::~DeviceSubSession()
{
    // Does nothing when the derived destructor has already called it; otherwise only the base
    // versions of the virtual hooks run here.
    removeDevice();
}

void DeviceSubSession::enableDevice(bool on)
{
    if (!m_device)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    if (on)
        m_device->enable();
    else
        m_device->disable();
}

std::string DeviceSubSession::removalFailureText() const
{
    return m_holderName + "::~" + m_holderName + ": ";
}

void DeviceSubSession::removeDevice()
{
    if (m_removed)
        return;
    // Set before the work, so a failed removal is not tried a second time.
    m_removed = true;
    if (!m_device)
        return;
    // Runs inside destructors, where an escaping exception would end the program.
    try {
        beforeRemoval();
        KvrCore::ReceiverSessionIcePtr servant = m_session->getReceiverSessionIce();
        if (!servant)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        servant->removeDeviceSession(m_device->getSessionId());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR(removalFailureText() << Utilities::iceExceptionText(e));
    } catch (const std::exception& e) {
        QX_LOG_ERROR(removalFailureText() << e.what());
    }
    m_device = nullptr;
}

} // namespace Receiver
