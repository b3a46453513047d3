/*
 * Passes UDP datagrams between two loopback sockets, with the impairment applied by thread_
 * between read() and write(). start() binds the sockets and hands their descriptors and both
 * callbacks to the thread. read() on the front socket learns A's address, which write() needs for
 * the way back, so B cannot reach A until A has sent something.
 */
#include "ImpairmentRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KeloTest {

namespace {

// The port is left at 0, so the kernel picks a free one, and getsockname() then reports which.
// Returns -1 on failure with no descriptor left open.
int bindLoopback(uint16_t* port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

} // namespace

ImpairmentRelay::ImpairmentRelay(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA,
                                 uint16_t forwardTo)
    : forwardTo_(forwardTo), thread_(aToB, bToA)
{
}

ImpairmentRelay::~ImpairmentRelay()
{
    stop();
}

bool ImpairmentRelay::start()
{
    front_ = bindLoopback(&frontPort_);
    back_ = bindLoopback(&backPort_);
    if (front_ < 0 || back_ < 0 ||
        !thread_.start(
            front_, back_,
            [this](int side, uint8_t* buffer, size_t capacity) { return read(side, buffer, capacity); },
            [this](int direction, const uint8_t* bytes, size_t size) {
                return write(direction, bytes, size);
            })) {
        // One socket may be open while the other failed; stop() closes just those that are not -1.
        stop();
        return false;
    }
    return true;
}

void ImpairmentRelay::stop()
{
    // thread_ is stopped before the descriptors are closed because its callbacks use them; a
    // closed number could be reused by another open in the process. Setting each to -1 lets the
    // destructor call stop() again after an explicit stop.
    thread_.stop();
    for (int* fd : {&front_, &back_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

ImpairmentRelay::Counters ImpairmentRelay::counters(int direction) const
{
    return thread_.counters(direction);
}

long ImpairmentRelay::read(int side, uint8_t* buffer, size_t capacity)
{
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(side == 0 ? front_ : back_, buffer, capacity, 0,
                               reinterpret_cast<sockaddr*>(&from), &length);
    // The sockets do not block, so -1 also means that no datagram is waiting.
    if (n < 0) {
        return -1;
    }
    if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
        return 0; // loopback peers only
    }
    if (side == 0) {
        // The latest sender replaces the earlier one, so when A comes back on a new port, its
        // first datagram redirects B's traffic there.
        peerA_ = from;
        knowA_ = true;
    }
    return static_cast<long>(n);
}

bool ImpairmentRelay::write(int direction, const uint8_t* bytes, size_t size)
{
    const bool toB = direction == 0;
    if (!toB && !knowA_) {
        return false;
    }
    sockaddr_in peerB{};
    peerB.sin_family = AF_INET;
    peerB.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peerB.sin_port = htons(forwardTo_);
    const sockaddr_in& to = toB ? peerB : peerA_;
    // Each peer receives from the same port it sends to: B sees the back port as the source, A the
    // front port.
    return sendto(toB ? back_ : front_, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >=
           0;
}

} // namespace KeloTest
