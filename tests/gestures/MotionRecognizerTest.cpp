// The pan, swipe, drag and pinch recognizers through Qt's gesture manager:
// each row plays a touch script with the stepped clock and gives what the
// recognizer answered per touch event (I M T F C), the gesture events the
// widget got (S U F C), the finished hot spots and the fields that matter.
#include "GestureTestHarness.h"

#include "gestures/NDragGestureRecognizer.h"
#include "gestures/NPanGestureRecognizer.h"
#include "gestures/NSwipeGestureRecognizer.h"
#include "gestures/PinchGestureRecognizer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace QxGestureTest;
using Receiver::NSwipeGestureRecognizer;

// The rows call these factories from lambdas, so a recognizer is made when its lambda runs, not
// while the table is being built.
QGestureRecognizer* pan(int fingers)
{
    return new Receiver::NPanGestureRecognizer(fingers);
}
QGestureRecognizer* swipe(int fingers, int direction)
{
    return new NSwipeGestureRecognizer(fingers, direction);
}
QGestureRecognizer* drag(int fingers)
{
    return new Receiver::NDragGestureRecognizer(fingers);
}
QGestureRecognizer* pinch()
{
    return new Receiver::PinchGestureRecognizer();
}

// The displacement each delivered gesture event carried.
std::function<void(const GestureHarness&)> displacements(std::vector<QPointF> expected)
{
    // The list is captured by copy because the argument is gone by the time the row is played.
    return [expected](const GestureHarness& harness) {
        std::vector<QPointF> carried;
        for (const Delivered& d : harness.delivered())
            carried.push_back(d.displacement);
        // The comparison of two QPointF allows for rounding, so exact decimals are not needed
        // here.
        EXPECT_EQ(expected, carried);
    };
}

// The first string has one letter per touch event, the second one per gesture event. In "MTF" the
// press answers M, the move T and the lift F; the widget then gets S for the trigger and F for the
// finish. A row that cancels before it triggered delivers nothing, hence the empty string. A 9 px
// move counts from 50 ms on: at 49 ms the answer is still M. The displacement runs from the
// previous position, not from the touch down, so the move from 109 to 110 at 60 ms carries 1 and
// not 10, and the finish repeats the last value.
TEST(MotionRecognizerTest, PansTriggerOnceHeldAndMovedTogether)
{
    // With two fingers the displacement is the mean of both: 10 and 10 give 10, while -10 and +10
    // give 0 and still trigger. The diagonal spread moves each finger by (7, 7) or its opposite,
    // about 9.9 px, so it is refused for its direction and not for being short. The hot spot is
    // that of the first finger. A small move of 3 px at 400 ms cancels, yet 9 px at 450 ms
    // triggers, so the distance has to be judged before the stall. An update in which one finger
    // rests answers I, even at 500 ms.
    playRows({
        {"9 px after 50 ms",
         [] { return pan(1); },
         {{0, {press(0, 100, 100)}}, {50, {move(0, 109, 100)}}, {100, {lift(0, 109, 100)}}},
         "MTF",
         "SF",
         {QPoint(109, 100)},
         displacements({QPointF(9, 0), QPointF(9, 0)})},
        {"9 px within 49 ms, then a move at 60 ms",
         [] { return pan(1); },
         {{0, {press(0, 100, 100)}},
          {49, {move(0, 109, 100)}},
          {60, {move(0, 110, 100)}},
          {100, {lift(0, 110, 100)}}},
         "MMTF",
         "SF",
         {QPoint(110, 100)},
         displacements({QPointF(1, 0), QPointF(1, 0)})},
        {"resting 400 ms is a press",
         [] { return pan(1); },
         {{0, {press(0, 100, 100)}}, {400, {move(0, 103, 100)}}, {450, {lift(0, 103, 100)}}},
         "MCC",
         "",
         {}},
        {"9 px first seen at 450 ms is movement, not a stall",
         [] { return pan(1); },
         {{0, {press(0, 100, 100)}}, {450, {move(0, 109, 100)}}, {500, {lift(0, 109, 100)}}},
         "MTF",
         "SF",
         {QPoint(109, 100)},
         displacements({QPointF(9, 0), QPointF(9, 0)})},
        {"an unchanged point is ignored whatever the time",
         [] { return pan(2); },
         {{0, {press(0, 100, 100), press(1, 200, 100)}},
          {500, {rest(0), move(1, 205, 100)}},
          {550, {lift(0, 100, 100), lift(1, 205, 100)}}},
         "MIC",
         "",
         {}},
        {"a horizontal spread moves together without displacement",
         [] { return pan(2); },
         {{0, {press(0, 100, 100), press(1, 200, 100)}},
          {60, {move(0, 90, 100), move(1, 210, 100)}},
          {100, {lift(0, 90, 100), lift(1, 210, 100)}}},
         "MTF",
         "SF",
         {QPoint(90, 100)},
         displacements({QPointF(0, 0), QPointF(0, 0)})},
        {"a diagonal spread does not move together",
         [] { return pan(2); },
         {{0, {press(0, 100, 100), press(1, 200, 100)}},
          {60, {move(0, 93, 93), move(1, 207, 107)}},
          {100, {lift(0, 93, 93), lift(1, 207, 107)}}},
         "MMC",
         "",
         {}},
        {"two fingers moving right",
         [] { return pan(2); },
         {{0, {press(0, 100, 100), press(1, 200, 100)}},
          {60, {move(0, 110, 100), move(1, 210, 100)}},
          {100, {lift(0, 110, 100), lift(1, 210, 100)}}},
         "MTF",
         "SF",
         {QPoint(110, 100)},
         displacements({QPointF(10, 0), QPointF(10, 0)})},
        {"a third finger",
         [] { return pan(2); },
         {{0, {press(0, 100, 100), press(1, 200, 100)}},
          {60, {move(0, 110, 100), move(1, 210, 100), press(2, 300, 100)}},
          {100, {lift(0, 110, 100), lift(1, 210, 100), lift(2, 300, 100)}}},
         "MCC",
         "",
         {}},
    });
}

// The limits are tested from both sides: more than 80 px of travel, at most 50 px of drift and a
// lift no later than 300 ms. Too much drift or a step the wrong way cancels at that move, and
// coming back does not revive the swipe. Too little travel or a late lift shows only at the end,
// so those rows read "MMC" and not "MCC".
TEST(MotionRecognizerTest, SwipesFinishWhenFarStraightAndQuick)
{
    const int left = NSwipeGestureRecognizer::Left;
    // Takes a stroke to the left or to the right; a vertical one is cancelled at its first move.
    const int either = NSwipeGestureRecognizer::Horizontal;
    // Each finger has to travel far enough by itself. In the last row 81 px and 80 px would
    // average 80.5 px, which is over the limit, and the swipe is still refused. A swipe goes from
    // M straight to F, and the widget gets both the start and the finish at the lift.
    playRows({
        {"81 px left, 50 px drift, lifted at 300 ms",
         [=] { return swipe(1, left); },
         {{0, {press(0, 300, 100)}}, {100, {move(0, 219, 150)}}, {300, {lift(0, 219, 150)}}},
         "MMF",
         "SF",
         {QPoint(219, 150)}},
        {"51 px drift",
         [=] { return swipe(1, left); },
         {{0, {press(0, 300, 100)}}, {100, {move(0, 219, 151)}}, {300, {lift(0, 219, 151)}}},
         "MCC",
         "",
         {}},
        {"80 px",
         [=] { return swipe(1, left); },
         {{0, {press(0, 300, 100)}}, {100, {move(0, 220, 100)}}, {300, {lift(0, 220, 100)}}},
         "MMC",
         "",
         {}},
        {"lifted at 301 ms",
         [=] { return swipe(1, left); },
         {{0, {press(0, 300, 100)}}, {100, {move(0, 219, 150)}}, {301, {lift(0, 219, 150)}}},
         "MMC",
         "",
         {}},
        {"a pixel to the right first",
         [=] { return swipe(1, left); },
         {{0, {press(0, 300, 100)}},
          {20, {move(0, 301, 100)}},
          {100, {move(0, 219, 100)}},
          {200, {lift(0, 219, 100)}}},
         "MCCC",
         "",
         {}},
        {"either way: to the right",
         [=] { return swipe(1, either); },
         {{0, {press(0, 100, 100)}}, {100, {move(0, 181, 100)}}, {200, {lift(0, 181, 100)}}},
         "MMF",
         "SF",
         {QPoint(181, 100)}},
        {"either way: to the left",
         [=] { return swipe(1, either); },
         {{0, {press(0, 300, 100)}}, {100, {move(0, 219, 100)}}, {200, {lift(0, 219, 100)}}},
         "MMF",
         "SF",
         {QPoint(219, 100)}},
        {"either way: down",
         [=] { return swipe(1, either); },
         {{0, {press(0, 100, 100)}}, {100, {move(0, 100, 181)}}, {200, {lift(0, 100, 181)}}},
         "MCC",
         "",
         {}},
        {"two fingers, both 81 px up",
         [] { return swipe(2, NSwipeGestureRecognizer::Up); },
         {{0, {press(0, 100, 300), press(1, 200, 300)}},
          {100, {move(0, 100, 219), move(1, 200, 219)}},
          {200, {lift(0, 100, 219), lift(1, 200, 219)}}},
         "MMF",
         "SF",
         {QPoint(100, 219)}},
        {"two fingers, one only 80 px",
         [] { return swipe(2, NSwipeGestureRecognizer::Up); },
         {{0, {press(0, 100, 300), press(1, 200, 300)}},
          {100, {move(0, 100, 219), move(1, 200, 220)}},
          {200, {lift(0, 100, 219), lift(1, 200, 220)}}},
         "MMC",
         "",
         {}},
    });
}

// The reverse of a pan: movement counts only after the finger has rested. The 1 px move at 401 ms
// leaves the answer at M, and the next 9 px trigger. The same distance at 300 ms comes too early
// and cancels. A finger that rested but never moved on is cancelled at the lift.
TEST(MotionRecognizerTest, DragsTriggerOnlyAfterRestingFirst)
{
    // The first displacement is 110 - 101 = 9, from the last position and not from the press at
    // 100. The second T reaches the widget as an update (U), and the finish repeats its 10 px.
    playRows({
        {"rest 401 ms, then 9 px and 10 px more",
         [] { return drag(1); },
         {{0, {press(0, 100, 100)}},
          {401, {move(0, 101, 100)}},
          {450, {move(0, 110, 100)}},
          {480, {move(0, 120, 100)}},
          {500, {lift(0, 120, 100)}}},
         "MMTTF",
         "SUF",
         {QPoint(120, 100)},
         displacements({QPointF(9, 0), QPointF(10, 0), QPointF(10, 0)})},
        {"9 px at 300 ms",
         [] { return drag(1); },
         {{0, {press(0, 100, 100)}},
          {100, {move(0, 101, 100)}},
          {300, {move(0, 110, 100)}},
          {350, {lift(0, 110, 100)}}},
         "MMCC",
         "",
         {}},
        {"rested but never moved",
         [] { return drag(1); },
         {{0, {press(0, 100, 100)}}, {401, {move(0, 101, 100)}}, {500, {lift(0, 101, 100)}}},
         "MMC",
         "",
         {}},
    });
}

TEST(MotionRecognizerTest, PinchesTriggerOnSpreadAndScaleAgainstTheTouchDownDistance)
{
    playRows({
        {"100 to 151 px within 399 ms, then 161 px, then an unchanged distance",
         [] { return pinch(); },
         {{0, {press(0, 100, 200), press(1, 200, 200)}},
          {399, {move(0, 49, 200), rest(1)}},
          {420, {move(0, 39, 200), rest(1)}},
          {440, {move(0, 44, 200), move(1, 205, 200)}},
          {460, {lift(0, 44, 200), lift(1, 205, 200)}}},
         "MMTIF",
         "SF",
         {QPoint(44, 200)},
         [](const GestureHarness& harness) {
             // An assertion and not an expectation, because the lines below index the first event.
             ASSERT_EQ(2u, harness.delivered().size());
             // 161 / 100 = 1.61: the scale is taken against the touch down distance. Against the
             // previous distance it would be 161 / 151, about 1.07.
             EXPECT_DOUBLE_EQ(1.61, harness.delivered()[0].scaleFactor);
             // The finger positions at the trigger, not at the lift: x is 39 for the first finger
             // and 200 for the one at rest. Gesture events carry global coordinates, so both
             // points are mapped before the centre is taken, and the centre may fall on half a
             // pixel.
             const QPointF left = harness.global(QPoint(39, 200));
             const QPointF right = harness.global(QPoint(200, 200));
             EXPECT_EQ((left + right) / 2.0, harness.delivered()[0].centerPoint);
         }},
        {"spread at 400 ms",
         [] { return pinch(); },
         {{0, {press(0, 100, 200), press(1, 200, 200)}},
          {400, {move(0, 49, 200), rest(1)}},
          {450, {lift(0, 49, 200), lift(1, 200, 200)}}},
         "MCC",
         "",
         {}},
        {"spread, then lifted before any change",
         [] { return pinch(); },
         {{0, {press(0, 100, 200), press(1, 200, 200)}},
          {399, {move(0, 49, 200), rest(1)}},
          {450, {lift(0, 49, 200), lift(1, 200, 200)}}},
         "MMC",
         "",
         {}},
        {"fingers that came down on one spot",
         [] { return pinch(); },
         {{0, {press(0, 150, 200), press(1, 150, 200)}},
          {100, {move(0, 100, 200), move(1, 200, 200)}},
          {150, {move(0, 90, 200), rest(1)}},
          {200, {lift(0, 90, 200), lift(1, 200, 200)}}},
         "MMMC",
         "",
         {},
         [](const GestureHarness& harness) {
             // The touch down distance is 0 here, and dividing by it would give infinity or NaN.
             // No gesture event is delivered in this row, so the value is checked after each step
             // of the script instead.
             for (const Step& step : harness.steps())
                 EXPECT_TRUE(std::isfinite(step.scaleFactor));
         }},
    });
}

} // namespace
