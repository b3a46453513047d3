/*
 * Replies to one pending asynchronous call with a piece from a shared queue. The callback must be
 * set before the operation is run or dropped; execute then replies once take returns, while
 * discard replies without touching the queue.
 */
#include "clipboard/RemoteGetDataResponse.h"

#include "clipboard/ClipboardRecords.h"
#include "core/Log.h"
#include "core/PeerText.h"

#include <utility>

namespace KvrClipboard {

RemoteGetDataResponse::RemoteGetDataResponse(std::shared_ptr<ClipboardPieceQueue> pieces,
                                             std::chrono::milliseconds answerWait, std::uint64_t round)
    : m_pieces(std::move(pieces)), m_answerWait(answerWait), m_round(round)
{
}

void RemoteGetDataResponse::setCallback(const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback)
{
    m_callback = callback;
}

void RemoteGetDataResponse::execute()
{
    try {
        // A missing callback or queue is logged by the handler below and nothing is sent.
        if (!m_callback || !m_pieces)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        // Filled in beforehand, so that a failed take still leaves a record to answer with: a
        // timeout is logged at debug level and answered like a success.
        ClipboardData piece = emptyClipboardRecord();
        if (!m_pieces->take(piece, m_answerWait, m_round))
            QX_LOG_DEBUG("KvrClipboard::RemoteGetDataResponse::execute: timeout recovering data");
        m_callback->ice_response(piece);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("+S2S+ function: KvrClipboard::RemoteGetDataResponse::execute - exception: "
                     << Utilities::PeerText(e.what()));
    }
}

void RemoteGetDataResponse::discard()
{
    // No callback means no call is waiting, so unlike in execute this is not reported.
    if (!m_callback)
        return;
    try {
        m_callback->ice_response(emptyClipboardRecord());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR(
            "KvrClipboard::RemoteGetDataResponse::discard - exception: " << Utilities::PeerText(e.what()));
    } catch (const std::exception& e) {
        QX_LOG_ERROR(
            "KvrClipboard::RemoteGetDataResponse::discard - exception: " << Utilities::PeerText(e.what()));
    }
}

} // namespace KvrClipboard
