#pragma once
// The one thread on which a session answers the Sender's PAM questions, never
// an Ice thread: jobs run one at a time in the order posted. A bounded number
// wait; beyond it, and once stopped, a job is refused. stop (the owner's
// destructor calls it) hands every waiting job its cancellation, lets the
// running one finish and joins the thread.
//
//   PamResponseWorker worker;
//   if (!worker.post([](bool cancelled) { ... answer or refuse the call ... }))
//       ... refuse the call at once ...
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Receiver {

class PamResponseWorker
{
public:
    // cancelled: the job is dropped unrun and must only answer its caller.
    using Job = std::function<void(bool cancelled)>;

    explicit PamResponseWorker(std::size_t maxWaiting = 16);
    ~PamResponseWorker();
    PamResponseWorker(const PamResponseWorker&) = delete;
    PamResponseWorker& operator=(const PamResponseWorker&) = delete;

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
