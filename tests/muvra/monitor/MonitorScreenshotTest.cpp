// The graph monitor's picture as it reaches the screen: every box, pin and
// connection where the layout put it, on the background.
#include "FrameworkOnScreenTest.h"
#include "ScreenInput.h"
#include "muvra/TaskKit.h"
#include "support/EventLoop.h"

#include "muvra/Framework.h"
#include "muvra/Mutex.h"
#include "muvra/monitor/Monitor.h"
#include "muvra/monitor/State.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A point of the picture and the colour it must have there.
struct Probe
{
    std::string what;
    int x, y;
    QRgb colour;
    // Whether one pixel of the 3 x 3 block around the point will do (lines).
    bool nearby;
};

// A point outside the image is skipped and so never matches, which makes an empty grab miss every
// probe instead of reading out of bounds. The mask drops the alpha byte, so only red, green and
// blue are compared.
bool matches(const QImage& image, const Probe& probe)
{
    const int reach = probe.nearby ? 1 : 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int x = probe.x + dx, y = probe.y + dy;
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
                (image.pixel(x, y) & 0xFFFFFF) == (probe.colour & 0xFFFFFF))
                return true;
        }
    return false;
}

class MonitorScreenshotOnScreen : public QxTest::FrameworkOnScreenTest
{
};

TEST_F(MonitorScreenshotOnScreen, BoxesPinsAndConnectionsLieWhereTheLayoutPutsThem)
{
    // src feeds a and b, both feed the join: two rows of boxes below the source.
    auto* src = new Kit::CountingSource("source", 1, true);
    auto* a = new Kit::PassThrough("first decoder");
    auto* b = new Kit::PassThrough("second");
    auto* join = new Kit::TwoPinJoin("reassembler");
    auto* sink = new Kit::RecordingSink("renderer");
    Muvra::connect(src, "out", "out", "in", "in", a);
    Muvra::connect(src, "out", "out", "in", "in", b);
    Muvra::connect(a, "out", "out", "a", "in", join);
    Muvra::connect(b, "out", "out", "b", "in", join);
    Muvra::connect(join, "out", "out", "in", "in", sink);

    MuvraMonitor::Monitor monitor;
    MuvraMonitor::State& state = monitor.state();
    monitor.show(true);
    QWindow* window = state.nativeWindow();
    // The background probe below lies at 495,495, so the probes make sense only once the window
    // has reached its width of 500.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return window->isExposed() && window->width() == 500; },
                                           QxTest::kScreenWait));

    // The probes, from the laid-out picture.
    const QRgb body = qRgb(100, 100, 50), pin = qRgb(255, 255, 255), grey = qRgb(128, 128, 128);
    std::vector<Probe> probes;
    // A task may be in the picture before it has a size, so this waits until five nodes that are
    // no dummies have a width: the five tasks connected above.
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] {
            std::lock_guard<Tolm::Mutex> lock(state.getMutex());
            size_t real = 0;
            for (const auto& graph : state.graphViews())
                for (const auto& node : graph->nodes)
                    real += !node->isDummy() && node->width > 0;
            return real == 5;
        },
        QxTest::kScreenWait));
    {
        // The lock is taken anew because the wait released it, and it ends with this block, so it
        // is not held while the grabs below process events.
        std::lock_guard<Tolm::Mutex> lock(state.getMutex());
        for (const auto& graph : state.graphViews()) {
            for (const auto& node : graph->nodes) {
                if (node->isDummy())
                    continue;
                // A node's position is its centre, relative to its graph, and y grows downwards.
                // With a centre at x = 100 and a width of 40 the box runs from 80 to 120, and the
                // body probes lie at x = 82 and 117, just inside the edges.
                const float x = graph->x + node->x, y = graph->y + node->y;
                const float left = x - node->width / 2, top = y - node->height / 2;
                const float right = x + node->width / 2, bottom = y + node->height / 2;
                probes.push_back({node->name + " body left", int(left + 2), int(y), body, false});
                probes.push_back({node->name + " body right", int(right - 3), int(top + 3), body, false});
                for (const auto& group : node->inputGroups)
                    for (size_t i = 0; i < group->pins.size(); ++i)
                        probes.push_back({node->name + " input pin " + group->pins[i]->name,
                                          int(std::lround(x + group->xOffset + i * node->inputPinSpacing)),
                                          int(top - 3), pin, true});
                // Pins below a box are a fixed 30 apart, while those above it use the node's own
                // spacing. With a group offset of -15, two output pins lie at x - 15 and x + 15.
                for (const auto& group : node->outputGroups) {
                    for (size_t i = 0; i < group->pins.size(); ++i) {
                        const auto& out = group->pins[i];
                        probes.push_back({node->name + " output pin " + out->name,
                                          int(std::lround(x + group->xOffset + i * 30)), int(bottom + 3), pin, true});
                        for (const auto* target : out->connections) {
                            const auto& to = *target->group->node;
                            // A connection starts 6 below the output pin's offset and ends 6 above
                            // the input pin's, but at a dummy it ends at the centre. Its middle is
                            // probed: from (100, 50) to (130, 90) that is (115, 70), and any grey
                            // pixel in 114..116 by 69..71 will do.
                            const float fromX = x + out->xOffset, fromY = y + out->yOffset + 6;
                            const float toX = graph->x + to.x + (to.isDummy() ? 0 : target->xOffset);
                            const float toY = graph->y + to.y + (to.isDummy() ? 0 : target->yOffset - 6);
                            probes.push_back({node->name + " connection to " + to.name,
                                              int(std::lround((fromX + toX) / 2)), int(std::lround((fromY + toY) / 2)),
                                              grey, true});
                        }
                    }
                }
            }
        }
    }
    probes.push_back({"background", 495, 495, qRgb(0, 0, 0), false});

    QImage image;
    std::vector<std::string> misses;
    // Drawing may lag behind the layout, so the window is grabbed again until every probe matches.
    // The misses are cleared each round, so the report describes the last grab only.
    const bool all = QxTest::processEventsUntil(
        [&] {
            image = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
            misses.clear();
            for (const Probe& probe : probes)
                if (!matches(image, probe))
                    misses.push_back(probe.what + " at " + std::to_string(probe.x) + "," + std::to_string(probe.y));
            return misses.empty();
        },
        QxTest::kScreenWait);
    std::string report;
    for (const std::string& miss : misses)
        report += "\n  " + miss;
    EXPECT_TRUE(all) << "missing:" << report;
    // Guards against passing with hardly anything probed. The full graph gives 10 body, 5 input
    // pin, 4 output pin and 5 connection probes and the background, 25 in all.
    EXPECT_GT(probes.size(), 15u);
}

} // namespace
