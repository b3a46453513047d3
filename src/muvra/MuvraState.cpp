/*
 * Keeps the framework's shared state behind one atomic pointer: set publishes it, get reads it and
 * require turns its absence into an exception. newGraph enters graphs into the set that the
 * destructor later empties. The destructor works in a fixed order: monitors first, then the
 * workers, then the graphs, whose tasks a running worker could still be using.
 */
#include "muvra/MuvraState.h"

#include "core/Log.h"
#include "muvra/MuvraGraph.h"
#include "muvra/StringFormat.h"

#include <atomic>
#include <exception>
#include <vector>

namespace {

std::atomic<MuvraState*> g_state{nullptr};

} // namespace

// The scheduler keeps to the framework mutex by address; mutex is declared before it and therefore
// outlives it.
MuvraState::MuvraState() : mutex("MuvraState::mutex", false), scheduler(&mutex) {}

MuvraState::~MuvraState()
{
    try {
        {
            FrameworkLock lock(mutex);
            for (size_t i = 0, n = monitors.size(); i < n; ++i)
                notifyMonitors(1);
            monitors.clear();
        }
        // Stops the running graphs and ends the workers.
        scheduler.setNumThreads(0);

        // The set and the map are emptied under the mutex, but the graphs are deleted after its
        // release, because that runs task destructors.
        FrameworkLock lock(mutex);
        std::set<MuvraGraph*> remaining;
        remaining.swap(graphs);
        taskMap.clear();
        lock.unlock();
        if (!remaining.empty())
            MUVRA_TRACE("Muvra::end: Deleting %lu remaining graphs.\n", (unsigned long)remaining.size());
        for (MuvraGraph* graph : remaining)
            delete graph;
    } catch (const std::string& e) {
        QX_LOG_ERROR("MuvraState::~MuvraState: " << e);
    } catch (const char* e) {
        QX_LOG_ERROR("MuvraState::~MuvraState: " << e);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("MuvraState::~MuvraState: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("MuvraState::~MuvraState: unknown exception");
    }
}

MuvraState* MuvraState::get()
{
    return g_state.load(std::memory_order_acquire);
}

MuvraState& MuvraState::require(const char* prefix)
{
    MuvraState* state = get();
    if (!state)
        throw stringf("%s: First use Muvra::begin() to start services.", prefix);
    return *state;
}

Tolm::Mutex& MuvraState::globalMutex()
{
    // Created on first use and independent of any MuvraState, so it can guard the state's creation
    // and deletion.
    static Tolm::Mutex mutex("gMuvraStateMutex", false);
    return mutex;
}

void MuvraState::set(MuvraState* state)
{
    // Pairs with the acquire in get: a thread that sees the pointer also sees the constructed
    // object.
    g_state.store(state, std::memory_order_release);
}

void MuvraState::notifyMonitors(int32_t event)
{
    // A callback may add or remove monitors: call the ones registered now.
    std::vector<std::pair<MonitorCallback, void*>> current(monitors.begin(), monitors.end());
    for (const auto& entry : current)
        entry.first(event, entry.second);
}

MuvraGraph* MuvraState::newGraph()
{
    MuvraGraph* graph = new MuvraGraph(nextGraphNumber++);
    graphs.insert(graph);
    return graph;
}
