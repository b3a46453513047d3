#pragma once
// The impairment relay in its UDP form: two sockets on 127.0.0.1 between two
// peers. Datagrams that side A sends to the relay's front port go to side B
// from the back port; what B sends to the back port goes to A (the address
// the front port last heard from). Each direction has its own impairment
// model (seeds seed and seed + 1). Traffic never leaves 127.0.0.1.

#include "RelayThread.h"

#include <netinet/in.h>

#include <cstdint>

namespace KeloTest {

class ImpairmentRelay
{
public:
    using Counters = ImpairmentQueue::Counters;

    // forwardTo: B's port on 127.0.0.1.
    ImpairmentRelay(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA, uint16_t forwardTo);
    ~ImpairmentRelay();
    ImpairmentRelay(const ImpairmentRelay&) = delete;
    ImpairmentRelay& operator=(const ImpairmentRelay&) = delete;

    // Binds both sockets and starts the relay thread; false when a socket fails.
    bool start();
    void stop();
    uint16_t frontPort() const { return frontPort_; }
    uint16_t backPort() const { return backPort_; }
    Counters counters(int direction) const; // 0: A to B, 1: B to A

private:
    long read(int side, uint8_t* buffer, size_t capacity);
    bool write(int direction, const uint8_t* bytes, size_t size);

    uint16_t forwardTo_;
    int front_ = -1;
    int back_ = -1;
    uint16_t frontPort_ = 0;
    uint16_t backPort_ = 0;
    sockaddr_in peerA_{}; // the relay thread's own
    bool knowA_ = false;
    RelayThread thread_;
};

} // namespace KeloTest
