#pragma once
// A task that produces media on its own: the scheduler calls produce whenever
// the source asks for it with suggestProduction (at most one produce call of a
// source is queued or running; requests made meanwhile fold into one more).
#include "muvra/Task.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Muvra {

class TaskSource : public Task
{
public:
    TaskSource(const std::string& name, const std::string& typeName);

    // A source receives no media: throws "Task %s received Media on input
    // group %s but did not implement the process() method.".
    bool process(const std::string& inputGroup, std::vector<Media*>& media, ThreadContext* context) override;
    // Pushes new media through context->push. Returning false asks the graph
    // to stop; throwing concludes the graph badly.
    virtual bool produce(ThreadContext* context) = 0;

    // Asks for one produce call. True while the graph is commencing or
    // running (the call is queued, held until the graph runs, or follows the
    // one queued or running); false otherwise. Any thread may call it.
    bool suggestProduction();
    // Added, saturating, to the scheduler's production counter to give the
    // source's next production priority.
    void setProductionInterval(int64_t interval);
};

} // namespace Muvra
