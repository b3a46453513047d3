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

QGestureRecognizer* tap(int fingers)
{
    return new NTapGestureRecognizer(fingers);
}
QGestureRecognizer* hold(int fingers)
{
    return new NTapAndHoldGestureRecognizer(fingers);
}

// The limits are inclusive: a lift at 400 ms and a move of 8 px still make a tap. The distance is
// the straight line, so 6 px both ways is the root of 72, about 8.49 px, and cancels although
// neither axis exceeds 8.
TEST(TapRecognizerTest, TapsFinishOnlyWhenQuickStillAndWithTheirFingerCount)
{
    // One finger too many cancels for the rest of the sequence, even after it has left again,
    // while a finger that arrives late is simply waited for. When the first finger lifts as
    // another lands, the count stays at two and the tap goes on; the hot spot then follows the new
    // finger, here to (151, 100).
    playRows({
        {"lifted at 400 ms",
         [] { return tap(1); },
         {{0, {press(0, 100, 100)}}, {400, {lift(0, 100, 100)}}},
         "MF",
         "SF",
         {QPoint(100, 100)}},
        {"lifted at 401 ms",
         [] { return tap(1); },
         {{0, {press(0, 100, 100)}}, {401, {lift(0, 100, 100)}}},
         "MC",
         "",
         {}},
        {"moved 8 px",
         [] { return tap(1); },
         {{0, {press(0, 100, 100)}}, {100, {move(0, 108, 100)}}, {200, {lift(0, 108, 100)}}},
         "MMF",
         "SF",
         {QPoint(108, 100)}},
        {"moved 8.49 px",
         [] { return tap(1); },
         {{0, {press(0, 100, 100)}}, {100, {move(0, 106, 106)}}, {200, {lift(0, 106, 106)}}},
         "MCC",
         "",
         {}},
        {"a third finger comes and goes",
         [] { return tap(2); },
         {{0, {press(0, 100, 100), press(1, 200, 100)}},
          {50, {rest(0), rest(1), press(2, 300, 100)}},
          {100, {rest(0), rest(1), lift(2, 300, 100)}},
          {150, {lift(0, 100, 100), lift(1, 200, 100)}}},
         "MCCC",
         "",
         {}},
        {"the second finger in a later update",
         [] { return tap(2); },
         {{0, {press(0, 100, 100)}},
          {50, {rest(0), press(1, 200, 100)}},
          {100, {lift(0, 100, 100), lift(1, 200, 100)}}},
         "MMF",
         "SF",
         {QPoint(100, 100)}},
        {"the tracked finger is lost",
         [] { return tap(2); },
         {{0, {press(0, 100, 100), press(1, 200, 100)}},
          {50, {lift(0, 100, 100), rest(1), press(2, 150, 100)}},
          {100, {rest(1), move(2, 151, 100)}},
          {150, {lift(1, 200, 100), lift(2, 151, 100)}}},
         "MMMF",
         "SF",
         {QPoint(151, 100)}},
    });
}

// The hold time is judged at touch updates and not at the lift. An update at 400 ms is enough;
// with the last one at 399 ms, or with none, a lift at 450 ms cancels although the finger was down
// long enough.
TEST(TapRecognizerTest, PressesFinishAtTheLiftOnlyWhenAnUpdateSawTheHold)
{
    playRows({
        {"update at 400 ms",
         [] { return hold(1); },
         {{0, {press(0, 100, 100)}}, {400, {move(0, 101, 100)}}, {450, {lift(0, 101, 100)}}},
         "MMF",
         "SF",
         {QPoint(101, 100)}},
        {"update at 399 ms",
         [] { return hold(1); },
         {{0, {press(0, 100, 100)}}, {399, {move(0, 101, 100)}}, {450, {lift(0, 101, 100)}}},
         "MMC",
         "",
         {}},
        {"no update",
         [] { return hold(1); },
         {{0, {press(0, 100, 100)}}, {450, {lift(0, 100, 100)}}},
         "MC",
         "",
         {}},
        {"two fingers held",
         [] { return hold(2); },
         {{0, {press(0, 100, 100), press(1, 200, 100)}},
          {420, {move(0, 101, 100), rest(1)}},
          {450, {lift(0, 101, 100), lift(1, 200, 100)}}},
         "MMF",
         "SF",
         {QPoint(101, 100)}},
    });
}

// The first tap sets the anchor, and a later tap close to it in place and time reports the
// anchor's position instead of its own. A snapped tap does not renew the anchor's age: the third
// tap comes 300 ms after the second but 600 ms after the first, and so reports its own (120, 100).
// A tap 30 px away is too far to snap. Snapped taps are still delivered in full.
TEST(TapRecognizerTest, CoarseTapsSnapToTheAnchorWhileItIsNearAndYoung)
{
    playRows({
        {"20 px apart within 300 ms, then 600 ms after the first",
         [] { return new NCoarseTapGestureRecognizer(); },
         {{0, {press(0, 100, 100)}},
          {50, {lift(0, 100, 100)}},
          {300, {press(0, 120, 100)}},
          {350, {lift(0, 120, 100)}},
          {600, {press(0, 120, 100)}},
          {650, {lift(0, 120, 100)}}},
         "MFMFMF",
         "SFSFSF",
         {QPoint(100, 100), QPoint(100, 100), QPoint(120, 100)}},
        {"30 px apart",
         [] { return new NCoarseTapGestureRecognizer(); },
         {{0, {press(0, 100, 100)}},
          {50, {lift(0, 100, 100)}},
          {100, {press(0, 130, 100)}},
          {150, {lift(0, 130, 100)}}},
         "MFMF",
         "SFSF",
         {QPoint(100, 100), QPoint(130, 100)}},
    });
}

} // namespace
