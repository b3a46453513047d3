// The graph monitor over real framework graphs, on an X display: the picture
// it rebuilds, its timing labels, its keys, structure changes while it is
// open, and the framework ending while it is open.
#include "muvra/TaskKit.h"
#include "FrameworkOnScreenTest.h"
#include "ScreenInput.h"
#include "support/EventLoop.h"

#include "muvra/Framework.h"
#include "muvra/Mutex.h"
#include "muvra/monitor/Monitor.h"
#include "muvra/monitor/State.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using MuvraMonitor::Monitor;
using MuvraMonitor::Node;

namespace {


// The task feeding the pin, through the dummies that route the connection.
std::string realSource(const MuvraMonitor::InputPin& pin)
{
    // Each dummy is left through the first pin of its first input group. For src -> dummy ->
    // join.b the walk starts at the dummy and returns "src"; a pin without a source, or a dummy
    // without an input, gives "?". It takes no lock, so the caller must hold the state's mutex.
    const MuvraMonitor::OutputPin* source = pin.source;
    while (source && source->group->node->isDummy()) {
        const Node* dummy = source->group->node;
        source = dummy->inputGroups.empty() || dummy->inputGroups[0]->pins.empty()
                     ? nullptr
                     : dummy->inputGroups[0]->pins[0]->source;
    }
    return source ? source->group->node->name : "?";
}

// The monitor's picture as text, one line per real node: its name, groups
// and pins in order, its connections and synchronisation targets.
std::vector<std::string> picture(MuvraMonitor::State& state)
{
    std::lock_guard<Tolm::Mutex> lock(state.getMutex());
    std::vector<std::string> lines;
    for (const auto& graph : state.graphViews()) {
        for (const auto& node : graph->nodes) {
            if (node->isDummy())
                continue;
            std::string line = node->name + ":";
            for (const auto& group : node->inputGroups) {
                line += " in " + group->name + "[";
                for (const auto& pin : group->pins)
                    line += pin->name + (pin->source ? "<" + realSource(*pin) : "") + ",";
                line += "]";
            }
            for (const auto& group : node->outputGroups) {
                line += " out " + group->name + "[";
                for (const auto& pin : group->pins)
                    line += pin->name + ",";
                line += "]";
            }
            for (const Node* target : node->synchronizationTargets)
                line += " sync " + target->name;
            lines.push_back(line);
        }
    }
    // Sorting makes the result independent of the order in which the state keeps its graphs and
    // nodes, so a test can compare it with a fixed list.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Takes no lock: the caller holds the state's mutex for the search and for as long as it uses the
// returned pointer. The first node with the name wins, and nullptr means there is none.
const Node* findNode(MuvraMonitor::State& state, const std::string& name)
{
    for (const auto& graph : state.graphViews())
        for (const auto& node : graph->nodes)
            if (node->name == name)
                return node.get();
    return nullptr;
}

// Whether every named node is in the picture and laid out (a row below the
// first for the ones that are fed).
bool laidOut(MuvraMonitor::State& state, const std::vector<std::string>& names)
{
    // Only a positive width counts as laid out; the order of the rows is left to the tests. The
    // lock is released on return, so a test that polls this does not hold it between two looks.
    std::lock_guard<Tolm::Mutex> lock(state.getMutex());
    for (const std::string& name : names) {
        const Node* node = findNode(state, name);
        if (!node || node->width <= 0)
            return false;
    }
    return true;
}

// Counts on a grab of the screen, so it sees what is really shown and the window must be exposed
// first. The conversion to RGB32 makes each pixel opaque, as qRgb is, so the plain comparison
// holds.
int yellowPixels(MuvraMonitor::State& state)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage image = screen->grabWindow(state.nativeWindow()->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    int yellow = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            yellow += image.pixel(x, y) == qRgb(255, 255, 0);
    return yellow;
}


class MonitorOnScreen : public QxTest::FrameworkOnScreenTest
{
protected:

    // src -> a -> join.a, src -> join.b, join -> sink; a synchronises join.
    void buildGraph()
    {
        m_sink = new Kit::RecordingSink("sink");
        m_src = new Kit::CountingSource("src", 200, true);
        m_a = new Kit::PassThrough("a");
        m_join = new Kit::TwoPinJoin("join");
        Muvra::connect(m_src, "out", "out", "in", "in", m_a);
        Muvra::connect(m_a, "out", "out", "a", "in", m_join);
        // This direct connection runs beside the path through a, so it skips a's row and the
        // layout has to route it through a dummy.
        Muvra::connect(m_src, "out", "out", "b", "in", m_join);
        Muvra::connect(m_join, "out", "out", "in", "in", m_sink);
        Muvra::connectSynchronization(m_a, m_join);
    }

    Kit::CountingSource* m_src = nullptr;
    Kit::PassThrough* m_a = nullptr;
    Kit::TwoPinJoin* m_join = nullptr;
    Kit::RecordingSink* m_sink = nullptr;
};

TEST_F(MonitorOnScreen, ThePictureMirrorsTheGraphsInRows)
{
    buildGraph();
    Monitor monitor;
    MuvraMonitor::State& state = monitor.state();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return laidOut(state, {"src", "a", "join"}); }, QxTest::kScreenWait));
    const std::vector<std::string> expected = {
        "a: in in[in<src,] out out[out,] sync join",
        "join: in in[a<a,b<src,] out out[out,]",
        "sink: in in[in<join,]",
        "src: out out[out,]",
    };
    // picture locks the state's mutex itself, so it is called before the lock below is taken. The
    // expected "b<src" also shows that realSource looks through the dummy between src and join.
    EXPECT_EQ(expected, picture(state));
    std::lock_guard<Tolm::Mutex> lock(state.getMutex());
    const Node* src = findNode(state, "src");
    const Node* a = findNode(state, "a");
    const Node* join = findNode(state, "join");
    EXPECT_LT(src->y, a->y);
    EXPECT_LT(a->y, join->y);
    // src -> join spans two rows: one dummy carries it.
    size_t dummies = 0;
    for (const auto& graph : state.graphViews())
        for (const auto& node : graph->nodes)
            dummies += node->isDummy();
    EXPECT_EQ(1u, dummies);
}

TEST_F(MonitorOnScreen, OnlyOneMonitorPerProcess)
{
    Monitor monitor;
    // The constructor has to throw a std::string with exactly this text. An exception of another
    // type is not caught here and fails the test.
    try {
        Monitor second;
        ADD_FAILURE() << "a second monitor was made";
    } catch (const std::string& text) {
        EXPECT_EQ("kvGraphics::Window::construct: Could not create internal thread.", text);
    }
}

TEST_F(MonitorOnScreen, TimingLabelsAppearOnceTheSchedulerHasRunATask)
{
    buildGraph();
    Monitor monitor;
    MuvraMonitor::State& state = monitor.state();
    monitor.show(true);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return laidOut(state, {"src", "a", "join"}); }, QxTest::kScreenWait));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return state.nativeWindow()->isExposed(); }, QxTest::kScreenWait));
    {
        std::lock_guard<Tolm::Mutex> lock(state.getMutex());
        // A negative latency stands for "not measured yet". As long as all nodes have one, no
        // label is drawn, which the count of yellow pixels below confirms.
        for (const auto& graph : state.graphViews())
            for (const auto& node : graph->nodes)
                EXPECT_LT(node->latency, 0) << node->name;
    }
    EXPECT_EQ(0, yellowPixels(state));

    // The callback gets the address of this object, so it has to stay alive while the run reports
    // to it.
    Kit::Conclusions conclusions;
    Muvra::start(m_src, &Kit::Conclusions::callback, &conclusions, "");
    ASSERT_TRUE(conclusions.waitForCount(1));
    // The once-a-second redraw reads the statistics.
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] {
            std::lock_guard<Tolm::Mutex> lock(state.getMutex());
            const Node* a = findNode(state, "a");
            return a && a->latency >= 0;
        },
        QxTest::kScreenWait));
    // Polled separately from the latency, because the value can be in the state before the label
    // has reached the screen.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return yellowPixels(state) > 0; }, QxTest::kScreenWait));
}

TEST_F(MonitorOnScreen, KeysMoveZoomAndSwitchThePicture)
{
    if (!QxTest::canRunXdotool())
        GTEST_SKIP() << "xdotool forks, which this build's thread checker does not allow";
    buildGraph();
    Monitor monitor;
    MuvraMonitor::State& state = monitor.state();
    monitor.show(true);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return state.nativeWindow()->isExposed(); }, QxTest::kScreenWait));
    const QString id = QString::number(state.nativeWindow()->winId());
    // xdotool sends its keys to the window that has the focus. With --sync it returns only after
    // the focus has moved, so the first key is not lost.
    ASSERT_TRUE(QxTest::xdotool({"windowfocus", "--sync", id}));

    struct View
    {
        float zoom, shiftX, shiftY;
        bool timing, dark;
        bool operator==(const View& o) const
        {
            // The zoom is a product of float factors and need not be exactly 0.99, hence the
            // tolerance. The shifts move in whole steps of 10 and are compared exactly.
            return std::abs(zoom - o.zoom) < 1e-4f && shiftX == o.shiftX && shiftY == o.shiftY &&
                   timing == o.timing && dark == o.dark;
        }
    };
    auto current = [&] {
        std::lock_guard<Tolm::Mutex> lock(state.getMutex());
        return View{state.zoom(), state.shiftX(), state.shiftY(), state.isTimingShown(), state.isBackgroundDark()};
    };
    // Each row holds the whole view after its key, building on the row before: zooming in gives
    // 1.0 * 1.1 = 1.1, zooming out then 1.1 * 0.9 = 0.99. The second Left and Up leave a shift of
    // 10, 10, so that "f" has both zoom and shift to reset. A new row must change something, or
    // the wait below would succeed before the key is handled.
    const struct
    {
        const char* key;
        View after;
    } cases[] = {
        {"t", {1.0f, 0, 0, false, true}},       {"t", {1.0f, 0, 0, true, true}},
        {"equal", {1.1f, 0, 0, true, true}},    {"minus", {0.99f, 0, 0, true, true}},
        {"Up", {0.99f, 0, 10, true, true}},     {"Down", {0.99f, 0, 0, true, true}},
        {"Left", {0.99f, 10, 0, true, true}},   {"Right", {0.99f, 0, 0, true, true}},
        {"Left", {0.99f, 10, 0, true, true}},   {"Up", {0.99f, 10, 10, true, true}},
        {"f", {1.0f, 0, 0, true, true}},        {"b", {1.0f, 0, 0, true, false}},
        {"b", {1.0f, 0, 0, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(QxTest::xdotool({"key", c.key}));
        EXPECT_TRUE(QxTest::processEventsUntil([&] { return current() == c.after; }, QxTest::kScreenWait));
    }

    // An unknown key prints the help and changes nothing; the "t" behind it
    // shows when it has been handled.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(QxTest::xdotool({"key", "x"}));
    ASSERT_TRUE(QxTest::xdotool({"key", "t"}));
    // The table ends with the timing shown, so the "t" turns it off. Keys arrive in order, so by
    // then the "x" has been handled as well.
    const bool handled = QxTest::processEventsUntil([&] { return !current().timing; }, QxTest::kScreenWait);
    // The capture is ended before the result is asserted, so standard output is restored even when
    // the wait ran out.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(handled);
    EXPECT_EQ("Window commands:\n"
              "  t : toggle drawing the timing\n"
              "  f : scale and shift the drawing to fit in the window\n"
              "  + : zoom in\n"
              "  - : zoom out\n"
              "Press the arrow keys to shift the drawing\n\n",
              printed);
    // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
    EXPECT_TRUE(current() == (View{1.0f, 0, 0, false, true}));
}

TEST_F(MonitorOnScreen, ATaskConnectedWhileOpenAppearsAfterTheNextLayout)
{
    auto* src = new Kit::CountingSource("src", 10, true);
    auto* a = new Kit::PassThrough("a");
    Muvra::connect(src, "out", "out", "in", "in", a);
    Monitor monitor;
    MuvraMonitor::State& state = monitor.state();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return laidOut(state, {"src", "a"}); }, QxTest::kScreenWait));
    auto* sink = new Kit::RecordingSink("sink");
    Muvra::connect(a, "out", "out", "in", "in", sink);
    // The sink counts only once it has a width, so this waits for a layout that includes it and
    // not merely for its name to turn up.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return laidOut(state, {"src", "a", "sink"}); }, QxTest::kScreenWait));
    std::lock_guard<Tolm::Mutex> lock(state.getMutex());
    EXPECT_LT(findNode(state, "a")->y, findNode(state, "sink")->y);
}

TEST_F(MonitorOnScreen, TheCloseBoxLeavesTheMonitorOpen)
{
    Monitor monitor;
    monitor.show(true);
    QWindow* window = monitor.state().nativeWindow();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return window->isExposed(); }, QxTest::kScreenWait));
    window->close();
    // Lets whatever the close request has queued take effect before the window is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(monitor.state().isConstructed());
}

TEST_F(MonitorOnScreen, TheFrameworkEndsWhileTheMonitorIsOpen)
{
    buildGraph();
    // Held by pointer so that the monitor can be destroyed at a chosen point, after the framework
    // has ended.
    auto monitor = std::make_unique<Monitor>();
    MuvraMonitor::State& state = monitor->state();
    monitor->show(true);
    // A very short interval keeps redraws coming, so that the framework ends in the midst of them.
    state.setRedrawInterval(0.001);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return laidOut(state, {"src", "a", "join"}); }, QxTest::kScreenWait));
    // Goes through the fixture, which notes that the framework has ended, so TearDown does not end
    // it a second time.
    endFramework();
    EXPECT_TRUE(state.isEnded());
    // The window thread ends by itself; the handle only waits for it.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !state.isConstructed(); }, QxTest::kScreenWait));
    // The state was obtained from the monitor, so the monitor goes only after the last look at it.
    monitor.reset();
}

} // namespace
