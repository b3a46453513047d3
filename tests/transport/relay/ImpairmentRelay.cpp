#include "ImpairmentRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace KeloTest {

namespace {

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
    : config_{aToB, bToA}, forwardTo_(forwardTo)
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
    if (front_ < 0 || back_ < 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        stop();
        return false;
    }
    queue_.reset(new ImpairmentQueue(config_[0], config_[1]));
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void ImpairmentRelay::stop()
{
    if (running_.exchange(false) && wake_[1] >= 0) {
        const char byte = 0;
        (void)!write(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int* fd : {&front_, &back_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

ImpairmentRelay::Counters ImpairmentRelay::counters(int direction) const
{
    return queue_ ? queue_->counters(direction) : Counters{};
}

bool ImpairmentRelay::netemAvailable()
{
    std::ifstream modules("/proc/modules");
    std::string line;
    while (std::getline(modules, line)) {
        if (line.rfind("sch_netem ", 0) == 0) {
            return true;
        }
    }
    utsname name{};
    if (uname(&name) != 0) {
        return false;
    }
    const std::string base = std::string("/lib/modules/") + name.release + "/kernel/net/sched/sch_netem.ko";
    for (const char* suffix : {"", ".xz", ".zst"}) {
        if (std::ifstream(base + suffix).good()) {
            return true;
        }
    }
    return false;
}

void ImpairmentRelay::run()
{
    ImpairmentQueue& queue = *queue_;
    sockaddr_in peerA{};
    bool knowA = false;
    sockaddr_in peerB{};
    peerB.sin_family = AF_INET;
    peerB.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peerB.sin_port = htons(forwardTo_);
    std::vector<uint8_t> buffer(65536);
    const auto send = [&](int direction, const uint8_t* bytes, size_t size) {
        const bool toB = direction == 0;
        if (!toB && !knowA) {
            return false;
        }
        const sockaddr_in& to = toB ? peerB : peerA;
        return sendto(toB ? back_ : front_, bytes, size, 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to) >= 0;
    };
    while (running_) {
        pollfd fds[3] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        ImpairmentQueue::poll(fds, 3, queue.waitUs(ImpairmentQueue::clockUs()));
        for (int direction = 0; direction < 2; ++direction) {
            if ((fds[direction].revents & POLLIN) == 0) {
                continue;
            }
            for (;;) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = recvfrom(direction == 0 ? front_ : back_, buffer.data(), buffer.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 0) {
                    break;
                }
                if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
                    continue; // loopback peers only
                }
                if (direction == 0) {
                    peerA = from;
                    knowA = true;
                }
                queue.admit(direction, buffer.data(), static_cast<size_t>(n), ImpairmentQueue::clockUs());
            }
        }
        queue.release(ImpairmentQueue::clockUs(), send);
    }
}

} // namespace KeloTest
