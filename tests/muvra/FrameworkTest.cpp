// Framework services: guards, connecting and disconnecting (graphs merge and
// split), monitors and the use count.
#include "TaskKit.h"

#include "muvra/Framework.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Holds one use of the services around each test. The tests declared with plain TEST do without
// it, because they need the services to be absent or count the uses themselves.
class MuvraFramework : public ::testing::Test
{
protected:
    void SetUp() override { Muvra::begin(); }
    void TearDown() override { Muvra::end(); }
};

std::string firstLine(const std::string& text)
{
    // Without a line break find gives npos, and substr then returns the whole text.
    return text.substr(0, text.find('\n'));
}

TEST(MuvraFrameworkGuards, EveryGuardedCallWithoutServicesNamesItself)
{
    // Most calls pass null or unknown arguments on purpose. With services running, connect would
    // complain about its null producer, so getting the text below shows that the guard comes
    // before the argument checks. Note that stopTryWait reports itself as Muvra::stop.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"Muvra::findTask", [] { Muvra::findTask("x"); }},
        {"Muvra::connect", [] { Muvra::connect(nullptr, "o", "o", "i", "i", nullptr); }},
        {"Muvra::disconnect", [] { Muvra::disconnect(nullptr); }},
        {"Muvra::destroy", [] { Muvra::destroy(nullptr); }},
        {"Muvra::start", [] { Muvra::start(nullptr); }},
        {"Muvra::stop", [] { Muvra::stopTryWait(nullptr, 0); }},
        {"Muvra::setNumThreads", [] { Muvra::setNumThreads(2); }},
        {"Muvra::graphs2string", [] { Muvra::graphs2string(); }},
        {"Task constructor", [] { Kit::PassThrough task("t"); }},
        {"_muvraAddMonitor", [] { _muvraAddMonitor([](int32_t, void*) {}, nullptr); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.first + ": First use Muvra::begin() to start services.", Kit::thrownText(c.second))
            << c.first;
}

// The cases form one script: later ones depend on the connections and pins that earlier ones made,
// so their order matters. An empty expected text means that the call must succeed.
TEST_F(MuvraFramework, ConnectReportsEachFaultWithItsText)
{
    auto* src = new Kit::CountingSource("src", 0);
    auto* p = new Kit::PassThrough("p");
    auto* q = new Kit::PassThrough("q");
    // Gives q one pin whose type differs from the "Kit" of src's output, and one with an empty
    // type, for the mismatch and the wildcard case.
    q->addInputPin("raw", "raw", "Image_Raw");
    q->addInputPin("any", "any", "");
    auto* runner = new Kit::CountingSource("runner", 0);
    auto* runnerSink = new Kit::RecordingSink("runnerSink");
    Muvra::connect(runner, "out", "out", "in", "in", runnerSink);
    Kit::Conclusions conclusions;
    // Keeps a second graph running, because some faults are reported only for a graph that is not
    // stopped.
    Muvra::start(runner, &Kit::Conclusions::callback, &conclusions, "");

    // Starts with a line break since it is appended directly to a text ending in "structure is";
    // both faults on p's input side end with it.
    const std::string pStructure = "\n-> (Kit) [in] [in] [p]\n[p] [out] [out] (Kit) ->";
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { Muvra::connect(nullptr, "out", "out", "in", "in", p); },
         "Muvra::connect: Producer Task is null."},
        {[&] { Muvra::connect(src, "out", "out", "in", "in", nullptr); },
         "Muvra::connect: Consumer Task is null."},
        {[&] { Muvra::connect(src, "nope", "out", "in", "in", p); },
         "Muvra::connect: The task [src] does not have an output group named [nope].  Current Task structure "
         "is\n[src] [out] [out] (Kit) ->"},
        {[&] { Muvra::connect(src, "out", "nope", "in", "in", p); },
         "Muvra::connect: The output group [out] of Task [src] does not have an output pin named [nope].  "
         "Current "
         "Task structure is\n[src] [out] [out] (Kit) ->"},
        {[&] { Muvra::connect(src, "out", "out", "in", "nope", p); },
         "Muvra::connect: The task [p] does not have an input group named [nope].  Current Task structure "
         "is" +
             pStructure},
        {[&] { Muvra::connect(src, "out", "out", "nope", "in", p); },
         "Muvra::connect: The input group [in] of Task [p] does not have an input pin named [nope].  Current "
         "Task "
         "structure is" +
             pStructure},
        {[&] { Muvra::connect(src, "out", "out", "in", "in", p); }, ""},
        // Already connected, even to the same output pin.
        {[&] { Muvra::connect(src, "out", "out", "in", "in", p); },
         "Muvra::connect: Cannot make the connection [src] [out] [out] (Kit) -> (Kit) ![in]! [in] [p] "
         "because the "
         "input pin is already connected."},
        {[&] { Muvra::connect(src, "out", "out", "raw", "raw", q); },
         "Muvra::connect: Cannot make the connection [src] [out] [out] !(Kit)! -> !(Image_Raw)! [raw] [raw] "
         "[q] "
         "because the types do not match."},
        // An empty type matches any type.
        {[&] { Muvra::connect(src, "out", "out", "any", "any", q); }, ""},
        {[&] { Muvra::connect(runner, "out", "out", "in", "in", q); },
         "Muvra::connect: Stop the graph containing [runner] first."},
        {[&] { Muvra::disconnect("in", "in", runnerSink); },
         "Muvra::disconnect(in, in, runnerSink): Stop the graph first."},
        {[&] { q->addInputPin("in", "late", "Kit"); }, ""},
        {[&] { runnerSink->addInputPin("in", "late", "Kit"); },
         "Muvra::Task::addInputPin(in,late,Kit): The graph containing the Task [runnerSink] is not stopped."},
        {[&] { q->addInputPin("in", "in", "Kit"); },
         "Muvra::Task::addInputPin: The input group [in] of Task [q] already has an input pin named [in]."},
        {[&] { new Kit::PassThrough("p"); }, "Muvra::Task: There is already a Task named [p]."},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].second, Kit::thrownText(cases[i].first)) << "case " << i;

    // The failed duplicate left the first task registered.
    EXPECT_EQ(p, Muvra::findTask("p"));
    // The late pin was appended to the pin order.
    std::vector<std::string> order;
    // Only "late" was added: the refused second pin "in" and the refused connections left the
    // order alone.
    q->getInputPinOrder("in", order);
    EXPECT_EQ((std::vector<std::string>{"in", "late"}), order);

    // Destroying a running graph concludes it first, so the callback given to start has been
    // called once.
    Muvra::destroy(runner);
    EXPECT_EQ(1, conclusions.count());
    Muvra::destroy(src);
    // q went with src because the connection to its "any" pin had put both in one graph.
    EXPECT_EQ(nullptr, Muvra::findTask("q"));
}

// Each step acts on the graphs that the step before it left, so inserting or moving one changes
// the expected values of all that follow.
TEST_F(MuvraFramework, ConnectingMergesGraphsAndDisconnectingSplitsThem)
{
    // src -> a -> join.a ; src -> b -> join.b ; join -> sink
    auto* src = new Kit::CountingSource("src", 0);
    auto* a = new Kit::PassThrough("a");
    auto* b = new Kit::PassThrough("b");
    auto* join = new Kit::TwoPinJoin("join");
    auto* sink = new Kit::RecordingSink("sink");

    struct Step
    {
        const char* what;
        std::function<void()> action;
        // Counts separate groups of linked tasks. After src's output pin is disconnected, which
        // cuts both a and b off, there are three: src, a, and b with join and sink.
        unsigned graphs;
        // Asks for the same graph, not a direct link: src and sink count as connected once src ->
        // a -> join -> sink is complete.
        bool srcWithSink;
        // True from "src -> b" on, one step before b feeds join itself, because b already reaches
        // join through src and a.
        bool bWithJoin;
    };
    const std::vector<Step> steps = {
        {"five tasks alone", [] {}, 5, false, false},
        {"src -> a", [&] { Muvra::connect(src, "out", "out", "in", "in", a); }, 4, false, false},
        {"a -> join.a", [&] { Muvra::connect(a, "out", "out", "a", "in", join); }, 3, false, false},
        {"join -> sink", [&] { Muvra::connect(join, "out", "out", "in", "in", sink); }, 2, true, false},
        {"src -> b", [&] { Muvra::connect(src, "out", "out", "in", "in", b); }, 1, true, true},
        {"b -> join.b closes the diamond", [&] { Muvra::connect(b, "out", "out", "b", "in", join); }, 1, true,
         true},
        {"cutting one side keeps it whole", [&] { Muvra::disconnect("a", "in", join); }, 1, true, true},
        {"cutting src -> b splits off b, join, sink", [&] { Muvra::disconnect(src, "out", "out"); }, 3, false,
         true},
        {"reconnect src -> a and src -> b",
         [&] {
             Muvra::connect(src, "out", "out", "in", "in", a);
             Muvra::connect(src, "out", "out", "in", "in", b);
         },
         1, true, true},
        {"removing join's pin b splits b off", [&] { join->removeInputPin("in", "b"); }, 2, false, false},
        {"disconnecting a whole task", [&] { Muvra::disconnect(a); }, 3, false, false},
    };
    for (const Step& step : steps) {
        step.action();
        // The report uses the singular for exactly one graph; zero takes the plural, as the last
        // check shows.
        const std::string expected = step.graphs == 1
                                         ? "Muvra currently has 1 graph."
                                         : "Muvra currently has " + std::to_string(step.graphs) + " graphs.";
        // Compares the first line only, since the descriptions of the graphs follow it.
        EXPECT_EQ(expected, firstLine(Muvra::graphs2string())) << step.what;
        EXPECT_EQ(step.srcWithSink, Muvra::isConnected(src, sink)) << step.what;
        EXPECT_EQ(step.bWithJoin, Muvra::isConnected(b, join)) << step.what;
    }

    // A removed output pin leaves its tasks in one graph.
    join->removeOutputPin("out", "out");
    EXPECT_TRUE(Muvra::isConnected(join, sink));
    std::string report;
    EXPECT_FALSE(Muvra::isFullyConnected(sink, report));
    // Two input pins lack a producer by now: join's "a", cut earlier and never reconnected, and
    // sink's "in". Either may be reported, so the test does not depend on the order of the search.
    EXPECT_TRUE(report == "-> [in] [in] [sink] is not connected\n" ||
                report == "-> [a] [in] [join] is not connected\n")
        << report;

    // One task from each remaining graph: src takes b with it and join takes sink, while a stands
    // alone. That removes all five tasks.
    for (Muvra::Task* task : std::vector<Muvra::Task*>{src, a, join})
        Muvra::destroy(task);
    EXPECT_EQ("Muvra currently has 0 graphs.\n", Muvra::graphs2string());
}

TEST_F(MuvraFramework, GraphTextsDescribeTheGraph)
{
    auto* src = new Kit::CountingSource("src", 0);
    auto* sink = new Kit::RecordingSink("sink");
    // A task without connections gets a one-line form; a connected graph has its state on a line
    // of its own.
    EXPECT_EQ("Stopped [src]\n", Muvra::graph2string(src));
    Muvra::connect(src, "out", "out", "in", "in", sink);
    // Asked through sink here and through src further down: any task of the graph stands for the
    // whole.
    EXPECT_EQ("Stopped\n[src] [out] [out] (Kit) -> (Kit) [in] [in] [sink]\n", Muvra::graph2string(sink));
    // The graph was never started, so neither the tasks nor the input pin have measurements.
    EXPECT_EQ("Task latency statistics in microseconds [min mean max, sdev]:\n"
              "  [src]: no data\n"
              "  [sink]: no data\n"
              "  ->[in]: no data\n",
              Muvra::latencies2string(src));
    EXPECT_EQ("Muvra currently has 1 graph.\n\nGraph #1:\n" + Muvra::graph2string(src),
              Muvra::graphs2string());
    EXPECT_EQ("Muvra Status:\n  2 tasks created so far\n  2 tasks currently existing\n  1 graphs\n",
              Muvra::summary2string());
    EXPECT_EQ("Muvra Threads:\n 0: Not scheduled\n", Muvra::threads2string());
    EXPECT_EQ("Internal scheduler state:\n  pendingJobs: 0\n  workingJobs: 0\n", Muvra::status2string());

    // A negative number is answered with an error text instead of an exception, and must not
    // change the count.
    EXPECT_EQ("ERROR: found a negative number for dropped medias (-1).\n", sink->reportDroppedMedia(-1));
    EXPECT_EQ(0, sink->getDroppedCount());
    // Position 0 means that the text starts this way; what follows the @ is left unchecked.
    EXPECT_EQ(0u, src->reportDroppedMedia(3).find(
                      "WARNING: Muvra task src dropped 3 medias for a total of 3 in this "
                      "task and 3 in this graph @"));
    // The task total is kept per task and the graph total is shared: src's 3 and sink's 3 give 3
    // for this task but 6 for the graph.
    EXPECT_EQ(
        0u, sink->reportDroppedMedia(3).find("WARNING: Muvra task sink dropped 3 medias for a total of 3 in "
                                             "this task and 6 in this graph @"));
    Muvra::destroy(src);
}

struct MonitorLog
{
    std::vector<std::pair<int32_t, void*>> calls;
};
// Global because the monitors are plain functions and their user pointer is itself one of the
// values under test.
MonitorLog g_monitorLog;
void monitorA(int32_t event, void* user)
{
    g_monitorLog.calls.emplace_back(event, user);
}
void monitorB(int32_t event, void* user)
{
    // The offset tells the two monitors apart in the shared log: event 1 is stored as 1 by
    // monitorA and as 101 by monitorB.
    g_monitorLog.calls.emplace_back(event + 100, user);
}

TEST(MuvraFrameworkServices, UseCountKeepsServicesAndTheLastEndTellsEachMonitorPerMonitor)
{
    // The log outlives a test, so calls left from an earlier run in the same process are dropped
    // first.
    g_monitorLog.calls.clear();
    int userA = 0;
    int userB = 0;
    Muvra::begin();
    Muvra::begin();
    _muvraAddMonitor(&monitorA, &userA);
    _muvraAddMonitor(&monitorB, &userB);
    _muvraAddMonitor(&monitorA, &userB); // already registered: nothing changes
    // Marks where the calls made while registering end, so that those made by the last end() can
    // be cut out below.
    const size_t afterAdding = g_monitorLog.calls.size();
    EXPECT_EQ(3u, afterAdding); // A on its own registration, then A and B on B's

    // Gives back one of two uses: the services stay, and no monitor hears of it.
    Muvra::end();
    EXPECT_NO_THROW(Muvra::findTask("x"));
    EXPECT_EQ(afterAdding, g_monitorLog.calls.size());

    Muvra::end();
    const std::vector<std::pair<int32_t, void*>> ending(g_monitorLog.calls.begin() + afterAdding,
                                                        g_monitorLog.calls.end());
    // Two monitors, each told once for each of the two registered: 2 x 2 calls. Their order is
    // left open.
    ASSERT_EQ(4u, ending.size());
    for (const auto& call : ending) {
        // monitorA must still bring userA, which also shows that registering it again with userB
        // did not replace its pointer.
        if (call.first == 1)
            EXPECT_EQ(&userA, call.second);
        else
            EXPECT_EQ(std::make_pair(101, (void*)&userB), call);
    }
    EXPECT_EQ("Muvra::findTask: First use Muvra::begin() to start services.",
              Kit::thrownText([] { Muvra::findTask("x"); }));
}

TEST_F(MuvraFramework, ThreadCountLimitsAndReplacementRestartsRunningGraphs)
{
    // Both refusals leave the services usable, as the rest of the test goes on with them.
    EXPECT_EQ("Muvra::setNumThreads(0): Number of threads cannot be zero.",
              Kit::thrownText([] { Muvra::setNumThreads(0); }));
    EXPECT_EQ("Muvra::setNumThreads(101): The number of threads is unreasonably large.",
              Kit::thrownText([] { Muvra::setNumThreads(101); }));

    Kit::Journal journal;
    auto* src = new Kit::CountingSource("src", 0);
    auto* sink = new Kit::RecordingSink("sink");
    // Both tasks write to one journal, so that the order of events across the whole graph can be
    // checked.
    src->journal = sink->journal = &journal;
    Muvra::connect(src, "out", "out", "in", "in", sink);
    Kit::Conclusions conclusions;
    Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "L");

    // The running graph is concluded, the workers replaced, the graph commenced again.
    Muvra::setNumThreads(3);
    EXPECT_EQ(3u, Muvra::getNumThreads());
    EXPECT_EQ("running", src->getGraphState());
    // Replacing the workers is not hidden from the user: the conclusion it forces reaches the
    // callback given to start.
    EXPECT_EQ(1, conclusions.count());
    std::vector<std::string> entries = journal.entries();
    // Two tasks with three entries each: commence, conclude, commence.
    ASSERT_EQ(6u, entries.size());
    // i / 2 numbers the phases: entries 0 and 1 commence, 2 and 3 conclude, 4 and 5 commence
    // again. Which task comes first within a phase is not checked. Both words have eight letters,
    // hence substr(0, 8).
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(i / 2 == 1 ? "conclude" : "commence", entries[i].substr(0, 8)) << i;
    Muvra::destroy(src);
    // Destroying the restarted graph adds one more entry per task, 6 + 2, and a second conclusion.
    EXPECT_EQ(8u, journal.entries().size());
    EXPECT_EQ(2, conclusions.count());
}

} // namespace
