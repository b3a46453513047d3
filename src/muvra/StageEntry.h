#pragma once
// One entry of an input group's stage table: a stage lines up one media per
// pin of the group; entry k of the table stands for stage number base + k.
#include <cstdint>

class ThreadContext;

namespace Muvra {

struct StageEntry
{
    enum State : int32_t {
        Assembling = 0, // waiting for media on some pins
        Scheduled = 1,  // every pin has its media; a process job is queued
        Pushing = 2,    // processed; its results are being placed downstream
        Blocked = 3,    // a worker is held back before this stage may go on
        Processing = 4, // process runs on it
        Completed = 5   // finished; retired once every earlier stage is Completed
    };

    int32_t state = Assembling;
    // The worker waiting on its semaphore for this stage, or null.
    ThreadContext* waiter = nullptr;
    // A process job for this stage that found an earlier stage of its group
    // still open, left here (Blocked) for the worker that finishes the stage
    // before, which queues it again; the job's priority.
    bool parked = false;
    int64_t parkedPriority = 0;

    static const char* stateName(int32_t state)
    {
        switch (state) {
        case Assembling:
            return "Assembling";
        case Scheduled:
            return "Scheduled";
        case Pushing:
            return "Pushing";
        case Blocked:
            return "Blocked";
        case Processing:
            return "Processing";
        case Completed:
            return "Completed";
        default:
            return "Unknown";
        }
    }
};

} // namespace Muvra
