#pragma once
// A bounded set of threads on which jobs run in the order posted, never on
// the poster's thread. Threads start as jobs arrive, up to maxThreads; at most
// maxWaiting jobs wait for one. Beyond that, and once stopped, a job is
// refused. stop (the destructor calls it) hands every waiting job its
// cancellation, lets the running ones finish and joins their threads; it may
// run on one of the pool's own threads (a job that held the owner's last
// reference), which then ends after its job.
//
//   WorkerPool pool(10, 20);
//   if (!pool.post([](bool cancelled) { ... answer or refuse the call ... }))
//       ... refuse the call at once ...
#include <cstddef>
#include <functional>
#include <memory>

namespace Receiver {

class WorkerPool
{
public:
    // cancelled: the job is dropped unrun and must only answer its caller.
    using Job = std::function<void(bool cancelled)>;

    WorkerPool(std::size_t maxThreads, std::size_t maxWaiting);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False: refused, not kept.
    bool post(Job job);
    void stop();
    // The most threads the pool has had at once.
    std::size_t peakThreads() const;
    // Jobs posted and not yet taken by a thread.
    std::size_t waiting() const;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

} // namespace Receiver
