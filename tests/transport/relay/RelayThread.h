#pragma once
// The thread of both relay forms: it waits on two descriptors (side A and
// side B), passes what it reads through an impairment queue and writes each
// copy to the other side when it is due.

#include "ImpairmentQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace KeloTest {

class RelayThread
{
public:
    // Reads one datagram or packet from a side (0: A, 1: B) into buffer:
    // its size, 0 to skip it, or < 0 when nothing more is waiting.
    using Read = std::function<long(int side, uint8_t* buffer, size_t capacity)>;
    // Writes a due copy in a direction (0: A to B, 1: B to A); whether it left.
    using Write = std::function<bool(int direction, const uint8_t* bytes, size_t size)>;

    RelayThread(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA);
    ~RelayThread();
    RelayThread(const RelayThread&) = delete;
    RelayThread& operator=(const RelayThread&) = delete;

    // Starts relaying between the two descriptors (non-blocking, owned by
    // the caller, open until stop has returned); false when no wake-up pipe.
    bool start(int sideA, int sideB, Read read, Write write);
    void stop();
    ImpairmentQueue::Counters counters(int direction) const;

private:
    void run();

    ImpairmentConfig config_[2];
    int sides_[2] = {-1, -1};
    int wake_[2] = {-1, -1};
    Read read_;
    Write write_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::unique_ptr<ImpairmentQueue> queue_; // made by start, kept for the counters
};

} // namespace KeloTest
