/*
 * Sends one record through the session, whole when it fits in a piece and otherwise cut into
 * consecutive pieces. setData fixes the bytes before execute cuts them, so the terminator rule
 * sees the whole record and the counts include its effect.
 */
#include "clipboard/RemoteSetData.h"

#include "clipboard/ClipboardRecords.h"
#include "clipboard/ClipboardTerminator.h"
#include "core/Log.h"
#include "core/PeerText.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace KvrClipboard {

RemoteSetData::RemoteSetData(const ClipboardDeviceSessionIntfPtr& session)
    : m_session(session), m_omitsTerminator(ClipboardTerminator::platformOmitsTerminator()),
      m_data(emptyClipboardRecord())
{
}

void RemoteSetData::setData(ClipboardData record, bool continuesTransfer)
{
    m_data = ClipboardTerminator::apply(std::move(record), continuesTransfer, m_omitsTerminator);
}

void RemoteSetData::execute()
{
    // Each piece has its own handler: a failed one is logged and the next is still sent.
    auto send = [this](const ClipboardData& piece) {
        try {
            if (!m_session)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            m_session->setClipboardData(piece);
        } catch (const IceUtil::Exception& e) {
            QX_LOG_ERROR("RemoteSetData::execute(), exception " << Utilities::PeerText(e.what()));
        }
    };
    // Also the way out for an empty record, for which the loop below would send nothing.
    if (m_data.data.size() <= pieceSize) {
        send(m_data);
        return;
    }
    // Cut at an advancing offset; each piece counts the bytes after it from
    // the bytes themselves, in 64 bits.
    const std::size_t length = m_data.data.size();
    ClipboardData piece;
    for (std::size_t at = 0; at < length;) {
        const std::size_t n = std::min(pieceSize, length - at);
        // With 600000 bytes and remaining 0, the pieces hold 262144, 262144 and 75712 bytes and
        // announce 337856, 75712 and 0.
        const std::int64_t after = static_cast<std::int64_t>(length - at - n) + m_data.remaining;
        piece.size = static_cast<Ice::Int>(n);
        piece.data.assign(m_data.data.begin() + static_cast<std::ptrdiff_t>(at),
                          m_data.data.begin() + static_cast<std::ptrdiff_t>(at + n));
        // The field has 32 bits, so a larger count is capped instead of wrapping negative.
        piece.remaining = static_cast<Ice::Int>(std::min<std::int64_t>(after, INT_MAX));
        send(piece);
        at += n;
    }
    // The record goes once its last piece is out.
    Ice::ByteSeq().swap(m_data.data);
}

} // namespace KvrClipboard
