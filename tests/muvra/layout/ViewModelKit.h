#pragma once
// Builds monitor view models for the layout tests as the monitor's rebuild
// does: pins named "group/pin", pin connections with their node edges entered
// once (a self-connection gives none), and a fixed measurer of 7 pixels per
// character.
#include "muvra/monitor/GraphView.h"
#include "muvra/monitor/Layout.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace LayoutTesting {

using MuvraMonitor::GraphView;
using MuvraMonitor::InputPin;
using MuvraMonitor::Layout;
using MuvraMonitor::Node;
using MuvraMonitor::OutputPin;

constexpr float kPixelsPerCharacter = 7.0f;

inline Layout fixedLayout()
{
    return Layout(
        [](const std::string& name) { return kPixelsPerCharacter * static_cast<float>(name.size()); });
}

// Marks nodes as tasks; the layout never follows the pointer.
inline Muvra::Task* taskMark()
{
    static char mark;
    return reinterpret_cast<Muvra::Task*>(&mark);
}

class ViewModelKit
{
public:
    ViewModelKit() : m_graph(std::make_unique<GraphView>()) {}

    GraphView& graph() { return *m_graph; }
    std::unique_ptr<GraphView> release() { return std::move(m_graph); }

    Node* task(const std::string& name, const std::vector<std::string>& inputs = {},
               const std::vector<std::string>& outputs = {})
    {
        Node* node = m_graph->addNode();
        node->name = name;
        node->task = taskMark();
        for (const std::string& input : inputs) {
            const auto path = split(input);
            const std::string& group = path.first;
            const std::string& pin = path.second;
            auto it = std::find_if(node->inputGroups.begin(), node->inputGroups.end(),
                                   [&](const auto& g) { return g->name == group; });
            (it == node->inputGroups.end() ? node->addInputGroup(group) : it->get())->addPin(pin, "");
        }
        for (const std::string& output : outputs) {
            const auto path = split(output);
            const std::string& group = path.first;
            const std::string& pin = path.second;
            auto it = std::find_if(node->outputGroups.begin(), node->outputGroups.end(),
                                   [&](const auto& g) { return g->name == group; });
            (it == node->outputGroups.end() ? node->addOutputGroup(group) : it->get())->addPin(pin, "");
        }
        return node;
    }

    // Connects from's output pin to to's input pin and enters the node edge.
    void connect(Node* from, const std::string& output, Node* to, const std::string& input)
    {
        Node::connect(out(from, output), in(to, input));
        // A self-connection enters no node edge.
        if (from != to &&
            std::find(to->predecessors.begin(), to->predecessors.end(), from) == to->predecessors.end()) {
            to->predecessors.push_back(from);
            from->successors.push_back(to);
        }
    }

    Node* find(const std::string& name) const
    {
        for (const auto& node : m_graph->nodes)
            if (!node->isDummy() && node->name == name)
                return node.get();
        return nullptr;
    }

    static InputPin* in(Node* node, const std::string& path)
    {
        const auto [group, pin] = split(path);
        for (const auto& g : node->inputGroups)
            if (g->name == group)
                for (const auto& p : g->pins)
                    if (p->name == pin)
                        return p.get();
        return nullptr;
    }

    static OutputPin* out(Node* node, const std::string& path)
    {
        const auto [group, pin] = split(path);
        for (const auto& g : node->outputGroups)
            if (g->name == group)
                for (const auto& p : g->pins)
                    if (p->name == pin)
                        return p.get();
        return nullptr;
    }

private:
    static std::pair<std::string, std::string> split(const std::string& path)
    {
        const auto slash = path.find('/');
        return {path.substr(0, slash), path.substr(slash + 1)};
    }

    std::unique_ptr<GraphView> m_graph;
};

// The ranks of a laid-out graph, from the nodes' rank fields in list order.
inline std::vector<Layout::Rank> ranksOf(const GraphView& graph)
{
    std::vector<Layout::Rank> ranks;
    for (const auto& node : graph.nodes) {
        if (node->rank < 0)
            continue;
        if (ranks.size() <= static_cast<std::size_t>(node->rank))
            ranks.resize(static_cast<std::size_t>(node->rank) + 1);
        ranks[static_cast<std::size_t>(node->rank)].push_back(node.get());
    }
    return ranks;
}

// Crossings between two ranks as plain pairs of inverted connections: the
// connections of the upper rank in the order of nodes, groups, pins and
// connection lists; the positions of the fed input pins of the lower rank in
// the order of nodes, groups and pins; connections of one output pin never
// count against each other.
inline uint64_t plainCrossings(const Layout::Rank& upper, const Layout::Rank& lower)
{
    std::map<const InputPin*, int> position;
    int next = 0;
    for (const Node* node : lower)
        for (const auto& group : node->inputGroups)
            for (const auto& pin : group->pins)
                if (pin->source != nullptr)
                    position[pin.get()] = next++;
    struct Edge
    {
        const OutputPin* from;
        int to;
    };
    std::vector<Edge> edges;
    for (const Node* node : upper)
        for (const auto& group : node->outputGroups)
            for (const auto& pin : group->pins)
                for (const InputPin* target : pin->connections)
                    edges.push_back({pin.get(), position.at(target)});
    uint64_t crossings = 0;
    for (std::size_t a = 0; a < edges.size(); ++a)
        for (std::size_t b = a + 1; b < edges.size(); ++b)
            if (edges[a].from != edges[b].from && edges[a].to > edges[b].to)
                ++crossings;
    return crossings;
}

inline uint64_t plainTotal(const std::vector<Layout::Rank>& ranks)
{
    uint64_t total = 0;
    for (std::size_t k = 0; k + 1 < ranks.size(); ++k)
        total += plainCrossings(ranks[k], ranks[k + 1]);
    return total;
}

} // namespace LayoutTesting
