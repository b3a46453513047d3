#pragma once
// One thread on which jobs run one at a time in the order posted, never the
// poster's: a session answers the Sender's PAM questions on one, and the
// media control tells Senders that their streams end on one. A bounded
// number wait; beyond it, and once stopped, a job is refused. stop (the
// owner's destructor calls it) hands every waiting job its cancellation,
// lets the running one finish and joins the thread.
//
// A job posted with a kind replaces the waiting job of that kind, which gets
// its cancellation: at most one of each kind waits, and it waits at the
// back, so the jobs that run are the latest of each kind in the order they
// were posted (a setting changed twice while a call is held goes out once,
// with its last value).
//
//   SerialWorker worker;
//   if (!worker.post([](bool cancelled) { ... answer or refuse the call ... }))
//       ... refuse the call at once ...
//   worker.post(kQuality, [](bool cancelled) { ... tell the Sender the last quality ... });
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
    // The same, replacing the waiting job of the kind (kind >= 0).
    bool post(int kind, Job job);
    void stop();

private:
    void run();

    const std::size_t m_maxWaiting;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    struct Entry
    {
        int kind; // -1: none
        Job job;
    };
    std::deque<Entry> m_jobs;
    bool m_stopped = false;
    std::thread m_thread;
};

} // namespace Receiver
