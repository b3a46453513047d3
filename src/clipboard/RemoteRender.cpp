/*
 * Carries one format name to the session; a null session and a failed call both end in a log line,
 * and whoever queued the operation is not told.
 */
#include "clipboard/RemoteRender.h"

#include "core/Log.h"
#include "core/PeerText.h"

#include <utility>

namespace KvrClipboard {

RemoteRender::RemoteRender(const ClipboardDeviceSessionIntfPtr& session) : m_session(session) {}

void RemoteRender::setFormat(std::string format)
{
    m_format = std::move(format);
}

void RemoteRender::execute()
{
    try {
        if (!m_session)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        ClipboardTypeInfo type;
        type.name = m_format;
        // The name alone identifies the format; the number is the same for each request.
        type.value = 0;
        m_session->selectClipboardType(type);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("RemoteRender::execute(), exception " << Utilities::PeerText(e.what()));
    }
}

} // namespace KvrClipboard
