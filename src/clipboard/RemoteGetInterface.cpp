/*
 * Asks the session for its version number and publishes it through a shared atomic, so a reader
 * needs no lock and no reference to this operation.
 */
#include "clipboard/RemoteGetInterface.h"

#include "core/Log.h"
#include "core/PeerText.h"

#include <utility>

namespace KvrClipboard {

RemoteGetInterface::RemoteGetInterface(const ClipboardDeviceSessionIntfPtr& session) : m_session(session) {}

void RemoteGetInterface::setTarget(std::shared_ptr<std::atomic<int>> target)
{
    m_target = std::move(target);
}

void RemoteGetInterface::execute()
{
    int version = 0;
    try {
        if (!m_session)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        m_session->getInterfaceVersion(version);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("RemoteGetInterface::execute(), exception " << Utilities::PeerText(e.what()));
        // Discards anything the call wrote before it threw.
        version = 0;
    }
    // Stored after a failure too, replacing an older value.
    if (m_target)
        m_target->store(version);
}

} // namespace KvrClipboard
