// The crossing count and the median sweeps against brute force on seeded
// random graphs.
#include "ViewModelKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace LayoutTesting;

namespace {

// Both bounds are included, and low must not exceed high.
int uniform(std::mt19937& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

bool chance(std::mt19937& random, double p)
{
    return std::bernoulli_distribution(p)(random);
}

// Gives each group between 1 and maxPins pins, numbered downwards: a draw of 3 for the first group
// yields "g0/3", "g0/2" and "g0/1". As no group is left without a pin, callers can draw from the
// result without checking for an empty list.
std::vector<std::string> pinNames(std::mt19937& random, int groups, int maxPins)
{
    std::vector<std::string> names;
    for (int g = 0; g < groups; ++g)
        for (int p = uniform(random, 1, maxPins); p > 0; --p)
            names.push_back("g" + std::to_string(g) + "/" + std::to_string(p));
    return names;
}

// A rank of tasks and dummies (one "in" and one "out" pin, no task).
Layout::Rank randomRank(ViewModelKit& kit, std::mt19937& random, int size, int32_t rank, double dummyShare)
{
    Layout::Rank nodes;
    for (int i = 0; i < size; ++i) {
        Node* node;
        if (chance(random, dummyShare)) {
            node = kit.graph().addNode();
            node->addInputGroup("in")->addPin("1", "");
            node->addOutputGroup("out")->addPin("1", "");
        } else {
            // The rank and the index together keep the names apart within one graph, as in "T1_3".
            node = kit.task("T" + std::to_string(rank) + "_" + std::to_string(i),
                            pinNames(random, uniform(random, 1, 2), 3),
                            pinNames(random, uniform(random, 1, 2), 3));
        }
        // Set by hand because the layered graphs do not go through initialRanking.
        node->rank = rank;
        nodes.push_back(node);
    }
    return nodes;
}

// Feeds input pins of lower from random output pins of upper, visiting the
// input pins in a random order so that connection lists come out shuffled.
void connectRandomly(std::mt19937& random, const Layout::Rank& upper, const Layout::Rank& lower, double share)
{
    // The pins stay owned by their groups, so these pointers are valid only while the graph is.
    std::vector<OutputPin*> outputs;
    for (Node* node : upper)
        for (const auto& group : node->outputGroups)
            for (const auto& pin : group->pins)
                outputs.push_back(pin.get());
    std::vector<InputPin*> inputs;
    for (Node* node : lower)
        for (const auto& group : node->inputGroups)
            for (const auto& pin : group->pins)
                inputs.push_back(pin.get());
    std::shuffle(inputs.begin(), inputs.end(), random);
    // An input is visited once and gets at most one connection, while an output may feed several.
    // upper must not be empty, or the draw would run from 0 to -1; every node made by randomRank
    // has at least one output pin.
    for (InputPin* input : inputs)
        if (chance(random, share))
            Node::connect(
                outputs[static_cast<std::size_t>(uniform(random, 0, static_cast<int>(outputs.size()) - 1))],
                input);
}

TEST(CrossingCountTest, EqualsThePlainCountOfInvertedConnectionPairs)
{
    // Fixed seeds make a failure repeatable, and the trace names the seed that caused it.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        ViewModelKit kit;
        const Layout::Rank upper = randomRank(kit, random, uniform(random, 1, 6), 0, 0.2);
        const Layout::Rank lower = randomRank(kit, random, uniform(random, 1, 6), 1, 0.2);
        connectRandomly(random, upper, lower, 0.75);
        ASSERT_EQ(Layout::countCrossingsBetween(upper, lower), plainCrossings(upper, lower));
    }
}

TEST(CrossingCountTest, OnePinFeedingTwoSwappedTasksCrossesNothingTwoPinsCrossOnce)
{
    ViewModelKit kit;
    Node* a = kit.task("A", {}, {"o/1", "o/2"});
    Node* b = kit.task("B", {"i/1"});
    Node* c = kit.task("C", {"i/1"});
    // C is connected before B, so the connection list runs against the order {b, c}. Both lines
    // leave the same pin and so cannot cross, whatever the order of the list.
    kit.connect(a, "o/1", c, "i/1");
    kit.connect(a, "o/1", b, "i/1");
    EXPECT_EQ(Layout::countCrossingsBetween({a}, {b, c}), 0u);
    // Drops the connection made last, the one to B, which is then fed from o/2. Now o/1 leads to C
    // and o/2 to B: with B placed before C the lines cross once, with C first not at all.
    ViewModelKit::out(a, "o/1")->connections.pop_back();
    kit.connect(a, "o/2", b, "i/1");
    EXPECT_EQ(Layout::countCrossingsBetween({a}, {b, c}), 1u);
    EXPECT_EQ(Layout::countCrossingsBetween({a}, {c, b}), 0u);
}

uint64_t factorial(std::size_t n)
{
    uint64_t f = 1;
    for (std::size_t i = 2; i <= n; ++i)
        f *= i;
    return f;
}

// The fewest crossings over every order of every rank, by dynamic
// programming over the ranks (a total is a sum over neighbouring pairs).
uint64_t bruteForceMinimum(const std::vector<Layout::Rank>& ranks)
{
    // orders[k] holds every permutation of rank k.
    std::vector<std::vector<Layout::Rank>> orders(ranks.size());
    for (std::size_t k = 0; k < ranks.size(); ++k) {
        Layout::Rank rank = ranks[k];
        // next_permutation visits all orders only when it starts from the sorted one. Sorting by
        // address is enough, since any fixed order will do.
        std::sort(rank.begin(), rank.end());
        do
            orders[k].push_back(rank);
        while (std::next_permutation(rank.begin(), rank.end()));
    }
    // best[q] is the fewest crossings in the ranks handled so far when the last of them stands in
    // order q. A single rank has no crossings, so it starts at zero.
    std::vector<uint64_t> best(orders[0].size(), 0);
    for (std::size_t k = 1; k < ranks.size(); ++k) {
        std::vector<uint64_t> next(orders[k].size(), std::numeric_limits<uint64_t>::max());
        // Each order p of this rank is tried after each order q of the previous one. Only the
        // previous rank matters, so the work grows with the products of neighbouring pairs and not
        // with the product of all ranks.
        for (std::size_t p = 0; p < orders[k].size(); ++p)
            for (std::size_t q = 0; q < orders[k - 1].size(); ++q)
                next[p] = std::min(next[p], best[q] + plainCrossings(orders[k - 1][q], orders[k][p]));
        best = std::move(next);
    }
    return *std::min_element(best.begin(), best.end());
}

// Whether every pair of neighbouring ranks has few enough orders to try.
bool smallEnough(const std::vector<Layout::Rank>& ranks)
{
    // Ranks of 6 and 3 nodes give 720 * 6 = 4320 pairs and pass; 6 and 4 give 17280 and do not.
    for (std::size_t k = 0; k + 1 < ranks.size(); ++k)
        if (factorial(ranks[k].size()) * factorial(ranks[k + 1].size()) > 5000)
            return false;
    // An empty list is refused because bruteForceMinimum reads the first rank.
    return !ranks.empty() && ranks.size() <= 4;
}

struct SweepOutcome
{
    uint64_t start;
    uint64_t result;
    uint64_t minimum;
};

// Orders the ranks of a graph whose connections already join neighbouring
// ranks and compares the result with its start and the true minimum.
SweepOutcome orderAndCompare(GraphView& graph)
{
    // orderRanks changes the graph in place, so the starting total has to be taken before it.
    const uint64_t start = plainTotal(ranksOf(graph));
    const uint64_t minimum = bruteForceMinimum(ranksOf(graph));
    Layout::orderRanks(graph);
    return {start, plainTotal(ranksOf(graph)), minimum};
}

void report(const char* what, const std::vector<SweepOutcome>& outcomes)
{
    int optimal = 0;
    uint64_t gap = 0;
    uint64_t worst = 0;
    for (const SweepOutcome& o : outcomes) {
        optimal += o.result == o.minimum;
        // The numbers are unsigned, so the difference has a meaning only while result is at least
        // minimum.
        gap += o.result - o.minimum;
        worst = std::max(worst, o.result - o.minimum);
    }
    std::cout << what << ": " << outcomes.size() << " graphs, " << optimal << " at the minimum, total gap "
              << gap << " crossings, largest gap " << worst << std::endl;
}

// Builds graphs from seeds 1, 2, ... until wanted of them are small enough
// for brute force, and checks each ordering against its start and the true
// minimum. build returns false to pass a seed over.
void checkAgainstBruteForce(const char* what, std::size_t wanted,
                            const std::function<bool(ViewModelKit&, std::mt19937&)>& build)
{
    std::vector<SweepOutcome> outcomes;
    // The upper limit on the seeds ends the loop when build passes over too many of them; the
    // ASSERT after the loop then reports the shortage.
    for (unsigned seed = 1; outcomes.size() < wanted && seed < 2000; ++seed) {
        // The generator and the kit are new for each seed, so a graph does not depend on the seeds
        // passed over before it.
        std::mt19937 random(seed);
        ViewModelKit kit;
        // build has to come first, since the size is judged on the finished graph, including nodes
        // that build added after the tasks.
        if (!build(kit, random) || !smallEnough(ranksOf(kit.graph())))
            continue;
        SCOPED_TRACE("seed " + std::to_string(seed));
        const SweepOutcome o = orderAndCompare(kit.graph());
        EXPECT_LE(o.result, o.start);
        // A result below the minimum would mean that the counting or the brute force is wrong, not
        // that the ordering is good.
        EXPECT_GE(o.result, o.minimum);
        outcomes.push_back(o);
    }
    ASSERT_EQ(outcomes.size(), wanted);
    report(what, outcomes);
}

TEST(MedianSweepTest, NeverWorseThanTheStartNorBetterThanTheMinimumOnLayeredGraphs)
{
    checkAgainstBruteForce("layered graphs", 40, [](ViewModelKit& kit, std::mt19937& random) {
        std::vector<Layout::Rank> ranks;
        const int count = uniform(random, 2, 4);
        for (int r = 0; r < count; ++r)
            ranks.push_back(randomRank(kit, random, uniform(random, 1, 6), r, 0.25));
        // The sizes are already known, so a graph that is too large is given up before any
        // connections are made.
        if (!smallEnough(ranks))
            return false;
        // Connects only neighbouring ranks, as orderAndCompare requires, so no dummies have to be
        // inserted.
        for (std::size_t r = 0; r + 1 < ranks.size(); ++r)
            connectRandomly(random, ranks[r], ranks[r + 1], 0.8);
        return true;
    });
}

TEST(MedianSweepTest, NeverWorseThanTheStartNorBetterThanTheMinimumOnGraphsWithDummies)
{
    checkAgainstBruteForce("graphs with dummies", 30, [](ViewModelKit& kit, std::mt19937& random) {
        const int tasks = uniform(random, 3, 7);
        std::vector<Node*> nodes;
        for (int i = 0; i < tasks; ++i)
            nodes.push_back(kit.task("T" + std::to_string(i), {"i/1", "i/2"}, {"o/1", "o/2"}));
        // A task is fed only from tasks with a lower index, which rules out cycles; task 0 has no
        // source.
        for (int i = 1; i < tasks; ++i)
            for (const char* pin : {"i/1", "i/2"})
                if (chance(random, 0.7))
                    kit.connect(nodes[static_cast<std::size_t>(uniform(random, 0, i - 1))],
                                chance(random, 0.5) ? "o/1" : "o/2", nodes[static_cast<std::size_t>(i)], pin);
        // The dummies depend on the ranks, so the ranking comes first. Both steps are needed
        // because these connections may span several ranks.
        Layout::initialRanking(kit.graph());
        Layout::insertDummyNodes(kit.graph());
        return true;
    });
}

TEST(MedianSweepTest, ChainsAndTreesReachNoCrossings)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        ViewModelKit kit;
        // Every third seed builds a chain, in which task i hangs on task i - 1: 20 of the 60
        // graphs. In the others the parent is any earlier task, which gives a tree.
        const bool chain = seed % 3 == 0;
        const int count = uniform(random, 2, 24);
        std::vector<Node*> nodes;
        for (int i = 0; i < count; ++i)
            nodes.push_back(kit.task("T" + std::to_string(i), {"i/1", "i/2"}, pinNames(random, 2, 2)));
        // Every task is fed through at most one pin; list order shuffled so
        // that the start is crossed.
        for (int i = 1; i < count; ++i) {
            Node* parent = nodes[static_cast<std::size_t>(chain ? i - 1 : uniform(random, 0, i - 1))];
            // The pins differ from parent to parent, as pinNames draws their number, so the choice
            // is made from the names that exist.
            std::vector<std::string> outs;
            for (const auto& group : parent->outputGroups)
                for (const auto& pin : group->pins)
                    outs.push_back(group->name + "/" + pin->name);
            kit.connect(parent,
                        outs[static_cast<std::size_t>(uniform(random, 0, static_cast<int>(outs.size()) - 1))],
                        nodes[static_cast<std::size_t>(i)], chance(random, 0.5) ? "i/1" : "i/2");
        }
        std::shuffle(kit.graph().nodes.begin(), kit.graph().nodes.end(), random);
        // Runs the whole layout and not just orderRanks. A chain or tree can always be drawn
        // without crossings, so the expected total is known and graphs of up to 24 tasks need no
        // brute force.
        fixedLayout().layoutGraph(kit.graph());
        EXPECT_EQ(plainTotal(ranksOf(kit.graph())), 0u);
    }
}

} // namespace
