/*
 * Hands a stored filter string to the session; if setFilter was not called first, an empty string
 * goes out.
 */
#include "clipboard/RemoteSetFilter.h"

#include "core/Log.h"
#include "core/PeerText.h"

#include <utility>

namespace KvrClipboard {

RemoteSetFilter::RemoteSetFilter(const ClipboardDeviceSessionIntfPtr& session) : m_session(session) {}

void RemoteSetFilter::setFilter(std::string filter)
{
    m_filter = std::move(filter);
}

void RemoteSetFilter::execute()
{
    // The null check throws inside the try, so a missing session is logged like a failed call and
    // does not reach the caller.
    try {
        if (!m_session)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        m_session->setClipboardFormatFilterString(m_filter);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("+S2S+ function: KvrClipboard::RemoteSetFilter::execute - exception: "
                     << Utilities::PeerText(e.what()));
    }
}

} // namespace KvrClipboard
