#pragma once
// One unit of work of the scheduler: end a worker (Command), run a task's
// process on the first complete stage of an input group (Process), or run a
// source's produce (Produce). Jobs are small values copied into the queues.
#include <cstdint>

namespace Muvra {
struct InputGroup;
struct TaskInternal;
} // namespace Muvra

struct Job
{
    enum Kind : int32_t { Command = 0, Process = 1, Produce = 2 };

    int32_t kind = Command;
    // The input group (Process), the source task (Produce) or null (Command).
    void* target = nullptr;
    // Higher runs first; unused for Command.
    int64_t priority = 0;

    static Job command() { return Job{Command, nullptr, 0}; }
    static Job process(Muvra::InputGroup* group, int64_t priority) { return Job{Process, group, priority}; }
    static Job produce(Muvra::TaskInternal* task, int64_t priority) { return Job{Produce, task, priority}; }

    Muvra::InputGroup* group() const { return static_cast<Muvra::InputGroup*>(target); }
    Muvra::TaskInternal* task() const { return static_cast<Muvra::TaskInternal*>(target); }

    // Command before Process before Produce; Commands by target; the others
    // by priority, higher first. Equal jobs keep their insertion order in the
    // multisets that use this order.
    struct Order
    {
        bool operator()(const Job& a, const Job& b) const
        {
            if (a.kind != b.kind)
                return a.kind < b.kind;
            if (a.kind == Command)
                return a.target < b.target;
            return a.priority > b.priority;
        }
    };
};
