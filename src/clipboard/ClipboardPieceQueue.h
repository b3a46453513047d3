#pragma once
// The pieces a remote clipboard end keeps for its Sender's getClipboardData
// calls (pull protocol), oldest first, with a monitor that wakes an answer
// waiting for a piece. Shared between the end and its queued answers.
#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace KvrClipboard {

class ClipboardPieceQueue
{
public:
    // Appends the record, cut into pieces of at most pieceSize bytes, each
    // with the number of bytes that follow it, and wakes the waiters.
    void store(const ClipboardData& record, std::size_t pieceSize);
    void discard();
    // Takes the oldest piece, waiting up to wait for one; false when none came.
    bool take(ClipboardData& piece, std::chrono::milliseconds wait);
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_stored;
    std::deque<ClipboardData> m_pieces;
};

} // namespace KvrClipboard
