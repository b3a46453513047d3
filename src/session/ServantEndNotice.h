#pragma once
// The end of a servant that another object waits for: the servant's
// destructor marks it, the waiter waits a bounded time. Both hold it by a
// shared pointer, so a waiter that gave up and went leaves the servant a
// notice it can still mark.
//
//   auto notice = std::make_shared<Receiver::ServantEndNotice>();
//   ... the servant keeps notice and calls notice->ended() when destroyed ...
//   if (!notice->waitForEnd(std::chrono::seconds(30))) { /* gave up */ }
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Receiver {

class ServantEndNotice
{
public:
    void ended();
    bool hasEnded();
    // Waits in rounds of at most 80 ms until the servant ended, the limit
    // passed or the application began to shut down; true when it ended.
    bool waitForEnd(std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
};

} // namespace Receiver
