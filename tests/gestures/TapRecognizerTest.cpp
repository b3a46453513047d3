// The tap, press (tap and hold) and coarse tap recognizers through Qt's
// gesture manager: each row plays a touch script with the stepped clock and
// gives what the recognizer answered per touch event (I M T F C), the gesture
// events the widget got (S U F C) and the fields that matter.
#include "GestureTestHarness.h"

#include "gestures/NCoarseTapGestureRecognizer.h"
#include "gestures/NTapAndHoldGestureRecognizer.h"
#include "gestures/NTapGestureRecognizer.h"

#include <gtest/gtest.h>

namespace {

using namespace QxGestureTest;
using Receiver::NCoarseTapGestureRecognizer;
using Receiver::NTapAndHoldGestureRecognizer;
using Receiver::NTapGestureRecognizer;

Touch tapPress(int id, int x, int y) { return {id, 'p', QPoint(x, y)}; }
Touch tapMove(int id, int x, int y) { return {id, 'm', QPoint(x, y)}; }
Touch tapRest(int id) { return {id, 's', QPoint()}; }
Touch tapLift(int id, int x, int y) { return {id, 'r', QPoint(x, y)}; }

struct TapRow
{
    const char* name;
    std::function<QGestureRecognizer*()> make;
    Script script;
    const char* results;
    const char* delivered;
    // Widget pixels the finished gestures' hot spots stand on, in order.
    std::vector<QPoint> hotSpots;
};

QGestureRecognizer* tap(int fingers) { return new NTapGestureRecognizer(fingers); }
QGestureRecognizer* hold(int fingers) { return new NTapAndHoldGestureRecognizer(fingers); }

void playRows(const std::vector<TapRow>& rows)
{
    for (const TapRow& row : rows) {
        SCOPED_TRACE(row.name);
        GestureHarness harness(row.make);
        ASSERT_TRUE(harness.exposed());
        harness.play(row.script);
        EXPECT_EQ(row.results, resultLetters(harness.steps()));
        EXPECT_EQ(row.delivered, harness.deliveredStates());
        std::vector<QPointF> expected, finished;
        for (QPoint at : row.hotSpots)
            expected.push_back(harness.global(at));
        for (const Delivered& d : harness.delivered())
            if (d.state == Qt::GestureFinished)
                finished.push_back(d.hotSpot);
        EXPECT_EQ(expected, finished);
    }
}

TEST(TapRecognizerTest, TapsFinishOnlyWhenQuickStillAndWithTheirFingerCount)
{
    playRows({
        {"lifted at 400 ms", [] { return tap(1); },
         {{0, {tapPress(0, 100, 100)}}, {400, {tapLift(0, 100, 100)}}}, "MF", "SF", {QPoint(100, 100)}},
        {"lifted at 401 ms", [] { return tap(1); },
         {{0, {tapPress(0, 100, 100)}}, {401, {tapLift(0, 100, 100)}}}, "MC", "", {}},
        {"moved 8 px", [] { return tap(1); },
         {{0, {tapPress(0, 100, 100)}}, {100, {tapMove(0, 108, 100)}}, {200, {tapLift(0, 108, 100)}}}, "MMF", "SF",
         {QPoint(108, 100)}},
        {"moved 8.49 px", [] { return tap(1); },
         {{0, {tapPress(0, 100, 100)}}, {100, {tapMove(0, 106, 106)}}, {200, {tapLift(0, 106, 106)}}}, "MCC", "",
         {}},
        {"a third finger comes and goes", [] { return tap(2); },
         {{0, {tapPress(0, 100, 100), tapPress(1, 200, 100)}},
          {50, {tapRest(0), tapRest(1), tapPress(2, 300, 100)}},
          {100, {tapRest(0), tapRest(1), tapLift(2, 300, 100)}},
          {150, {tapLift(0, 100, 100), tapLift(1, 200, 100)}}},
         "MCCC", "", {}},
        {"the second finger in a later update", [] { return tap(2); },
         {{0, {tapPress(0, 100, 100)}},
          {50, {tapRest(0), tapPress(1, 200, 100)}},
          {100, {tapLift(0, 100, 100), tapLift(1, 200, 100)}}},
         "MMF", "SF", {QPoint(100, 100)}},
        {"the tracked finger is lost", [] { return tap(2); },
         {{0, {tapPress(0, 100, 100), tapPress(1, 200, 100)}},
          {50, {tapLift(0, 100, 100), tapRest(1), tapPress(2, 150, 100)}},
          {100, {tapRest(1), tapMove(2, 151, 100)}},
          {150, {tapLift(1, 200, 100), tapLift(2, 151, 100)}}},
         "MMMF", "SF", {QPoint(151, 100)}},
    });
}

TEST(TapRecognizerTest, PressesFinishAtTheLiftOnlyWhenAnUpdateSawTheHold)
{
    playRows({
        {"update at 400 ms", [] { return hold(1); },
         {{0, {tapPress(0, 100, 100)}}, {400, {tapMove(0, 101, 100)}}, {450, {tapLift(0, 101, 100)}}}, "MMF", "SF",
         {QPoint(101, 100)}},
        {"update at 399 ms", [] { return hold(1); },
         {{0, {tapPress(0, 100, 100)}}, {399, {tapMove(0, 101, 100)}}, {450, {tapLift(0, 101, 100)}}}, "MMC", "",
         {}},
        {"no update", [] { return hold(1); },
         {{0, {tapPress(0, 100, 100)}}, {450, {tapLift(0, 100, 100)}}}, "MC", "", {}},
        {"two fingers held", [] { return hold(2); },
         {{0, {tapPress(0, 100, 100), tapPress(1, 200, 100)}},
          {420, {tapMove(0, 101, 100), tapRest(1)}},
          {450, {tapLift(0, 101, 100), tapLift(1, 200, 100)}}},
         "MMF", "SF", {QPoint(101, 100)}},
    });
}

TEST(TapRecognizerTest, CoarseTapsSnapToTheAnchorWhileItIsNearAndYoung)
{
    playRows({
        {"20 px apart within 300 ms, then 600 ms after the first", [] { return new NCoarseTapGestureRecognizer(); },
         {{0, {tapPress(0, 100, 100)}},
          {50, {tapLift(0, 100, 100)}},
          {300, {tapPress(0, 120, 100)}},
          {350, {tapLift(0, 120, 100)}},
          {600, {tapPress(0, 120, 100)}},
          {650, {tapLift(0, 120, 100)}}},
         "MFMFMF", "SFSFSF", {QPoint(100, 100), QPoint(100, 100), QPoint(120, 100)}},
        {"30 px apart", [] { return new NCoarseTapGestureRecognizer(); },
         {{0, {tapPress(0, 100, 100)}},
          {50, {tapLift(0, 100, 100)}},
          {100, {tapPress(0, 130, 100)}},
          {150, {tapLift(0, 130, 100)}}},
         "MFMF", "SFSF", {QPoint(100, 100), QPoint(130, 100)}},
    });
}

} // namespace
