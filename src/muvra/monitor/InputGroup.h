#pragma once
// A named group of input pins of a monitor node, with the mean latency of the
// framework's group. Pins are held by pointer, so that pointers to them stay
// valid while pins are added.
#include "muvra/monitor/InputPin.h"

#include <memory>
#include <string>
#include <vector>

namespace Statistics {
class OneD;
}

namespace MuvraMonitor {

struct Node;

struct InputGroup
{
    InputGroup(const std::string& groupName, Node* owner) : name(groupName), node(owner) {}

    InputGroup(const InputGroup&) = delete;
    InputGroup& operator=(const InputGroup&) = delete;

    InputPin* addPin(const std::string& pinName, const std::string& mediaType)
    {
        pins.push_back(std::make_unique<InputPin>(pinName, mediaType, this));
        return pins.back().get();
    }

    std::string name;
    std::vector<std::unique_ptr<InputPin>> pins;
    // Mean latency in milliseconds; negative while unknown.
    double latency = -1.0;
    // The framework group's latency statistics; null in dummy nodes.
    const Statistics::OneD* latencyStatistics = nullptr;
    // Offset of the first pin from the node's centre.
    float xOffset = 0.0f;
    Node* node;
};

} // namespace MuvraMonitor
