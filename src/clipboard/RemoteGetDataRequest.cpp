#include "clipboard/RemoteGetDataRequest.h"

#include "clipboard/ClipboardRecords.h"
#include "core/Log.h"
#include "core/PeerText.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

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
        // Fetches in flight, oldest first. A second goes out while the first
        // travels only when the bytes still to come likely need it (pieces
        // no larger than the largest seen so far); the Sender may answer
        // the two in either order, so their answers are put in order by the
        // bytes that follow each, and an answer after the last piece is
        // left out.
        std::deque<Ice::AsyncResultPtr> fetches;
        auto collectFetches = [&] {
            std::vector<ClipboardData> answers;
            while (!fetches.empty()) {
                answers.push_back(emptyClipboardRecord());
                m_session->endGetClipboardData(fetches.front(), answers.back());
                fetches.pop_front();
            }
            std::stable_sort(answers.begin(), answers.end(), [](const ClipboardData& a, const ClipboardData& b) {
                // Two answers with the same bytes to follow: the one that
                // carries data is the transfer's, the other came after its end.
                return a.remaining != b.remaining ? a.remaining > b.remaining : a.data.size() > b.data.size();
            });
            return answers;
        };
        std::uint64_t received = 0;
        std::int64_t lastRemaining = -1;
        std::size_t largest = 0;
        fetches.push_back(m_session->beginGetClipboardData());
        for (;;) {
            std::vector<ClipboardData> answers = collectFetches();
            if (!(m_session->isRemoteSessionConnected() && m_session->isEnabled() && m_session->isConnected())) {
                endTransfer();
                return;
            }
            std::size_t used = 0;
            for (const ClipboardData& piece : answers) {
                // A fetch sent ahead that the transfer turned out not to need
                // (the Sender's last piece was larger than any before it) is
                // answered after the end; that answer belongs to no transfer.
                if (lastRemaining == 0) {
                    QX_LOG_DEBUG("RemoteGetDataRequest::execute(): an answer after the last piece (size "
                                 << piece.size << ", remaining " << piece.remaining << ") is ignored");
                    continue;
                }
                ++used;
                const bool whole = piece.size >= 0 &&
                                   static_cast<std::size_t>(piece.size) == piece.data.size() &&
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
                lastRemaining = piece.remaining;
                largest = std::max(largest, piece.data.size());
            }
            // The next fetches go out before these answers are handed over.
            if (lastRemaining > 0) {
                fetches.push_back(m_session->beginGetClipboardData());
                if (largest >= kOverlappedPiece && largest < static_cast<std::uint64_t>(lastRemaining))
                    fetches.push_back(m_session->beginGetClipboardData());
            }
            for (std::size_t i = 0; i < used; ++i) {
                m_session->doSetClipboardData(answers[i]);
                deliver();
            }
            if (lastRemaining <= 0)
                return;
        }
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("+S2S+ function: KvrClipboard::RemoteGetDataRequest::execute - exception: "
                     << Utilities::PeerText(e.what()));
        // Nothing handed over waits for a later pull.
        deliver();
    }
}

} // namespace KvrClipboard
