#pragma once
// The pieces a remote clipboard end keeps for its Sender's getClipboardData
// calls (pull protocol), oldest first, with a monitor that wakes an answer
// waiting for a piece. Shared between the end and its queued answers. A
// large record is kept whole, in one copy, and each piece is cut from it when
// it is taken. The answers come in rounds: the Sender's disable ends a
// round, and the answers of a round that has ended neither wait nor take a
// piece (the Sender had them answered empty already). Once a wait has run
// out with no piece, the takes after it find none at once, without waiting
// again, until a record is stored, the pieces are discarded for a new
// transfer or the round ends: the answers queued behind one that waited in
// vain (up to the end's limit of outstanding requests) are not held one
// wait each.
#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace KvrClipboard {

class ClipboardPieceQueue
{
public:
    // Appends the record, cut into pieces of at most pieceSize bytes, each
    // with the number of bytes that follow it, and wakes the waiters.
    void store(const ClipboardData& record, std::size_t pieceSize);
    void discard();
    // Discards the pieces for good: a take waiting now, and every later one,
    // returns false at once, and later records are not kept.
    void close();
    // Takes the oldest piece, waiting up to wait for one; false when none came.
    bool take(ClipboardData& piece, std::chrono::milliseconds wait);
    // The same for an answer of the given round (round()): false at once,
    // taking nothing, when that round has ended, also while it waits.
    bool take(ClipboardData& piece, std::chrono::milliseconds wait, std::uint64_t round);
    // The current round of answers; endRound starts the next one and wakes
    // the answers that wait.
    std::uint64_t round() const;
    void endRound();
    std::size_t size() const;

private:
    // One piece: `length` bytes at `offset` of a record, with its size
    // field and the bytes that follow it.
    struct Piece
    {
        std::shared_ptr<const Ice::ByteSeq> record;
        std::size_t offset;
        std::size_t length;
        Ice::Int size;
        Ice::Int remaining;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_stored;
    std::deque<Piece> m_pieces;
    bool m_closed = false;
    // A wait ran out with no piece since the last store, discard or round.
    bool m_dry = false;
    std::uint64_t m_round = 0;
};

} // namespace KvrClipboard
