/*
 * Computes box positions for a graph in dependent steps: measure the real nodes, break cycles,
 * rank, route long connections through dummies, order each rank and assign coordinates. Node edges
 * (successors and predecessors) drive the cycle breaking and ranking, while pin connections drive
 * routing, median order and crossing counts. The steps hand results on through scratch fields of
 * nodes and pins, so their order matters. The order inside a rank ends up in the graph's node
 * list, from which the coordinates are read. A failed consistency check throws with the graph
 * already partly changed.
 */
#include "muvra/monitor/Layout.h"

#include "muvra/StringFormat.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <utility>

namespace MuvraMonitor {

namespace {

const char* const kPinsInconsistent = "MuvraMonitor: Internal error: Pins are inconsistent.";
const char* const kRanksInconsistent = "MuvraMonitor: Internal error: Ranks are inconsistent.";
const char* const kCrossingsInconsistent =
    "MuvraMonitor: Internal error: countCrossingsBetween is inconsistent.";

bool contains(const std::vector<Node*>& nodes, const Node* node)
{
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

// Removes a single occurrence, so parallel edges are taken out one at a time.
bool removeFirst(std::vector<Node*>& nodes, const Node* node)
{
    auto it = std::find(nodes.begin(), nodes.end(), node);
    if (it == nodes.end())
        return false;
    nodes.erase(it);
    return true;
}

// Dummies are made after the measuring step, so they keep the size a new Node starts with. The
// turning points of an upward route need a pin on one side only, hence the two flags.
Node* makeDummy(GraphView& graph, int32_t rank, bool withInput, bool withOutput)
{
    Node* dummy = graph.addNode();
    dummy->rank = rank;
    if (withInput)
        dummy->addInputGroup("in")->addPin("1", "");
    if (withOutput)
        dummy->addOutputGroup("out")->addPin("1", "");
    return dummy;
}

InputPin* dummyInput(Node* dummy)
{
    // Requires a dummy made with an input pin; front() on an empty list is undefined.
    return dummy->inputGroups.front()->pins.front().get();
}

OutputPin* dummyOutput(Node* dummy)
{
    return dummy->outputGroups.front()->pins.front().get();
}

int32_t rankOf(const InputPin* pin)
{
    return pin->group->node->rank;
}

int32_t rankOf(const OutputPin* pin)
{
    return pin->group->node->rank;
}

// Routes the connection from output to input through one dummy per rank
// between their nodes.
void buildChain(GraphView& graph, OutputPin* output, InputPin* input)
{
    Node* first = nullptr;
    Node* last = nullptr;
    // From rank 1 to rank 4 this makes dummies at 2 and 3; between neighbouring ranks it makes
    // none and the connection stays as it is.
    for (int32_t v = rankOf(output) + 1; v < rankOf(input); ++v) {
        Node* dummy = makeDummy(graph, v, true, true);
        if (last != nullptr)
            Node::connect(dummyOutput(last), dummyInput(dummy));
        else
            first = dummy;
        last = dummy;
    }
    if (first == nullptr)
        return;
    // The entry is replaced in place, so the output's other connections keep their order. Both
    // directions of every link must be updated together, since later steps follow connections
    // downward and source upward.
    auto it = std::find(output->connections.begin(), output->connections.end(), input);
    if (it == output->connections.end())
        throw kPinsInconsistent;
    *it = dummyInput(first);
    dummyInput(first)->source = output;
    dummyOutput(last)->connections.push_back(input);
    input->source = dummyOutput(last);
}

// One downward and one upward pass of median ordering.
void sweep(std::vector<Layout::Rank>& ranks)
{
    const int32_t count = static_cast<int32_t>(ranks.size());
    // Downward pass: rank k is already in its new order when its output pins are numbered from
    // left to right, and those numbers then decide the order of rank k + 1.
    for (int32_t k = 0; k + 1 < count; ++k) {
        // Only connected pins use up a number: connected, free, connected gives 0, 0, 1. The 0 of
        // a free pin is not sampled, because it has no connection to follow.
        int32_t number = 0;
        for (Node* node : ranks[k])
            for (const auto& group : node->outputGroups)
                for (const auto& pin : group->pins)
                    pin->orderNumber = pin->connections.empty() ? 0 : number++;
        for (Node* node : ranks[k + 1])
            node->orderStatistics.reset();
        for (Node* node : ranks[k])
            for (const auto& group : node->outputGroups)
                for (const auto& pin : group->pins)
                    for (InputPin* target : pin->connections)
                        target->group->node->orderStatistics.add(pin->orderNumber);
        Layout::sortByMedian(ranks[k + 1]);
    }
    // Upward pass: the same idea mirrored, with the fed input pins of the rank below numbered and
    // each node above taking the median of the pins it feeds. It relies on every connection
    // joining neighbouring ranks, as a target further down would bring in a stale number.
    for (int32_t k = count - 2; k >= 0; --k) {
        int32_t number = 0;
        for (Node* node : ranks[k + 1])
            for (const auto& group : node->inputGroups)
                for (const auto& pin : group->pins)
                    pin->orderNumber = pin->source == nullptr ? 0 : number++;
        for (Node* node : ranks[k])
            node->orderStatistics.reset();
        for (Node* node : ranks[k])
            for (const auto& group : node->outputGroups)
                for (const auto& pin : group->pins)
                    for (InputPin* target : pin->connections)
                        node->orderStatistics.add(target->orderNumber);
        Layout::sortByMedian(ranks[k]);
    }
}

} // namespace

Layout::Layout(NameMeasurer measureName) : m_measureName(std::move(measureName)) {}

void Layout::layoutGraphs(const std::vector<std::unique_ptr<GraphView>>& graphs) const
{
    float x = 10.0f;
    for (const auto& graph : graphs) {
        layoutGraph(*graph);
        // The graph's x is its centre line: widths 100 and 60 give centres 60 and 150, with the
        // second graph's left edge at 120.
        graph->x = x + graph->width / 2.0f;
        graph->y = 0.0f;
        x += graph->width + 10.0f;
    }
}

// An empty graph makes this throw, because the cycle breaking refuses it.
void Layout::layoutGraph(GraphView& graph) const
{
    for (const auto& node : graph.nodes)
        measureNode(*node);
    initialRanking(graph);
    // The rank count comes from orderRanks and not from initialRanking, since routing upward
    // connections can add ranks.
    assignCoordinates(graph, orderRanks(graph));
}

void Layout::measureNode(Node& node) const
{
    std::size_t nIn = 0;
    for (const auto& group : node.inputGroups)
        nIn += group->pins.size();
    std::size_t nOut = 0;
    for (const auto& group : node.outputGroups)
        nOut += group->pins.size();
    const float nameWidth = m_measureName ? m_measureName(node.name) : 0.0f;

    // A name 40 pixels wide with three inputs and one output gives max(100, 138, 66) = 138. The
    // input spacing is then 46 and the input offsets are -46, 0 and 46.
    node.width = std::max({nameWidth + 60.0f, static_cast<float>(nIn) * 36.0f + 30.0f,
                           static_cast<float>(nOut) * 36.0f + 30.0f});
    // The pin offsets of -25 and 25 below are half this height and put the pins on the top and
    // bottom edges, so the three values must change together.
    node.height = 50.0f;
    // Without input pins the spacing is never used; keep it finite.
    const float spacing = nIn == 0 ? 30.0f : node.width / static_cast<float>(nIn);
    node.inputPinSpacing = spacing > 30.0f ? spacing : 30.0f;

    float offset = -(static_cast<float>(nIn) - 1.0f) * node.inputPinSpacing / 2.0f;
    for (const auto& group : node.inputGroups) {
        group->xOffset = offset;
        for (const auto& pin : group->pins) {
            pin->xOffset = offset;
            pin->yOffset = -25.0f;
            offset += node.inputPinSpacing;
        }
    }
    // Output pins keep a fixed spacing of 30 around the centre, whatever the box width: two pins
    // lie at -15 and 15.
    offset = -(static_cast<float>(nOut) - 1.0f) * 30.0f / 2.0f;
    for (const auto& group : node.outputGroups) {
        group->xOffset = offset;
        for (const auto& pin : group->pins) {
            pin->xOffset = offset;
            pin->yOffset = 25.0f;
            offset += 30.0f;
        }
    }
}

void Layout::makeGraphAcyclic(GraphView& graph)
{
    auto& nodes = graph.nodes;
    if (nodes.empty())
        throw "MuvraMonitor: Internal error: makeGraphAcyclic has an empty graph.";

    // A self edge says nothing about the order of rows; its pin connection is
    // routed as one running upward.
    for (const auto& node : nodes) {
        Node* self = node.get();
        auto isSelf = [self](const Node* other) { return other == self; };
        // A self edge left in place would keep the node's inDegree above 0 for good, so
        // initialRanking would never queue it. Reversing it would not help, as it would still be a
        // self edge.
        self->successors.erase(std::remove_if(self->successors.begin(), self->successors.end(), isSelf),
                               self->successors.end());
        self->predecessors.erase(
            std::remove_if(self->predecessors.begin(), self->predecessors.end(), isSelf),
            self->predecessors.end());
    }

    // Sources first, then sinks, so that the search starts from the top.
    std::size_t next = 0;
    // Nodes before next are sources, and those from next up to i have been checked and are not, so
    // a swap skips no node. The original list order is not kept.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i]->predecessors.empty())
            std::swap(nodes[i], nodes[next++]);
    for (std::size_t i = next; i < nodes.size(); ++i)
        if (nodes[i]->successors.empty())
            std::swap(nodes[i], nodes[next++]);

    // Depth-first search over successors; an edge into a node on the current
    // path closes a cycle.
    for (const auto& node : nodes)
        node->visitMark = 0;
    std::vector<std::pair<Node*, Node*>> backEdges;
    std::vector<std::pair<Node*, std::size_t>> path;
    // visitMark is 0 for unseen, 1 for on the current path and 2 for finished. Checking all
    // successors once on entry finds every closing edge, because nodes entered further down are
    // back at 2 before the search returns to this one.
    auto enter = [&](Node* node) {
        node->visitMark = 1;
        for (Node* successor : node->successors)
            if (successor->visitMark == 1)
                backEdges.emplace_back(node, successor);
        path.emplace_back(node, 0);
    };
    for (const auto& start : nodes) {
        if (start->visitMark != 0)
            continue;
        enter(start.get());
        while (!path.empty()) {
            Node* node = path.back().first;
            std::size_t& index = path.back().second;
            if (index < node->successors.size()) {
                // The index must advance before enter is called: enter appends to path, which may
                // reallocate and leave the reference to index dangling.
                Node* successor = node->successors[index++];
                if (successor->visitMark == 0)
                    enter(successor);
            } else {
                node->visitMark = 2;
                path.pop_back();
            }
        }
    }

    // Edges are reversed after the search because it walks the successor lists by index. For
    // A->B->C->A searched from A, the edge C->A is recorded and becomes A->C, which later gives
    // the ranks 0, 1 and 2.
    for (const auto& edge : backEdges) {
        Node* a = edge.first;
        Node* b = edge.second;
        if (!removeFirst(a->successors, b))
            throw stringf("MuvraMonitor: Internal error: makeGraphAcyclic: Could not remove edge %s->%s "
                          "because it did not exist. (1)",
                          a->name.c_str(), b->name.c_str());
        if (!removeFirst(b->predecessors, a))
            throw stringf("MuvraMonitor: Internal error: makeGraphAcyclic: Could not remove edge %s->%s "
                          "because it did not exist. (2)",
                          a->name.c_str(), b->name.c_str());
        if (contains(b->successors, a) != contains(a->predecessors, b))
            throw stringf("MuvraMonitor: Internal error: makeGraphAcyclic: Edge %s->%s is inconsistent.",
                          b->name.c_str(), a->name.c_str());
        // The edge b->a may exist already, as when two nodes feed each other. The duplicate does
        // no harm in the ranking: inDegree counts it twice and is lowered twice.
        b->successors.push_back(a);
        a->predecessors.push_back(b);
    }
}

int32_t Layout::initialRanking(GraphView& graph)
{
    makeGraphAcyclic(graph);
    std::deque<Node*> fifo;
    for (const auto& node : graph.nodes) {
        node->rank = 0;
        node->inDegree = static_cast<int32_t>(node->predecessors.size());
        if (node->inDegree == 0)
            fifo.push_back(node.get());
    }
    // A non-empty graph without cycles has at least one node without predecessors, so an empty
    // queue here means that a cycle is left.
    if (fifo.empty())
        throw "MuvraMonitor: Internal error in initialRanking; makeGraphAcyclic failed.";
    int32_t largest = 0;
    while (!fifo.empty()) {
        Node* node = fifo.front();
        fifo.pop_front();
        // A node is queued when its last incoming edge has been counted off, so the ranks of its
        // predecessors are final here. With A->B, B->C and A->C, node C waits for B and gets rank
        // 2, not 1.
        int32_t rank = 0;
        for (const Node* predecessor : node->predecessors)
            rank = std::max(rank, predecessor->rank + 1);
        node->rank = rank;
        largest = std::max(largest, rank);
        for (Node* successor : node->successors)
            if (--successor->inDegree == 0)
                fifo.push_back(successor);
    }
    return largest + 1;
}

int32_t Layout::insertDummyNodes(GraphView& graph)
{
    // Only the nodes present now; the dummies made below need no routing.
    std::vector<Node*> fifo;
    // The loop below needs its own list, because addNode appends to graph.nodes and would
    // invalidate iterators over it. The node pointers stay valid, since the graph holds each node
    // through a unique_ptr.
    fifo.reserve(graph.nodes.size());
    for (const auto& node : graph.nodes)
        fifo.push_back(node.get());

    for (Node* node : fifo) {
        for (const auto& group : node->inputGroups) {
            for (const auto& pin : group->pins) {
                InputPin* target = pin.get();
                OutputPin* source = target->source;
                if (source == nullptr)
                    continue;
                // d is the source's rank and c the rank just above the target. Equal means the
                // pins are already neighbours, d < c means the connection skips ranks, and d > c
                // means it runs upward or stays within a rank.
                const int32_t d = rankOf(source);
                const int32_t c = node->rank - 1;
                if (d == c)
                    continue;
                if (d < c) {
                    buildChain(graph, source, target);
                    continue;
                }
                // Upward (or within one rank): down from the source into R,
                // down from S into the target, and from S down to R.
                Node* r = makeDummy(graph, d + 1, true, false);
                auto it = std::find(source->connections.begin(), source->connections.end(), target);
                if (it == source->connections.end())
                    throw kPinsInconsistent;
                *it = dummyInput(r);
                dummyInput(r)->source = source;
                Node* s = makeDummy(graph, c, false, true);
                dummyOutput(s)->connections.push_back(target);
                dummyOutput(s)->connections.push_back(dummyInput(r));
                target->source = dummyOutput(s);
                // Here d is at least c + 1, so R lies at least two ranks below S and the chain has
                // at least one dummy. R's pin is then listed by both the source pin and the last
                // dummy of the chain, while its source field names that dummy, since buildChain
                // writes it last.
                buildChain(graph, dummyOutput(s), dummyInput(r));
            }
        }
    }

    // Needs a non-empty graph; makeGraphAcyclic has already insisted on that when the call comes
    // through layoutGraph.
    int32_t smallest = graph.nodes.front()->rank;
    int32_t largest = smallest;
    for (const auto& node : graph.nodes) {
        smallest = std::min(smallest, node->rank);
        largest = std::max(largest, node->rank);
    }
    // An upward connection into rank 0 puts its S at rank -1, so all ranks are shifted to start at
    // 0 and can index a vector. A self-connection at rank 0 uses the ranks -1, 0 and 1, which
    // become 0, 1 and 2, and the result is 3.
    if (smallest != 0)
        for (const auto& node : graph.nodes)
            node->rank -= smallest;
    return largest - smallest + 1;
}

int32_t Layout::orderRanks(GraphView& graph)
{
    const int32_t count = insertDummyNodes(graph);
    std::vector<Rank> ranks(static_cast<std::size_t>(count));
    for (const auto& node : graph.nodes) {
        if (node->rank < 0 || node->rank >= count)
            throw kRanksInconsistent;
        ranks[static_cast<std::size_t>(node->rank)].push_back(node.get());
    }

    uint64_t best = totalCrossings(ranks);
    std::vector<Rank> kept = ranks;
    // Only a strictly smaller count replaces the kept order: none can beat 0.
    for (int i = 0; i < kSweeps && best > 0; ++i) {
        // Each sweep continues from the latest order, not from the kept one, so it may pass
        // through a worse order on the way to a better one.
        sweep(ranks);
        const uint64_t crossings = totalCrossings(ranks);
        if (crossings < best) {
            kept = ranks;
            best = crossings;
        }
    }

    // Every node lies in exactly one kept rank: hand the ownership over in
    // their order.
    std::vector<std::unique_ptr<Node>> ordered;
    // Reserving first means that emplace_back below does not allocate, and so cannot throw while
    // the released nodes are held only by raw pointers.
    ordered.reserve(graph.nodes.size());
    for (auto& node : graph.nodes)
        node.release();
    for (const Rank& rank : kept)
        for (Node* node : rank)
            ordered.emplace_back(node);
    graph.nodes = std::move(ordered);
    return count;
}

uint64_t Layout::countCrossingsBetween(const Rank& upper, const Rank& lower)
{
    // The lower rank's fed input pins in order; each pin keeps its position
    // in its order number for the lookup.
    std::vector<InputPin*> positions;
    for (Node* node : lower)
        for (const auto& group : node->inputGroups)
            for (const auto& pin : group->pins)
                if (pin->source != nullptr) {
                    // This overwrites the numbers left by a sweep, which is harmless because each
                    // sweep step numbers its pins afresh before it reads them.
                    pin->orderNumber = static_cast<int32_t>(positions.size());
                    positions.push_back(pin.get());
                }
    const std::size_t size = positions.size();

    // Marks of the connections of earlier output pins, in a Fenwick tree so
    // that the marks after a position are counted in logarithmic time.
    std::vector<uint32_t> tree(size + 1, 0);
    std::vector<char> marked(size, 0);
    uint32_t markedCount = 0;
    // Counts the marks at positions 0 to position. The tree is indexed from 1, and i & (~i + 1) is
    // the lowest set bit of i: position 4 starts at i = 5 and adds tree[5] and tree[4], which
    // cover slot 5 and slots 1 to 4.
    auto marksUpTo = [&tree](std::size_t position) {
        uint32_t sum = 0;
        for (std::size_t i = position + 1; i > 0; i -= i & (~i + 1))
            sum += tree[i];
        return sum;
    };
    // An input pin reached from several output pins is marked once. The update climbs by the
    // lowest set bit: with size 8, position 4 raises tree[5], tree[6] and tree[8].
    auto mark = [&](std::size_t position) {
        if (marked[position])
            return;
        marked[position] = 1;
        ++markedCount;
        for (std::size_t i = position + 1; i <= size; i += i & (~i + 1))
            ++tree[i];
    };

    uint64_t crossings = 0;
    std::vector<std::size_t> fed;
    for (Node* node : upper)
        for (const auto& group : node->outputGroups)
            for (const auto& pin : group->pins) {
                fed.clear();
                for (InputPin* target : pin->connections) {
                    // The lookup proves that the target is a fed pin of the lower rank; a stale
                    // number, or a pin of another rank, fails the comparison and throws.
                    const int32_t position = target->orderNumber;
                    if (position < 0 || static_cast<std::size_t>(position) >= size ||
                        positions[static_cast<std::size_t>(position)] != target)
                        throw kCrossingsInconsistent;
                    const std::size_t at = static_cast<std::size_t>(position);
                    // An earlier output pin's connection crosses this one when it ends strictly to
                    // the right. If the first pin feeds positions 1 and 2 and the second feeds 0
                    // and 2, the second adds 2 for position 0 and nothing for position 2.
                    crossings += markedCount - marksUpTo(at);
                    fed.push_back(at);
                }
                // Marking waits until all connections of this pin are counted, so that they do not
                // count against each other.
                for (std::size_t at : fed)
                    mark(at);
            }
    return crossings;
}

uint64_t Layout::totalCrossings(const std::vector<Rank>& ranks)
{
    uint64_t total = 0;
    // Writing k + 1 < size() also covers an empty list, where size() - 1 would wrap around.
    // Comparing neighbouring ranks is enough once the dummies are in.
    for (std::size_t k = 0; k + 1 < ranks.size(); ++k)
        total += countCrossingsBetween(ranks[k], ranks[k + 1]);
    return total;
}

// Nodes A, B and C with medians 5, none and 2 become C, B and A: the sorted nodes fill the places
// that had samples, and B stays in the middle. Equal medians keep their present order.
void Layout::sortByMedian(Rank& rank)
{
    std::vector<std::pair<double, Node*>> sorted;
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < rank.size(); ++i) {
        if (rank[i]->orderStatistics.count() == 0)
            continue;
        sorted.emplace_back(rank[i]->orderStatistics.median(), rank[i]);
        places.push_back(i);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::pair<double, Node*>& a, const std::pair<double, Node*>& b) {
                         return a.first < b.first;
                     });
    for (std::size_t i = 0; i < places.size(); ++i)
        rank[places[i]] = sorted[i].second;
}

void Layout::assignCoordinates(GraphView& graph, int32_t numRanks)
{
    // A negative count is clamped to 0, as the cast would otherwise turn it into a huge size; any
    // node then fails the range check below.
    std::vector<Rank> ranks(static_cast<std::size_t>(std::max(numRanks, 0)));
    for (const auto& node : graph.nodes) {
        if (node->rank < 0 || node->rank >= numRanks)
            throw kRanksInconsistent;
        ranks[static_cast<std::size_t>(node->rank)].push_back(node.get());
    }

    // The graph is as wide as its widest rank, with 10 pixels of gap counted for each box.
    float width = 0.0f;
    for (const Rank& rank : ranks) {
        float sum = 0.0f;
        for (const Node* node : rank)
            sum += node->width + 10.0f;
        width = std::max(width, sum);
    }
    graph.width = width;

    float y = 10.0f;
    for (const Rank& rank : ranks) {
        float tallest = 0.0f;
        float sum = 0.0f;
        for (const Node* node : rank) {
            tallest = std::max(tallest, node->height);
            sum += node->width + 10.0f;
        }
        float slot = 5.0f;
        for (Node* node : rank) {
            // x is the box centre relative to the graph's centre line. Widths 90 and 50 give sum =
            // 160 and the centres -25 and 55, which leaves 10 pixels between the boxes.
            node->x = slot + (node->width + 10.0f - sum) / 2.0f;
            // Boxes are centred on the tallest one of their rank. With boxes 50 high, the first
            // two ranks have their centres at y = 41 and 123, and a graph of two ranks is 174
            // high.
            node->y = y + tallest / 2.0f + 6.0f;
            slot += node->width + 10.0f;
        }
        y += tallest + 32.0f;
    }
    graph.height = y;
}

} // namespace MuvraMonitor
