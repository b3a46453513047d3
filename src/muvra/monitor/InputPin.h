#pragma once
// An input pin of a monitor node: fed by at most one output pin.
#include <cstdint>
#include <string>

namespace MuvraMonitor {

struct InputGroup;
struct OutputPin;

struct InputPin
{
    InputPin(const std::string& pinName, const std::string& type, InputGroup* owner)
        : name(pinName), mediaType(type), group(owner)
    {
    }

    std::string name;
    std::string mediaType;
    // The output pin feeding this pin; null when unconnected.
    OutputPin* source = nullptr;
    // Offset of the pin from its node's centre.
    float xOffset = 0.0f;
    float yOffset = 0.0f;
    // Scratch of the ordering sweeps.
    int32_t orderNumber = 0;
    InputGroup* group;
};

} // namespace MuvraMonitor
