#pragma once
// One box of the monitor's picture of a media graph: a task, or a point-like
// dummy node (no task) that routes a connection across a row.
//
// Two levels of edges coexist: node edges (successors, predecessors) drive
// cycle breaking and ranking; pin connections (an output pin's connections
// and an input pin's source) drive dummy insertion, ordering, crossing counts
// and drawing. Connect pins with connect(), which keeps both sides of a pin
// connection; node edges are entered by whoever builds the model.
#include "muvra/OneD.h"
#include "muvra/monitor/InputGroup.h"
#include "muvra/monitor/OutputGroup.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Muvra {
class Task;
}

namespace MuvraMonitor {

struct GraphView;

struct Node
{
    explicit Node(GraphView* owner) : graph(owner) {}

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    InputGroup* addInputGroup(const std::string& groupName)
    {
        inputGroups.push_back(std::make_unique<InputGroup>(groupName, this));
        return inputGroups.back().get();
    }
    OutputGroup* addOutputGroup(const std::string& groupName)
    {
        outputGroups.push_back(std::make_unique<OutputGroup>(groupName, this));
        return outputGroups.back().get();
    }
    // Sets the input pin's source and appends it to the output pin's
    // connections.
    static void connect(OutputPin* from, InputPin* to)
    {
        to->source = from;
        from->connections.push_back(to);
    }

    bool isDummy() const { return task == nullptr; }

    std::string name;
    // Mean duration of the task's process or produce calls in milliseconds;
    // negative while unknown.
    double latency = -1.0;
    std::vector<std::unique_ptr<InputGroup>> inputGroups;
    std::vector<std::unique_ptr<OutputGroup>> outputGroups;
    // Nodes fed by this node and nodes feeding it, each entered once.
    std::vector<Node*> successors;
    std::vector<Node*> predecessors;
    // The framework task; null marks a dummy node.
    Muvra::Task* task = nullptr;
    // Drawn by the monitor only.
    std::vector<Node*> synchronizationTargets;
    // Scratch of the ranking.
    int32_t inDegree = 0;
    // Row, 0 at the top.
    int32_t rank = 0;
    // Positions of the neighbours in the next row, for the median.
    Statistics::OneD orderStatistics{1, false};
    // 0 unvisited, 1 on the depth-first path, 2 finished.
    int32_t visitMark = 0;
    float inputPinSpacing = 30.0f;
    // Centre of the box within its graph, and its size.
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    GraphView* graph;
};

} // namespace MuvraMonitor
