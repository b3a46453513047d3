#pragma once
// A named group of output pins of one task. It exists while it has a pin.
#include "muvra/OutputPin.h"

#include <map>
#include <memory>
#include <string>

namespace Muvra {

struct TaskInternal;

struct OutputGroup
{
    OutputGroup(const std::string& groupName, TaskInternal* ownerTask) : name(groupName), owner(ownerTask) {}

    std::string name;
    std::map<std::string, std::unique_ptr<OutputPin>> pins;
    TaskInternal* owner;
};

} // namespace Muvra
