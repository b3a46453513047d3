/*
 * Cuts stored records into pieces and hands them to answers that wait on one condition variable.
 * store copies a record once and queues pieces that point into the copy; take removes the oldest
 * piece and copies its bytes out. Closing, running dry and the round number decide, under m_mutex,
 * whether a take waits at all.
 */
#include "clipboard/ClipboardPieceQueue.h"

#include "platform/FreedMemory.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace KvrClipboard {

// pieceSize must be above 0 for a record with bytes, or the cutting loop would not advance.
void ClipboardPieceQueue::store(const ClipboardData& record, std::size_t pieceSize)
{
    auto bytes = std::make_shared<Ice::ByteSeq>();
    Platform::reserveApart(*bytes, record.data.size());
    bytes->assign(record.data.begin(), record.data.end());
    std::shared_ptr<const Ice::ByteSeq> whole = std::move(bytes);

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return;
    m_dry = false;
    // An empty record still makes one piece, so a waiting answer gets it.
    if (whole->size() <= pieceSize) {
        m_pieces.push_back(Piece{whole, 0, whole->size(), record.size, record.remaining});
    } else {
        // Counted from the bytes themselves, in 64 bits.
        std::int64_t left = static_cast<std::int64_t>(whole->size()) + record.remaining;
        // 250 bytes with remaining 0 and pieceSize 100 give pieces of 100, 100 and 50 bytes with
        // 150, 50 and 0 to follow.
        for (std::size_t at = 0; at < whole->size();) {
            const std::size_t n = std::min(pieceSize, whole->size() - at);
            left -= static_cast<std::int64_t>(n);
            m_pieces.push_back(Piece{
                whole, at, n, static_cast<Ice::Int>(n),
                static_cast<Ice::Int>(std::max<std::int64_t>(std::min<std::int64_t>(left, INT_MAX), INT_MIN))});
            at += n;
        }
    }
    m_stored.notify_all();
}

void ClipboardPieceQueue::discard()
{
    // Declared before the lock, so the pieces are freed after unlocking.
    std::deque<Piece> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_pieces);
    m_dry = false;
}

void ClipboardPieceQueue::close()
{
    std::deque<Piece> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    dropped.swap(m_pieces);
    m_stored.notify_all();
}

bool ClipboardPieceQueue::take(ClipboardData& piece, std::chrono::milliseconds wait)
{
    return take(piece, wait, round());
}

bool ClipboardPieceQueue::take(ClipboardData& piece, std::chrono::milliseconds wait, std::uint64_t round)
{
    Piece next;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto ended = [&] { return m_round != round; };
        // wait_for returns false only when the time ran out with its condition still false, so a
        // wake by store, close or endRound does not set m_dry.
        if (m_pieces.empty() && !m_closed && !ended() && !m_dry &&
            !m_stored.wait_for(lock, wait, [&] { return !m_pieces.empty() || m_closed || ended(); }))
            m_dry = true;
        if (m_pieces.empty() || ended())
            return false;
        next = std::move(m_pieces.front());
        m_pieces.pop_front();
    }
    // Copied without the lock: next shares the record, which lives on even if the queue drops it.
    const auto first = next.record->begin() + static_cast<std::ptrdiff_t>(next.offset);
    piece.size = next.size;
    piece.data.assign(first, first + static_cast<std::ptrdiff_t>(next.length));
    piece.remaining = next.remaining;
    return true;
}

std::uint64_t ClipboardPieceQueue::round() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_round;
}

void ClipboardPieceQueue::endRound()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_round;
    m_dry = false;
    m_stored.notify_all();
}

std::size_t ClipboardPieceQueue::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pieces.size();
}

} // namespace KvrClipboard
