#pragma once
// The two directions of an impaired link between the moment a datagram (or
// IP packet) arrives and the moment it leaves: each direction's model
// decides, the queue holds the copies until their release time. Both forms
// of the relay (UDP sockets, TUN devices) move bytes through it.

#include "ImpairmentModel.h"

#include <poll.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

namespace KeloTest {

class ImpairmentQueue
{
public:
    struct Counters
    {
        uint64_t received = 0;
        uint64_t forwarded = 0;
        uint64_t lost = 0; // by the loss model, the bounds or a full bucket queue
        uint64_t duplicated = 0;
    };

    ImpairmentQueue(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA);

    // direction 0: A to B, 1: B to A. now in µs of the caller's clock.
    void admit(int direction, const uint8_t* bytes, size_t size, uint64_t now);
    // µs until the next release (0: due now), or -1 when nothing waits.
    int64_t waitUs(uint64_t now) const;
    // Hands every copy due at now to send (direction, bytes, size), in
    // release order; send answers whether the copy left.
    void release(uint64_t now, const std::function<bool(int, const uint8_t*, size_t)>& send);
    // Safe from any thread.
    Counters counters(int direction) const;

    // The relays' clock (CLOCK_MONOTONIC, µs), and a poll that waits at most
    // waitUs (-1: until input) with µs precision.
    static uint64_t clockUs();
    static void poll(pollfd* fds, unsigned count, int64_t waitUs);

private:
    struct Scheduled
    {
        uint64_t release;
        uint64_t order;
        int direction;
        std::vector<uint8_t> bytes;
        bool operator>(const Scheduled& other) const
        {
            return release != other.release ? release > other.release : order > other.order;
        }
    };

    ImpairmentModel models_[2];
    std::priority_queue<Scheduled, std::vector<Scheduled>, std::greater<Scheduled>> queue_;
    uint64_t order_ = 0;
    mutable std::mutex mutex_;
    Counters counters_[2];
};

} // namespace KeloTest
