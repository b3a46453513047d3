#pragma once
// An output pin of a monitor node: feeds any number of input pins.
#include <cstdint>
#include <string>
#include <vector>

namespace MuvraMonitor {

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
    // Offset of the pin from its node's centre.
    float xOffset = 0.0f;
    float yOffset = 0.0f;
    // Scratch of the ordering sweeps.
    int32_t orderNumber = 0;
    OutputGroup* group;
};

} // namespace MuvraMonitor
