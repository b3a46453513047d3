#pragma once
// A named output pin of a task's output group, typed by a media type name (an
// empty type accepts any media). It feeds any number of input pins.
#include <string>
#include <vector>

namespace Muvra {

struct InputPin;
struct OutputGroup;

struct OutputPin
{
    OutputPin(const std::string& pinName, const std::string& type, OutputGroup* owner)
        : name(pinName), mediaType(type), group(owner)
    {
    }

    std::string name;
    std::string mediaType;
    // The input pins this pin feeds, in connection order.
    std::vector<InputPin*> connections;
    OutputGroup* group;
};

} // namespace Muvra
