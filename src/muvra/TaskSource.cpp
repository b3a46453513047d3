/*
 * Gives a producing task its way to the scheduler: requests for production are passed on with the
 * task's internal record, and media arriving on an input is answered with an exception.
 */
#include "muvra/TaskSource.h"

#include "muvra/MuvraState.h"
#include "muvra/StringFormat.h"
#include "muvra/TaskInternal.h"

namespace Muvra {

TaskSource::TaskSource(const std::string& name, const std::string& typeName)
    : Task(name, typeName, false, true)
{
}

bool TaskSource::process(const std::string& inputGroup, std::vector<Media*>&, ThreadContext*)
{
    throw stringf("Task %s received Media on input group %s but did not implement the process() method.",
                  getName().c_str(), inputGroup.c_str());
}

bool TaskSource::suggestProduction()
{
    return MuvraState::require("Muvra::TaskSource::suggestProduction")
        .scheduler.suggestProduction(internal());
}

void TaskSource::setProductionInterval(int64_t interval)
{
    MuvraState& muvra = MuvraState::require("Muvra::TaskSource::setProductionInterval");
    // The interval lives in the task's record, which the framework mutex guards, so it is written
    // under that lock.
    FrameworkLock lock(muvra.mutex);
    internal()->productionInterval = interval;
}

} // namespace Muvra
