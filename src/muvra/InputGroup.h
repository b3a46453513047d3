#pragma once
// A named group of input pins of one task. A stage of the group is complete
// when every pin holds a media for it; complete stages become process jobs.
// It exists while it has a pin.
#include "muvra/InputPin.h"
#include "muvra/OneD.h"
#include "muvra/StageEntry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Muvra {

struct TaskInternal;

struct InputGroup
{
    InputGroup(const std::string& groupName, TaskInternal* ownerTask);

    InputGroup(const InputGroup&) = delete;
    InputGroup& operator=(const InputGroup&) = delete;

    // Drops every stage and the media still in the pins' slots; the stage
    // numbers already given out are not reused.
    void clearStages();

    std::string name;
    std::map<std::string, std::unique_ptr<InputPin>> pins;
    // The pins in the order they were added; process receives media in it.
    std::vector<InputPin*> pinOrder;
    std::vector<StageEntry> stages;
    // Stages of this group retired since its creation.
    uint64_t base = 0;
    // The most stages the table may hold while its oldest one still waits
    // for media on some pin; 0 for no limit. Beyond it the oldest stage is
    // dropped with its media (Task::setIncompleteStageLimit).
    uint32_t incompleteLimit = 0;
    // Microseconds from a stage's origin time to the end of its process.
    Statistics::OneD latency;
    TaskInternal* owner;
};

} // namespace Muvra
