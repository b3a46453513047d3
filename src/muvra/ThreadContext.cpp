#include "muvra/ThreadContext.h"

#include "muvra/Media.h"
#include "muvra/OutputGroup.h"
#include "muvra/StringFormat.h"
#include "muvra/Task.h"
#include "muvra/TaskInternal.h"

ThreadContext::ThreadContext(Scheduler* owner, uint32_t workerIndex)
    : scheduler(owner), index(workerIndex), semaphore(stringf("ThreadContext::semOutput%u", workerIndex))
{
}

ThreadContext::~ThreadContext() = default;

void ThreadContext::push(const std::string& group, const std::string& pin, Muvra::Media* media)
{
    Muvra::TaskInternal* task = frame.task;
    if (!task)
        throw "Muvra::Task::push: Called outside a process or produce call.";
    const std::string& taskName = task->name();
    if (!media)
        throw stringf("Muvra::Task: The \"%s\" task \"%s\" tried to push a null media on output pin \"%s\".",
                      task->task->getTypeName().c_str(), taskName.c_str(), pin.c_str());
    Muvra::OutputGroup* outputGroup = task->findOutputGroup(group);
    if (!outputGroup)
        throw stringf("Muvra::Task::push: [%s] ![%s]! [%s] ->: Task has no such output group.",
                      taskName.c_str(), group.c_str(), pin.c_str());
    auto it = outputGroup->pins.find(pin);
    if (it == outputGroup->pins.end())
        throw stringf("Muvra::Task::push: [%s] [%s] ![%s]! ->: Task's output group has no such output pin.",
                      taskName.c_str(), group.c_str(), pin.c_str());
    Muvra::OutputPin* outputPin = it->second.get();
    if (!outputPin->mediaType.empty() && outputPin->mediaType != media->getType())
        throw stringf(
            "Muvra::Task::push: [%s] [%s] [%s] ->: Attempted to push a Media of type %s, but the output "
            "pin is specified for type %s.",
            taskName.c_str(), group.c_str(), pin.c_str(), media->getType(), outputPin->mediaType.c_str());
    frame.pushedPins.push_back(outputPin);
    frame.pushedMedia.push_back(media);
    try {
        Muvra::_mediaBeginUsage(media);
    } catch (...) {
        frame.pushedPins.pop_back();
        frame.pushedMedia.pop_back();
        throw;
    }
}
