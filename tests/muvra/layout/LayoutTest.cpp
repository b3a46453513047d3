// The layered layout of the monitor's graphs: the cases of a table, each
// followed by the invariants every layout must keep, and the internal errors
// of broken view models.
#include "ViewModelKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace LayoutTesting;

namespace {

// Both pointers borrow pins owned by the graph's nodes, so a list of these must not outlive the
// graph it was read from.
struct Connection
{
    OutputPin* from;
    InputPin* to;
};

// Every connection a graph holds, before the layout adds its dummies.
std::vector<Connection> connectionsOf(const GraphView& graph)
{
    // Walks the output side alone: a link that an input pin records as its source, but that the
    // source pin does not list, is not found here. Called before the layout it yields the model's
    // own connections, and called after it the links to and from dummies as well.
    std::vector<Connection> all;
    for (const auto& node : graph.nodes)
        for (const auto& group : node->outputGroups)
            for (const auto& pin : group->pins)
                for (InputPin* target : pin->connections)
                    all.push_back({pin.get(), target});
    return all;
}

// Follows both links unchecked, so the pin must not be null.
Node* nodeOf(const InputPin* pin)
{
    return pin->group->node;
}

Node* nodeOf(const OutputPin* pin)
{
    return pin->group->node;
}

// Needs a graph that already has coordinates, and a list of connections taken before the layout,
// because afterwards longer connections run through dummies and can no longer be read off
// directly. It returns void since a failing ASSERT returns from the function it stands in; the
// calling test carries on.
void expectInvariants(const GraphView& graph, int32_t numRanks, const std::vector<Connection>& original)
{
    // The list runs rank by rank and every rank holds a node.
    std::vector<int> perRank(static_cast<std::size_t>(numRanks), 0);
    // Starting at 0 makes the first comparison reject a negative rank too, which keeps the index
    // into perRank below in range together with the upper bound.
    int32_t previous = 0;
    for (const auto& node : graph.nodes) {
        ASSERT_GE(node->rank, previous) << "node list out of rank order at " << node->name;
        ASSERT_LT(node->rank, numRanks);
        previous = node->rank;
        ++perRank[static_cast<std::size_t>(node->rank)];
    }
    for (int32_t r = 0; r < numRanks; ++r)
        EXPECT_GT(perRank[static_cast<std::size_t>(r)], 0) << "empty rank " << r;

    // Every connection joins neighbouring ranks, and both of its ends know it.
    for (const Connection& c : connectionsOf(graph)) {
        EXPECT_EQ(nodeOf(c.to)->rank, nodeOf(c.from)->rank + 1)
            << nodeOf(c.from)->name << " -> " << nodeOf(c.to)->name;
        // Stops here on a null source, because the next line dereferences it.
        ASSERT_NE(c.to->source, nullptr);
        const auto& back = c.to->source->connections;
        EXPECT_NE(std::find(back.begin(), back.end(), c.to), back.end());
    }

    // A downward connection spanning k ranks holds k - 1 dummies; an upward
    // one (or a self-connection) leaves its source into an "in" dummy one rank
    // below and reaches its target from an "out" dummy one rank above.
    for (const Connection& c : original) {
        // Climbs from the target towards the source, through dummies that have an input of their
        // own. The walk ends at c.from, at a real node, or at a dummy without inputs, which heads
        // an upward connection. For A at rank 0 and C at rank 2 it passes one dummy, matching 2 -
        // 0 - 1.
        const InputPin* pin = c.to;
        int dummies = 0;
        while (pin->source != c.from && nodeOf(pin->source)->isDummy() &&
               !nodeOf(pin->source)->inputGroups.empty()) {
            pin = nodeOf(pin->source)->inputGroups.front()->pins.front().get();
            ++dummies;
        }
        // Arriving at the very output pin the connection started from marks it as downward;
        // whatever ends elsewhere is held to the rule for upward connections.
        if (pin->source == c.from) {
            EXPECT_EQ(dummies, nodeOf(c.to)->rank - nodeOf(c.from)->rank - 1)
                << nodeOf(c.from)->name << " -> " << nodeOf(c.to)->name;
            continue;
        }
        // Looks again at the target's direct source, not at where the walk ended: a target fed by
        // a chain dummy fails here, as that dummy has inputs.
        const Node* above = nodeOf(c.to->source);
        EXPECT_TRUE(above->isDummy() && above->inputGroups.empty());
        EXPECT_EQ(above->rank, nodeOf(c.to)->rank - 1);
        // One matching dummy among the targets is enough, since an output pin may feed ordinary
        // nodes too, as A's pin feeds both A and B in SelfConnectionWithItsNodeEdge.
        bool intoBelow = false;
        for (const InputPin* fed : c.from->connections) {
            const Node* below = nodeOf(fed);
            intoBelow = intoBelow || (below->isDummy() && below->outputGroups.empty() &&
                                      below->rank == nodeOf(c.from)->rank + 1);
        }
        EXPECT_TRUE(intoBelow) << nodeOf(c.from)->name << " -> " << nodeOf(c.to)->name;
    }

    // Boxes of a row keep 10 pixels apart; rows lie 32 pixels plus half the
    // tallest box of each apart.
    const std::vector<Layout::Rank> ranks = ranksOf(graph);
    std::vector<float> rowY;
    std::vector<float> tallest;
    float widest = 0.0f;
    for (const Layout::Rank& rank : ranks) {
        float sum = 0.0f;
        float high = 0.0f;
        for (std::size_t i = 0; i < rank.size(); ++i) {
            // Each box counts with its 10 pixels, the first one included, so a row of one box 95
            // wide sums to 105. The graph's width is compared with the largest such sum.
            sum += rank[i]->width + 10.0f;
            high = std::max(high, rank[i]->height);
            EXPECT_FLOAT_EQ(rank[i]->y, rank.front()->y);
            if (i > 0) {
                // x is the centre of a box, so half a width on either side gives the facing edges.
                // The difference of such floats carries rounding, hence the tolerance.
                const float gap =
                    (rank[i]->x - rank[i]->width / 2) - (rank[i - 1]->x + rank[i - 1]->width / 2);
                EXPECT_NEAR(gap, 10.0f, 1e-3f) << rank[i - 1]->name << " | " << rank[i]->name;
            }
        }
        widest = std::max(widest, sum);
        rowY.push_back(rank.front()->y);
        tallest.push_back(high);
    }
    // y is a centre as well. Two rows of boxes 50 high therefore lie 32 + 25 + 25 = 82 apart.
    for (std::size_t r = 1; r < rowY.size(); ++r)
        EXPECT_NEAR(rowY[r] - rowY[r - 1], 32.0f + tallest[r - 1] / 2 + tallest[r] / 2, 1e-3f) << "row " << r;
    EXPECT_FLOAT_EQ(graph.width, widest);
}

std::vector<std::string> namesOf(const Layout::Rank& rank)
{
    // All dummies read "~", so an expected order can be written down without knowing what a dummy
    // is called.
    std::vector<std::string> names;
    for (const Node* node : rank)
        names.push_back(node->isDummy() ? std::string("~") : node->name);
    return names;
}

using Names = std::vector<std::string>;

// A to B to C, and A to C past B.
void buildChainWithShortcut(ViewModelKit& kit)
{
    // The shortcut has pins of its own at both ends, so a check can follow it apart from the
    // chain. A broken model below reuses this graph and cuts that same link.
    Node* a = kit.task("A", {}, {"o/1", "o/2"});
    Node* b = kit.task("B", {"i/1"}, {"o/1"});
    Node* c = kit.task("C", {"i/1", "i/2"});
    kit.connect(a, "o/1", b, "i/1");
    kit.connect(b, "o/1", c, "i/1");
    kit.connect(a, "o/2", c, "i/2");
}

// build receives a kit with an empty graph. The name also becomes part of the gtest name, so it
// must be unique and made of letters, digits or underscores.
struct LayoutCase
{
    const char* name;
    std::function<void(ViewModelKit&)> build;
    // Checks the laid-out graph; numRanks is what orderRanks returned.
    std::function<void(const ViewModelKit&, int32_t numRanks)> check;
};

const LayoutCase kLayoutCases[] = {
    {"SingleTask", [](ViewModelKit& kit) { kit.task("Alone"); },
     [](const ViewModelKit& kit, int32_t numRanks) {
         // graph() is not const, while a check gets a const kit. The cast is there to reach the
         // graph for reading; the kit itself is not a const object.
         const GraphView& g = const_cast<ViewModelKit&>(kit).graph();
         const Node* n = kit.find("Alone");
         EXPECT_EQ(numRanks, 1);
         // 5 * 7 + 60 = 95. Centred at x = 5, the box spans -42.5 to 52.5, and its right edge lies
         // at half the graph's width of 105.
         EXPECT_FLOAT_EQ(n->width, 5 * kPixelsPerCharacter + 60);
         EXPECT_FLOAT_EQ(n->height, 50);
         EXPECT_FLOAT_EQ(n->x, 5);
         EXPECT_FLOAT_EQ(n->y, 41);
         EXPECT_FLOAT_EQ(g.width, n->width + 10);
         // 10 + 50 + 32 for a single row; a second row of the same height adds another 50 + 32.
         EXPECT_FLOAT_EQ(g.height, 92);
     }},
    {"ChainWithShortcut", buildChainWithShortcut,
     [](const ViewModelKit& kit, int32_t numRanks) {
         EXPECT_EQ(numRanks, 3);
         // The longest path decides: C is also a direct successor of A, but has to lie below B.
         EXPECT_EQ(kit.find("C")->rank, 2);
         const InputPin* shortcut = ViewModelKit::in(kit.find("C"), "i/2");
         const Node* dummy = nodeOf(shortcut->source);
         EXPECT_TRUE(dummy->isDummy());
         EXPECT_EQ(dummy->rank, 1);
         EXPECT_EQ(dummy->inputGroups.front()->pins.front()->source, ViewModelKit::out(kit.find("A"), "o/2"));
         const std::vector<Layout::Rank> ranks = ranksOf(const_cast<ViewModelKit&>(kit).graph());
         // B and the shortcut's dummy share the middle rank.
         EXPECT_EQ(ranks[1].size(), 2u);
     }},
    {"TwoCycle",
     [](ViewModelKit& kit) {
         Node* a = kit.task("A", {"i/1"}, {"o/1"});
         Node* b = kit.task("B", {"i/1"}, {"o/1"});
         kit.connect(a, "o/1", b, "i/1");
         kit.connect(b, "o/1", a, "i/1");
     },
     [](const ViewModelKit& kit, int32_t numRanks) {
         // The back edge B->A is reversed: A above B. The upward connection
         // leaves B into an "in" dummy, and an "out" dummy above A feeds A and
         // runs down beside A and B into that dummy; ranks start at 0.
         EXPECT_EQ(numRanks, 4);
         Node* a = kit.find("A");
         Node* b = kit.find("B");
         EXPECT_EQ(a->rank, 1);
         EXPECT_EQ(b->rank, 2);
         const Node* s = nodeOf(ViewModelKit::in(a, "i/1")->source);
         EXPECT_TRUE(s->isDummy());
         EXPECT_TRUE(s->inputGroups.empty());
         EXPECT_EQ(s->rank, 0);
         // front() on an empty list is undefined, so the check stops first. The ASSERT leaves just
         // this lambda; the invariants are still tested afterwards.
         ASSERT_EQ(ViewModelKit::out(b, "o/1")->connections.size(), 1u);
         const Node* r = nodeOf(ViewModelKit::out(b, "o/1")->connections.front());
         EXPECT_TRUE(r->isDummy());
         EXPECT_TRUE(r->outputGroups.empty());
         EXPECT_EQ(r->rank, 3);
         // Counts the dummies with both an input and an output side. The run from rank 0 down to
         // rank 3 passes ranks 1 and 2, which gives 2.
         int chain = 0;
         for (const auto& node : const_cast<ViewModelKit&>(kit).graph().nodes)
             chain += node->isDummy() && !node->inputGroups.empty() && !node->outputGroups.empty();
         EXPECT_EQ(chain, 2);
         // A still feeds B directly.
         EXPECT_EQ(ViewModelKit::in(b, "i/1")->source, ViewModelKit::out(a, "o/1"));
     }},
    {"CrossingPinsUncrossed",
     [](ViewModelKit& kit) {
         // B is created before C although the first pin feeds C. Left in creation order, o/1 would
         // go to position 1 and o/2 to position 0, which is one crossing; swapping the two nodes
         // removes it.
         Node* a = kit.task("A", {}, {"o/1", "o/2"});
         Node* b = kit.task("B", {"i/1"});
         Node* c = kit.task("C", {"i/1"});
         kit.connect(a, "o/1", c, "i/1");
         kit.connect(a, "o/2", b, "i/1");
     },
     [](const ViewModelKit& kit, int32_t) {
         const std::vector<Layout::Rank> ranks = ranksOf(const_cast<ViewModelKit&>(kit).graph());
         EXPECT_EQ(namesOf(ranks[1]), (Names{"C", "B"}));
         EXPECT_EQ(plainTotal(ranks), 0u);
         EXPECT_LT(kit.find("C")->x, kit.find("B")->x);
     }},
    {"MedianTiesAndLooseNodesKeepTheirPlaces",
     [](ViewModelKit& kit) {
         // Creation order puts B before C, and H before G. C and B must swap to follow A and E. G
         // and H hang on the same pin of F and tie, so they stay as created, even though G was
         // connected first.
         Node* a = kit.task("A", {}, {"o/1"});
         kit.task("D");
         Node* e = kit.task("E", {}, {"o/1"});
         Node* f = kit.task("F", {}, {"o/1"});
         Node* b = kit.task("B", {"i/1"});
         Node* c = kit.task("C", {"i/1"});
         Node* h = kit.task("H", {"i/1"});
         Node* g = kit.task("G", {"i/1"});
         kit.connect(a, "o/1", c, "i/1");
         kit.connect(e, "o/1", b, "i/1");
         kit.connect(f, "o/1", g, "i/1");
         kit.connect(f, "o/1", h, "i/1");
     },
     [](const ViewModelKit& kit, int32_t) {
         const std::vector<Layout::Rank> ranks = ranksOf(const_cast<ViewModelKit&>(kit).graph());
         // D has no connections and keeps its place between A and E.
         EXPECT_EQ(namesOf(ranks[0]), (Names{"A", "D", "E", "F"}));
         EXPECT_EQ(namesOf(ranks[1]), (Names{"C", "B", "H", "G"}));
     }},
    {"WideName",
     [](ViewModelKit& kit) {
         kit.task(std::string(40, 'W'), {"a/1", "a/2", "b/1"}, {"o/1"});
     },
     [](const ViewModelKit& kit, int32_t) {
         const Node* n = const_cast<ViewModelKit&>(kit).graph().nodes.front().get();
         // 40 * 7 + 60 = 340. Three input pins share it at steps of about 113.3, counted across
         // both groups, so they sit at -113.3, 0 and 113.3 from the centre.
         const float width = 40 * kPixelsPerCharacter + 60;
         EXPECT_FLOAT_EQ(n->width, width);
         EXPECT_FLOAT_EQ(n->inputPinSpacing, width / 3);
         EXPECT_FLOAT_EQ(n->inputGroups[0]->pins[0]->xOffset, -width / 3);
         EXPECT_FLOAT_EQ(n->inputGroups[0]->pins[1]->xOffset, 0);
         EXPECT_FLOAT_EQ(n->inputGroups[1]->xOffset, width / 3);
         // Half the box height of 50: inputs lie on the upper edge, outputs on the lower one, as y
         // grows downwards.
         EXPECT_FLOAT_EQ(n->inputGroups[1]->pins[0]->yOffset, -25);
         EXPECT_FLOAT_EQ(n->outputGroups[0]->pins[0]->xOffset, 0);
         EXPECT_FLOAT_EQ(n->outputGroups[0]->pins[0]->yOffset, 25);
     }},
    {"ManyPinsWidenTheBox",
     [](ViewModelKit& kit) {
         kit.task("N", {"i/1", "i/2", "i/3"}, {"o/1", "o/2", "o/3", "o/4"});
     },
     [](const ViewModelKit& kit, int32_t) {
         const Node* n = const_cast<ViewModelKit&>(kit).graph().nodes.front().get();
         // The side with more pins decides: four outputs need 174, while the one-letter name would
         // need just 67.
         EXPECT_FLOAT_EQ(n->width, 4 * 36 + 30);
         EXPECT_FLOAT_EQ(n->inputPinSpacing, n->width / 3);
         const auto& outs = n->outputGroups[0]->pins;
         // The outputs stand 30 apart, from -45 to 45, whereas the three inputs spread over the
         // full width at steps of 58.
         EXPECT_FLOAT_EQ(outs[0]->xOffset, -45);
         EXPECT_FLOAT_EQ(outs[3]->xOffset, 45);
     }},
    {"SelfConnection",
     [](ViewModelKit& kit) {
         Node* a = kit.task("A", {"i/1"}, {"o/1"});
         // connect enters no node edge for this, so the loop exists in the pins alone.
         kit.connect(a, "o/1", a, "i/1");
     },
     [](const ViewModelKit& kit, int32_t numRanks) {
         // Drawn as a loop: down from A into an "in" dummy, from an "out"
         // dummy above A into A, and from that dummy down beside A.
         EXPECT_EQ(numRanks, 3);
         Node* a = kit.find("A");
         EXPECT_EQ(a->rank, 1);
         EXPECT_TRUE(nodeOf(ViewModelKit::in(a, "i/1")->source)->isDummy());
         EXPECT_TRUE(nodeOf(ViewModelKit::out(a, "o/1")->connections.front())->isDummy());
     }},
    {"SelfConnectionWithItsNodeEdge",
     [](ViewModelKit& kit) {
         Node* a = kit.task("A", {"i/1"}, {"o/1"});
         Node* b = kit.task("B", {"i/1"});
         kit.connect(a, "o/1", a, "i/1");
         kit.connect(a, "o/1", b, "i/1");
         // A model that entered the self edge as well ranks the same.
         a->successors.push_back(a);
         a->predecessors.push_back(a);
     },
     [](const ViewModelKit& kit, int32_t numRanks) {
         // The "out" dummy takes rank 0 and A rank 1; B shares rank 2 with the "in" dummy, so B
         // adds no rank.
         EXPECT_EQ(numRanks, 3);
         EXPECT_EQ(kit.find("A")->rank, 1);
         EXPECT_EQ(kit.find("B")->rank, 2);
     }},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of LayoutCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class LayoutCaseTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutCaseTest, PlacesTheGraphAndKeepsTheInvariants)
{
    ViewModelKit kit;
    GetParam().build(kit);
    // Must be taken before the ranking, since the layout reroutes connections through dummies.
    const std::vector<Connection> original = connectionsOf(kit.graph());
    const Layout layout = fixedLayout();
    // Sizes come first because the coordinates are built from them. orderRanks then needs the
    // ranks that initialRanking sets, and its result is the rank count that assignCoordinates
    // takes.
    for (const auto& node : kit.graph().nodes)
        layout.measureNode(*node);
    Layout::initialRanking(kit.graph());
    const int32_t numRanks = Layout::orderRanks(kit.graph());
    Layout::assignCoordinates(kit.graph(), numRanks);
    GetParam().check(kit, numRanks);
    expectInvariants(kit.graph(), numRanks, original);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutCaseTest, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(LayoutGraphsTest, PlacesGraphsSideBySide)
{
    std::vector<std::unique_ptr<GraphView>> graphs;
    for (const char* name : {"First", "Second", "Third"}) {
        // A fresh kit for each graph: release() moves the graph out, after which the kit has none
        // and must not be used.
        ViewModelKit kit;
        Node* a = kit.task(name, {}, {"o/1"});
        Node* b = kit.task("Sink", {"i/1"});
        kit.connect(a, "o/1", b, "i/1");
        graphs.push_back(kit.release());
    }
    fixedLayout().layoutGraphs(graphs);
    // Left edge of the next graph, whose x is its centre. "First" is 95 + 10 = 105 wide and lands
    // at 10 + 52.5 = 62.5; "Second" starts at 125.
    float x = 10.0f;
    for (const auto& graph : graphs) {
        EXPECT_FLOAT_EQ(graph->x, x + graph->width / 2);
        EXPECT_FLOAT_EQ(graph->y, 0);
        EXPECT_FLOAT_EQ(graph->height, 10 + 50 + 32 + 50 + 32);
        x += graph->width + 10;
    }
}

// The text of whatever the layout throws: its internal errors are C strings,
// or std::strings where they name nodes.
std::string thrownText(const std::function<void()>& run)
{
    try {
        run();
    } catch (const char* text) {
        // Needs a handler of its own, since a thrown C string is not converted to match the
        // std::string handler. An exception of another type passes through to gtest.
        return text;
    } catch (const std::string& text) {
        return text;
    }
    return "(nothing thrown)";
}

struct BrokenModel
{
    const char* name;
    std::function<void(ViewModelKit&)> build;
    // When false, orderRanks does not run, so the text has to come from initialRanking.
    bool rankFirst; // runs initialRanking, then orderRanks
    const char* text;
};

const BrokenModel kBrokenModels[] = {
    {"EmptyGraph", [](ViewModelKit&) {}, false,
     "MuvraMonitor: Internal error: makeGraphAcyclic has an empty graph."},
    {"PredecessorsWithoutSuccessors",
     [](ViewModelKit& kit) {
         // Each node names the other as its predecessor, but no successor list is filled.
         // Following successors shows no cycle, yet neither node is free of predecessors to start
         // the ranking.
         Node* a = kit.task("A");
         Node* b = kit.task("B");
         a->predecessors.push_back(b);
         b->predecessors.push_back(a);
     },
     false, "MuvraMonitor: Internal error in initialRanking; makeGraphAcyclic failed."},
    {"BackEdgeMissingItsPredecessor",
     [](ViewModelKit& kit) {
         Node* a = kit.task("A");
         Node* b = kit.task("B");
         a->successors.push_back(b);
         b->predecessors.push_back(a);
         b->successors.push_back(a);
         // The second entry has no partner: B lists A twice as successor, while A lists B once as
         // predecessor.
         b->successors.push_back(a);
         a->predecessors.push_back(b);
     },
     false,
     "MuvraMonitor: Internal error: makeGraphAcyclic: Could not remove edge B->A because it did not exist. "
     "(2)"},
    {"ReversedEdgeInconsistent",
     [](ViewModelKit& kit) {
         Node* a = kit.task("A");
         Node* c = kit.task("C");
         Node* b = kit.task("B");
         // Builds the cycle A, C, B and back to A consistently. Reversing B->A would give A->B,
         // which the forged entry already claims on B's side while A's successors lack it.
         a->successors.push_back(c);
         c->predecessors.push_back(a);
         c->successors.push_back(b);
         b->predecessors.push_back(c);
         b->successors.push_back(a);
         a->predecessors.push_back(b);
         b->predecessors.push_back(a); // forged: A does not feed B
     },
     false, "MuvraMonitor: Internal error: makeGraphAcyclic: Edge A->B is inconsistent."},
    {"SourceNotListingItsConnection",
     [](ViewModelKit& kit) {
         // The node edges stay whole, so ranking succeeds. What breaks is the two-rank connection:
         // C's pin still names A's pin as source, but that pin no longer lists it.
         buildChainWithShortcut(kit);
         ViewModelKit::out(kit.find("A"), "o/2")->connections.clear();
     },
     true, "MuvraMonitor: Internal error: Pins are inconsistent."},
    {"ConnectionIntoAnUnfedPin",
     [](ViewModelKit& kit) {
         Node* a = kit.task("A", {}, {"o/1"});
         Node* b = kit.task("B", {"i/1"});
         kit.connect(a, "o/1", b, "i/1");
         // A's pin still lists B's pin. The two ranks are neighbours, so the connection needs no
         // dummy and the mismatch surfaces when crossings are counted.
         ViewModelKit::in(b, "i/1")->source = nullptr;
     },
     true, "MuvraMonitor: Internal error: countCrossingsBetween is inconsistent."},
};

void PrintTo(const BrokenModel& c, std::ostream* os)
{
    *os << c.name;
}

class BrokenModelTest : public ::testing::TestWithParam<BrokenModel>
{
};

TEST_P(BrokenModelTest, ThrowsItsInternalError)
{
    ViewModelKit kit;
    GetParam().build(kit);
    GraphView& graph = kit.graph();
    // No node is measured, as these errors arise before sizes matter. thrownText returns a
    // std::string, so the comparison is by content and covers the whole message.
    EXPECT_EQ(thrownText([&] {
                  Layout::initialRanking(graph);
                  if (GetParam().rankFirst)
                      Layout::orderRanks(graph);
              }),
              GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenModelTest, ::testing::ValuesIn(kBrokenModels),
                         [](const ::testing::TestParamInfo<BrokenModel>& info) { return info.param.name; });

TEST(CountCrossingsBetweenTest, ThrowsForAConnectionOutsideTheLowerRank)
{
    ViewModelKit kit;
    Node* a = kit.task("A", {}, {"o/1"});
    Node* b = kit.task("B", {"i/1"});
    Node* c = kit.task("C", {"i/1"});
    kit.connect(a, "o/1", b, "i/1");
    // Called directly, without ranking: A's pin feeds B, but the lower rank passed in holds just
    // C.
    EXPECT_EQ(thrownText([&] { Layout::countCrossingsBetween({a}, {c}); }),
              "MuvraMonitor: Internal error: countCrossingsBetween is inconsistent.");
    // An empty lower rank must be reported too, rather than counted as zero crossings.
    EXPECT_EQ(thrownText([&] { Layout::countCrossingsBetween({a}, {}); }),
              "MuvraMonitor: Internal error: countCrossingsBetween is inconsistent.");
}

} // namespace
