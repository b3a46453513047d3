#pragma once
// Places the monitor's picture of the media graphs as layered diagrams: tasks
// in rows (ranks) with data running downward from the output pins on the
// bottom edge of a box to the input pins on the top edge of a box below.
//
//   cycles are broken by reversing the node edges that close them,
//   tasks are ranked by their longest path from a source,
//   connections that span rows are routed through point-like dummy nodes,
//   the order inside each row is improved by 24 median sweeps, judged by
//   counted pin-to-pin crossings, and coordinates follow from the box sizes.
//
// The layout reads and writes only the view model. Task names are measured by
// the function given to the constructor (the window's default font in the
// monitor, a fixed measurer in tests), so it runs without a display.
//
// A view model that breaks the model's invariants (each input pin fed by one
// output pin, node edges matching pin connections) makes the layout throw its
// internal error: a C string, or a std::string where the text names nodes.
//
// A self-connection (a task feeding one of its own input pins) gives no node
// edge: it is routed like a connection running upward, so the task is ranked
// as usual and drawn with a loop beside it.
#include "muvra/monitor/GraphView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace MuvraMonitor {

class Layout
{
public:
    // Width in pixels of a task name as drawn.
    using NameMeasurer = std::function<float(const std::string& name)>;
    using Rank = std::vector<Node*>;

    static constexpr int kSweeps = 24;

    explicit Layout(NameMeasurer measureName);

    // Lays out every graph and places them side by side from x = 10, with 10
    // pixels between them.
    void layoutGraphs(const std::vector<std::unique_ptr<GraphView>>& graphs) const;
    // Lays out one graph at its own origin without placing it.
    void layoutGraph(GraphView& graph) const;
    // Size and pin offsets of a real node.
    void measureNode(Node& node) const;

    // Reverses the node edges that close cycles (pin connections stay).
    static void makeGraphAcyclic(GraphView& graph);
    // Longest-path ranks from the nodes without predecessors; returns the
    // number of ranks.
    static int32_t initialRanking(GraphView& graph);
    // Routes every pin connection through dummy nodes so that it joins
    // neighbouring ranks; returns the number of ranks, the smallest made 0.
    static int32_t insertDummyNodes(GraphView& graph);
    // Inserts the dummies, then orders every rank by median sweeps, keeping
    // the order with the fewest crossings; the node list then runs rank by
    // rank. Returns the number of ranks.
    static int32_t orderRanks(GraphView& graph);
    // Pin-to-pin crossings between the connections from upper to lower
    // (connections of one output pin never count against each other).
    static uint64_t countCrossingsBetween(const Rank& upper, const Rank& lower);
    static uint64_t totalCrossings(const std::vector<Rank>& ranks);
    // Stable sort of the nodes with order samples by their median; nodes
    // without samples keep their places.
    static void sortByMedian(Rank& rank);
    static void assignCoordinates(GraphView& graph, int32_t numRanks);

private:
    NameMeasurer m_measureName;
};

} // namespace MuvraMonitor
