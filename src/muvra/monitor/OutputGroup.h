#pragma once
// A named group of output pins of a monitor node. Pins are held by pointer,
// so that pointers to them stay valid while pins are added.
#include "muvra/monitor/OutputPin.h"

#include <memory>
#include <string>
#include <vector>

namespace MuvraMonitor {

struct Node;

struct OutputGroup
{
    OutputGroup(const std::string& groupName, Node* owner) : name(groupName), node(owner) {}

    OutputGroup(const OutputGroup&) = delete;
    OutputGroup& operator=(const OutputGroup&) = delete;

    OutputPin* addPin(const std::string& pinName, const std::string& mediaType)
    {
        pins.push_back(std::make_unique<OutputPin>(pinName, mediaType, this));
        return pins.back().get();
    }

    std::string name;
    std::vector<std::unique_ptr<OutputPin>> pins;
    // Offset of the first pin from the node's centre.
    float xOffset = 0.0f;
    Node* node;
};

} // namespace MuvraMonitor
