#pragma once
// A maximal set of tasks joined by pin connections: the unit that starts,
// runs and stops. Starting calls commence on every task; the conclusion,
// once no job of the graph is left, calls conclude on every task and the
// conclude callback. Every field is guarded by the framework mutex.
#include "muvra/Framework.h"
#include "muvra/Job.h"
#include "muvra/Scheduler.h"
#include "muvra/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>

namespace Muvra {
struct TaskInternal;
}

class MuvraGraph
{
public:
    enum State : int32_t { Stopped = 0, Commencing = 1, Running = 2, Concluding = 3, ConcludingBadly = 4 };

    explicit MuvraGraph(uint32_t graphNumber);
    // Deletes every task of the graph. A graph that is not stopped is
    // reported and left alone.
    ~MuvraGraph();

    MuvraGraph(const MuvraGraph&) = delete;
    MuvraGraph& operator=(const MuvraGraph&) = delete;

    // Checks, commences every task and lets the graph run. A commence that
    // throws concludes the tasks commenced before, in reverse order, and
    // raises "Exception in [%s]::commence: %s".
    void start(Muvra::TaskInternal* task);
    // The conclusion; entered and left with the framework mutex held through
    // lock, which it releases while it calls the tasks and the callback.
    void execute(FrameworkLock& lock);
    bool isFullyConnected(std::string& report);
    // Breadth-first from start: consumers before producers at each step.
    void forEachTask(Muvra::TaskInternal* start, const std::function<void(Muvra::TaskInternal*)>& visitor);
    // After a connection between a and b was removed: the tasks no longer
    // reachable from a move into a new graph.
    static void maybeSplit(Muvra::TaskInternal* a, Muvra::TaskInternal* b);
    std::string graph2string(Muvra::TaskInternal* start);
    std::string latencies2string(Muvra::TaskInternal* start);

    // The installed conclude callback, one of three kinds. A copy taken under
    // the framework mutex is called after the mutex is released.
    struct ConcludeCallbacks
    {
        Muvra::ConcludeCallback plain = nullptr;
        Muvra::ConcludeCallback2 withoutFlag = nullptr;
        Muvra::ConcludeCallbackWithUser withUser = nullptr;
        void* user = nullptr;

        bool installed() const { return plain || withoutFlag || withUser; }
        // Calls the installed callback; false when there is none.
        bool call(bool isError, const std::string& message, bool flag) const;
    };

    bool hasConcludeCallback() const;
    void installCallback(Muvra::ConcludeCallback callback);
    void installCallback(Muvra::ConcludeCallback2 callback);
    void installCallback(Muvra::ConcludeCallbackWithUser callback, void* userPointer);

    static const char* stateName(int32_t state);

    std::set<Muvra::TaskInternal*> tasks;
    uint32_t waiterCount = 0;
    // Read without the lock by Task::getGraphState.
    std::atomic<int32_t> state{Stopped};
    uint32_t jobCount = 0;
    std::deque<Job> deferredProductions;
    std::string text;
    ConcludeCallbacks callbacks;
    Tolm::Semaphore semWait;
    uint32_t number;
    // Conclusions so far: a waiter that gives up tells by it whether a count
    // was already posted for it.
    uint64_t conclusions = 0;
    int32_t droppedMedia = 0;

private:
    void releaseWaiters();
};
