/*
 * Relays datagrams between two descriptors on its own thread, through an impairment queue that
 * holds each copy until it is due. start hands over the descriptors and callbacks, then run loops
 * over wait, read, admit and release until stop wakes and joins it. The two descriptors stay the
 * caller's; only the wake-up pipe is closed here.
 */
#include "RelayThread.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

namespace KeloTest {

RelayThread::RelayThread(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA) : config_{aToB, bToA} {}

RelayThread::~RelayThread()
{
    stop();
}

bool RelayThread::start(int sideA, int sideB, Read read, Write write)
{
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    sides_[0] = sideA;
    sides_[1] = sideB;
    read_ = std::move(read);
    write_ = std::move(write);
    // All that run uses is set before the thread exists; a fresh queue also starts the counters
    // again.
    queue_.reset(new ImpairmentQueue(config_[0], config_[1]));
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void RelayThread::stop()
{
    // Only the first stop writes the byte, which ends a poll that might otherwise sleep on.
    if (running_.exchange(false)) {
        const char byte = 0;
        (void)!write(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // Closed after the join, since run polls wake_[0] until it returns.
    for (int& fd : wake_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

ImpairmentQueue::Counters RelayThread::counters(int direction) const
{
    return queue_ ? queue_->counters(direction) : ImpairmentQueue::Counters{};
}

void RelayThread::run()
{
    ImpairmentQueue& queue = *queue_;
    std::vector<uint8_t> buffer(65536);
    while (running_) {
        pollfd fds[3] = {{sides_[0], POLLIN, 0}, {sides_[1], POLLIN, 0}, {wake_[0], POLLIN, 0}};
        ImpairmentQueue::poll(fds, 3, queue.waitUs(ImpairmentQueue::clockUs()));
        for (int side = 0; side < 2; ++side) {
            if ((fds[side].revents & POLLIN) == 0) {
                continue;
            }
            // A bounded batch per side, so one busy side cannot starve the other.
            for (int i = 0; i < 64; ++i) {
                const long n = read_(side, buffer.data(), buffer.size());
                if (n < 0) {
                    break;
                }
                if (n > 0) {
                    queue.admit(side, buffer.data(), static_cast<size_t>(n), ImpairmentQueue::clockUs());
                }
            }
        }
        queue.release(ImpairmentQueue::clockUs(), write_);
    }
}

} // namespace KeloTest
