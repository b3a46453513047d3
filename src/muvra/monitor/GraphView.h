#pragma once
// The monitor's picture of one media graph: it owns its nodes, real and dummy.
// After the layout the node list runs rank by rank, and x, y place the graph
// in the window (its centre line and top).
#include "muvra/monitor/Node.h"

#include <memory>
#include <vector>

namespace MuvraMonitor {

struct GraphView
{
    GraphView() = default;
    GraphView(const GraphView&) = delete;
    GraphView& operator=(const GraphView&) = delete;

    // Appends a node owned by this graph.
    Node* addNode()
    {
        nodes.push_back(std::make_unique<Node>(this));
        return nodes.back().get();
    }

    std::vector<std::unique_ptr<Node>> nodes;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

} // namespace MuvraMonitor
