#include "clipboard/ClipboardPieceQueue.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace KvrClipboard {

void ClipboardPieceQueue::store(const ClipboardData& record, std::size_t pieceSize)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (record.data.size() <= pieceSize) {
        m_pieces.push_back(record);
    } else {
        // Counted from the bytes themselves, in 64 bits.
        std::int64_t left = static_cast<std::int64_t>(record.data.size()) + record.remaining;
        for (std::size_t at = 0; at < record.data.size();) {
            const std::size_t n = std::min(pieceSize, record.data.size() - at);
            left -= static_cast<std::int64_t>(n);
            ClipboardData piece;
            piece.size = static_cast<Ice::Int>(n);
            piece.data.assign(record.data.begin() + static_cast<std::ptrdiff_t>(at),
                              record.data.begin() + static_cast<std::ptrdiff_t>(at + n));
            piece.remaining =
                static_cast<Ice::Int>(std::max<std::int64_t>(std::min<std::int64_t>(left, INT_MAX), INT_MIN));
            m_pieces.push_back(std::move(piece));
            at += n;
        }
    }
    m_stored.notify_all();
}

void ClipboardPieceQueue::discard()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pieces.clear();
}

bool ClipboardPieceQueue::take(ClipboardData& piece, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pieces.empty())
        m_stored.wait_for(lock, wait, [this] { return !m_pieces.empty(); });
    if (m_pieces.empty())
        return false;
    piece = std::move(m_pieces.front());
    m_pieces.pop_front();
    return true;
}

std::size_t ClipboardPieceQueue::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pieces.size();
}

} // namespace KvrClipboard
