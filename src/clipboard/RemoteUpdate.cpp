/*
 * Passes a stored list of format names to the session as it stands, without filtering; an empty
 * list is sent as well.
 */
#include "clipboard/RemoteUpdate.h"

#include "core/Log.h"
#include "core/PeerText.h"

#include <utility>

namespace KvrClipboard {

RemoteUpdate::RemoteUpdate(const ClipboardDeviceSessionIntfPtr& session) : m_session(session) {}

void RemoteUpdate::setFormats(std::vector<std::string> formats)
{
    m_formats = std::move(formats);
}

void RemoteUpdate::execute()
{
    // Ice exceptions, the null session's included, end here in the log.
    try {
        if (!m_session)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        m_session->setClipboardTypes(m_formats);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("RemoteUpdate::execute(), exception " << Utilities::PeerText(e.what()));
    }
}

} // namespace KvrClipboard
