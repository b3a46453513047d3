#pragma once
// Placing pushed media into the input pins they are connected to, once the
// job that pushed them has returned: the stage tables line media up into
// complete stages, in stage order, and complete stages become process jobs.
// Both run with the framework mutex held through lock.
#include "muvra/Scheduler.h"

#include <cstdint>

class ThreadContext;

namespace Muvra {

class Media;
struct InputPin;
struct OutputPin;

// Places every media the worker's job pushed, in push order, and retires the
// processed stage of a process job.
void doActualPushes(ThreadContext& worker, FrameworkLock& lock);

// Places one media into one input pin, distance stages after the pin's last
// slot. When this completes a stage with an index above the input-pin queue
// limit while the graph runs, the worker is held back until the stage before
// has been processed; meanwhile it processes queued stages of that group
// itself, so that the graph goes on even when no other worker is free.
// The slot holds a usage of the media: a new one, or with usageGiven the one
// the caller hands over (a push's own usage, which then ends with the slot;
// when the media cannot be placed it is ended here). When the stage stays
// incomplete and the group has a limit of incomplete stages, the oldest
// stages beyond it are dropped (Task::setIncompleteStageLimit).
void doActualPushOntoPin(ThreadContext& worker, OutputPin* output, InputPin* input, int64_t distance,
                         Media* media, FrameworkLock& lock, bool usageGiven = false);

} // namespace Muvra
