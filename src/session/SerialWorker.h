#pragma once
// One thread on which jobs run one at a time in the order posted, never the
// poster's: a session answers the Sender's PAM questions on one, and the
// media control tells Senders that their streams end on one. A bounded
// number wait; beyond it, and once stopped, a job is refused. stop (the
// owner's destructor calls it) hands every waiting job its cancellation,
// lets the running one finish and joins the thread.
//
//   SerialWorker worker;
//   if (!worker.post([](bool cancelled) { ... answer or refuse the call ... }))
//       ... refuse the call at once ...
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Receiver {

class SerialWorker
{
public:
    // cancelled: the job is dropped unrun and must only answer its caller.
    using Job = std::function<void(bool cancelled)>;

    explicit SerialWorker(std::size_t maxWaiting = 16);
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // The thread starts with the first job. False: refused, not kept.
    bool post(Job job);
    void stop();

private:
    void run();

    const std::size_t m_maxWaiting;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopped = false;
    std::thread m_thread;
};

} // namespace Receiver
