#pragma once
// The framework's record of one task: its groups and pins, its place in a
// graph, its production state and its statistics. Every field is guarded by
// the framework mutex unless noted.
#include "muvra/InputGroup.h"
#include "muvra/OneD.h"
#include "muvra/OutputGroup.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MuvraGraph;

namespace Muvra {

class Task;

// Looks a name up in one of a task's maps of groups or pins: they hold a
// handful of entries, which a scan comparing lengths first finds faster than
// the map's ordered search.
template <typename T>
T* findByName(const std::map<std::string, std::unique_ptr<T>>& entries, const std::string& name)
{
    for (const auto& entry : entries)
        if (entry.first.size() == name.size() && entry.first == name)
            return entry.second.get();
    return nullptr;
}

struct TaskInternal
{
    TaskInternal(Task* ownerTask, bool outOfOrderTask);

    TaskInternal(const TaskInternal&) = delete;
    TaskInternal& operator=(const TaskInternal&) = delete;

    InputGroup* findInputGroup(const std::string& name) const;
    OutputGroup* findOutputGroup(const std::string& name) const;
    // The output pin that push names by group and pin, from the flat index;
    // null when there is none.
    OutputPin* findPushTarget(const std::string& group, const std::string& pin) const;
    // Rebuilds the index of output pins after a pin was added or removed.
    void indexOutputPins();
    const std::string& name() const;
    // Ends the synchronization links to and from the task (framework mutex
    // held), so that no signal reaches it any more.
    void unlinkSynchronization();

    std::map<std::string, std::unique_ptr<InputGroup>> inputGroups;
    std::map<std::string, std::unique_ptr<OutputGroup>> outputGroups;
    // Every output pin with its group's name and its own, in one array that
    // push scans for every media (pins change only while the graph is
    // stopped, so push reads it without the framework mutex).
    struct PushTarget
    {
        std::string group;
        std::string pin;
        OutputPin* output;
    };
    std::vector<PushTarget> pushTargets;
    // Mark of the graph's breadth-first walk: 0 unseen, 1 queued, 2 visited.
    uint32_t visitMark = 0;
    Task* task;
    MuvraGraph* graph = nullptr;
    bool isSource = false;
    // Accepts several stages of a group in process at once, in any order, and
    // is exempt from the input-pin queue limit.
    bool outOfOrder;
    // No produce call of this source is queued or running.
    bool productionIdle = true;
    // A production was asked for while one was queued or running.
    bool productionPending = false;
    int64_t nextProductionPriority = 0;
    int64_t productionInterval = 0;
    // Durations of process or produce in microseconds (locks itself).
    Statistics::OneD stats;
    std::vector<TaskInternal*> syncTargets;
    TaskInternal* syncSource = nullptr;
    // Jobs of this task in the scheduler, pending or running.
    uint32_t jobCount = 0;
};

} // namespace Muvra
