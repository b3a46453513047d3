// The input source filter over the stepped gesture clock: which mouse input
// it swallows after touch, and the per-view scroll offset of the gesture
// controllers.
#include "support/SteppedGestureClock.h"

#include "input/GestureController.h"
#include "input/InputSourceFilter.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Receiver;

constexpr uint32_t kTouch = 0x0240;
constexpr intptr_t kUntouched = 4711;

// One step of a script: time passes, then a native message (or, with
// message 0, a Qt mouse event) meets the filter.
struct FilterStep
{
    long long advanceMs;
    uint32_t message; // 0: acceptMouseEvent
    bool answer;      // swallowed, or for a Qt mouse event: accepted
    bool touchAfter;  // the filter's state afterwards
};

struct FilterScript
{
    const char* name;
    std::vector<FilterStep> steps;
};

TEST(InputSourceFilterTest, MouseInputWithinTheDelayAfterTouchIsSwallowedAndLaterInputPasses)
{
    const std::vector<FilterScript> scripts = {
        {"a fresh filter lets a mouse message through and turns to mouse",
         {{0, WM_LBUTTONDOWN, false, false}, {0, WM_MOUSEMOVE, false, false}}},
        {"a fresh filter takes a Qt mouse event", {{0, 0, true, false}}},
        {"0.5 s after touch: swallowed",
         {{0, WM_MOUSEMOVE, false, false}, {0, kTouch, false, true}, {500, WM_LBUTTONDOWN, true, true}}},
        {"exactly the delay after touch: still swallowed",
         {{0, kTouch, false, true}, {1000, WM_MOUSEMOVE, true, true}}},
        {"1.5 s after touch: passes and turns to mouse",
         {{0, kTouch, false, true}, {1500, WM_LBUTTONUP, false, false}, {0, WM_MOUSEMOVE, false, false}}},
        {"every mouse message id is held back: first and last",
         {{0, kTouch, false, true}, {10, WM_MOUSEMOVE, true, true}, {10, WM_MOUSEHWHEEL, true, true}}},
        {"a touch message is never swallowed and renews the time",
         {{0, kTouch, false, true},
          {900, kTouch, false, true},
          {900, WM_MOUSEMOVE, true, true},
          {200, WM_MOUSEMOVE, false, false},
          {0, kTouch, false, true}}},
        {"a key message and 0x20F change nothing",
         {{0, kTouch, false, true},
          {1500, WM_KEYDOWN, false, true},
          {0, 0x020F, false, true},
          {0, 0x01FF, false, true},
          {0, WM_MOUSEMOVE, false, false}}},
        {"a Qt mouse event 0.2 s after touch is refused, one at 2 s taken",
         {{0, kTouch, false, true},
          {200, 0, false, true},
          {1800, 0, true, false},
          {0, WM_MOUSEMOVE, false, false}}},
    };
    for (const FilterScript& script : scripts) {
        SCOPED_TRACE(script.name);
        QxTest::SteppedGestureClock clock;
        const std::shared_ptr<InputSourceFilter> filter = InputSourceFilter::create(std::chrono::seconds(1));
        EXPECT_TRUE(filter->touchActive());
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            const FilterStep& step = script.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            clock.advanceMs(step.advanceMs);
            if (step.message == 0) {
                EXPECT_EQ(step.answer, filter->acceptMouseEvent());
            } else {
                MSG msg;
                msg.message = step.message;
                intptr_t result = kUntouched;
                EXPECT_EQ(step.answer, filter->winEvent(&msg, &result));
                // 0 when swallowed, else left alone.
                EXPECT_EQ(step.answer ? 0 : kUntouched, result);
            }
            EXPECT_EQ(step.touchAfter, filter->touchActive());
        }
    }
}

class OffsetController : public GestureController
{
public:
    using GestureController::GestureController;
    bool touchEvent(QEvent*, const Utilities::Pixel::Point&) override { return false; }
    bool gestureEvent(QGestureEvent*, const Utilities::Pixel::Point&) override { return false; }
    void updateVirtualMouseState(bool) override {}
};

// Each view's window scrolls its own view: the gesture controllers of one
// view all read the offset set through any of them, those of another view
// keep theirs.
TEST(GestureControllerTest, TheScrollOffsetIsKeptPerView)
{
    QWidget first, second;
    OffsetController firstStack(nullptr, &first), firstState(nullptr, &first);
    OffsetController secondStack(nullptr, &second);
    EXPECT_EQ(Utilities::Pixel::Point(0, 0), firstState.scrollOffset());

    // Through the view's interface, as the window passes it.
    static_cast<IViewGestureController&>(firstStack).scrollOffset(120, 40);
    secondStack.setScrollOffset(30, 200);
    EXPECT_EQ(Utilities::Pixel::Point(120, 40), firstStack.scrollOffset());
    EXPECT_EQ(Utilities::Pixel::Point(120, 40), firstState.scrollOffset());
    EXPECT_EQ(Utilities::Pixel::Point(30, 200), secondStack.scrollOffset());

    // A controller without a view keeps its own.
    OffsetController alone(nullptr, nullptr);
    alone.setScrollOffset(5, 6);
    EXPECT_EQ(Utilities::Pixel::Point(5, 6), alone.scrollOffset());
    EXPECT_EQ(Utilities::Pixel::Point(120, 40), firstState.scrollOffset());
}

} // namespace
