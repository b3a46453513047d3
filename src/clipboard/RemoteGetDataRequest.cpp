#include "clipboard/RemoteGetDataRequest.h"

#include "clipboard/ClipboardRecords.h"
#include "core/Log.h"

#include <utility>

namespace KvrClipboard {

RemoteGetDataRequest::RemoteGetDataRequest(const ClipboardDeviceSessionIntfPtr& session,
                                           std::shared_ptr<ClipboardPullDelivery> delivery)
    : m_session(session), m_delivery(std::move(delivery))
{
}

void RemoteGetDataRequest::deliver()
{
    if (m_delivery)
        m_delivery->runKept();
}

void RemoteGetDataRequest::endTransfer()
{
    m_session->handOverEmptyClipboardData();
    deliver();
    m_session->handOverEmptyClipboardTypes();
}

void RemoteGetDataRequest::execute()
{
    try {
        if (!m_session)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        std::uint64_t received = 0;
        std::int64_t lastRemaining = -1;
        for (;;) {
            ClipboardData piece = emptyClipboardRecord();
            m_session->getClipboardData(piece);
            if (!(m_session->isRemoteSessionConnected() && m_session->isEnabled() &&
                  m_session->isConnected())) {
                endTransfer();
                return;
            }
            const bool whole = piece.size >= 0 && static_cast<std::size_t>(piece.size) == piece.data.size() &&
                               piece.remaining >= 0;
            const bool falling = lastRemaining < 0 || piece.remaining < lastRemaining;
            received += whole ? piece.data.size() : 0;
            const bool withinLimit =
                whole && received + static_cast<std::uint64_t>(piece.remaining) <= totalLimit;
            if (!whole || !falling || !withinLimit) {
                QX_LOG_WARN("RemoteGetDataRequest::execute(): the Sender's answer (size "
                            << piece.size << ", " << piece.data.size() << " bytes, remaining "
                            << piece.remaining << ") breaks the transfer; it is dropped");
                endTransfer();
                return;
            }
            m_session->doSetClipboardData(piece);
            deliver();
            if (piece.remaining <= 0)
                return;
            lastRemaining = piece.remaining;
        }
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("+S2S+ function: KvrClipboard::RemoteGetDataRequest::execute - exception: " << e);
    }
}

} // namespace KvrClipboard
