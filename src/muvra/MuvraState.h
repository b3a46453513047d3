#pragma once
// The framework's process-wide state between Muvra::begin and the last
// Muvra::end: the framework mutex, the task map, the graph set, the scheduler
// and the registered monitors.
#include "muvra/Framework.h"
#include "muvra/Mutex.h"
#include "muvra/Scheduler.h"
#include "muvra/Thread.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

class MuvraGraph;

// Writes a trace line through the calling thread's log while the verbose
// switch is on.
#define MUVRA_TRACE(...)                                                                                     \
    do {                                                                                                     \
        if (Muvra::verboseOn())                                                                              \
            Tolm::Thread::logf(__VA_ARGS__);                                                                 \
    } while (0)
#define MUVRA_PTRACE(...)                                                                                    \
    do {                                                                                                     \
        if (Muvra::verboseOn())                                                                              \
            Tolm::Thread::plogf(__VA_ARGS__);                                                                \
    } while (0)

class MuvraState
{
public:
    MuvraState();
    // Tells the monitors, ends the workers (stopping running graphs) and
    // deletes the graphs that still exist.
    ~MuvraState();

    MuvraState(const MuvraState&) = delete;
    MuvraState& operator=(const MuvraState&) = delete;

    // The state, or null while the services are not started.
    static MuvraState* get();
    // The state; throws "<prefix>: First use Muvra::begin() to start
    // services." as a std::string without it.
    static MuvraState& require(const char* prefix);
    // Guards creating and deleting the state and its use count.
    static Tolm::Mutex& globalMutex();
    static void set(MuvraState* state);

    // Calls every monitor with the event (framework mutex held).
    void notifyMonitors(int32_t event);
    // A new graph in the graph set (framework mutex held).
    MuvraGraph* newGraph();

    // The framework mutex.
    Tolm::Mutex mutex;
    uint32_t tasksCreated = 0;
    std::map<std::string, Muvra::Task*> taskMap;
    uint32_t nextGraphNumber = 0;
    std::set<MuvraGraph*> graphs;
    Scheduler scheduler;
    std::map<MonitorCallback, void*> monitors;
    uint32_t useCount = 0;
};
