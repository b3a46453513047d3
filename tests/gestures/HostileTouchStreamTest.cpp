// Touch streams no well-behaved device sends, through every recognizer the
// factory makes: seeded random sequences with up to ten fingers, reused ids,
// missing touch ends, points never pressed, empty and far-off points. Nothing
// may crash (the tests run under the address and undefined-behaviour
// sanitizers), and the next touch begin starts as on a fresh recognizer.
#include "GestureTestHarness.h"

#include "gestures/GestureFactory.h"
#include "gestures/GestureRecognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

namespace {

using namespace QxGestureTest;
using Receiver::GestureFactory;
using Receiver::GestureRecognizer;

// With at most 16 events in a stream, a recognizer sees up to 192 random events before its clean
// touch begin.
constexpr int kStreamsPerId = 12;

// Three picks in twenty give an extreme point: a NaN, a huge finite value, or coordinates one
// beyond each end of a 32-bit int, where converting to int is undefined and the sanitizer would
// report it. The other picks stay between -50 and 900, so that ordinary movement still drives the
// recognizers into their later states.
QPointF hostilePosition(std::mt19937& rng)
{
    std::uniform_int_distribution<int> pick(0, 19);
    std::uniform_real_distribution<double> near(-50.0, 900.0);
    switch (pick(rng)) {
    case 0:
        return QPointF(std::numeric_limits<double>::quiet_NaN(), 10);
    case 1:
        return QPointF(1e300, -1e300);
    case 2:
        return QPointF(-2147483649.0, 2147483648.0);
    default:
        return QPointF(near(rng), near(rng));
    }
}

// Event type, point count, ids and point states are drawn independently, so a touch end may carry
// pressed points, an event may have no points, and one id may appear twice in it. TouchUpdate is
// listed three times to make it three draws in five, which lets sequences grow before a begin or
// an end cuts them.
QTouchEvent hostileEvent(std::mt19937& rng)
{
    static const QEvent::Type types[] = {QEvent::TouchBegin, QEvent::TouchUpdate, QEvent::TouchUpdate,
                                         QEvent::TouchUpdate, QEvent::TouchEnd};
    static const QEventPoint::State states[] = {QEventPoint::State::Pressed, QEventPoint::State::Updated,
                                                QEventPoint::State::Stationary, QEventPoint::State::Released,
                                                QEventPoint::State::Unknown};
    std::uniform_int_distribution<int> type(0, 4), count(0, 10), id(0, 12), state(0, 4);
    QList<QEventPoint> points;
    const int n = count(rng);
    for (int i = 0; i < n; ++i)
        points.append(QEventPoint(id(rng), states[state(rng)], hostilePosition(rng), hostilePosition(rng)));
    return QTouchEvent(types[type(rng)], GestureHarness::device(), Qt::NoModifier, points);
}

// The first test accepts exactly one known state, since resultLetter gives '?' for a combination
// of two. It also masks off the other bits, so the second test is needed to refuse any extra bit
// except the consume hint.
bool validResult(int result)
{
    return resultLetter(result) != '?' &&
           (result & ~(QGestureRecognizer::ResultState_Mask | QGestureRecognizer::ConsumeEventHint)) == 0;
}

// The fields a touch begin must set the same way whatever came before.
void expectSameStart(const Step& fresh, const Step& used)
{
    EXPECT_EQ(fresh.result, used.result);
    EXPECT_EQ(fresh.triggered, used.triggered);
    EXPECT_EQ(fresh.cancelled, used.cancelled);
    EXPECT_EQ(fresh.tooManyFingers, used.tooManyFingers);
    EXPECT_EQ(fresh.fingerCountReached, used.fingerCountReached);
    EXPECT_EQ(fresh.pointsStarted, used.pointsStarted);
    // Without started points the two positions are left out, so a value kept from an earlier
    // stream does not count as a difference.
    if (fresh.pointsStarted) {
        EXPECT_EQ(fresh.startPoint, used.startPoint);
        EXPECT_EQ(fresh.currentPoint, used.currentPoint);
    }
    EXPECT_EQ(fresh.displacement, used.displacement);
    EXPECT_EQ(fresh.phase, used.phase);
    EXPECT_EQ(fresh.scaleFactor, used.scaleFactor);
    EXPECT_EQ(fresh.startDistance, used.startDistance);
}

TEST(HostileTouchStreamTest, EveryRecognizerSurvivesAndTheNextTouchBeginStartsClean)
{
    QxTest::SteppedGestureClock clock;
    QWidget target;
    GestureFactory factory;
    for (int id = 0; id < GestureFactory::kGestureIdCount; ++id) {
        SCOPED_TRACE("gesture id " + std::to_string(id));
        // The seed depends only on the id, so a failing id replays the same events whatever the
        // other ids do.
        std::mt19937 rng(20261214u + unsigned(id));
        std::unique_ptr<QGestureRecognizer> used(factory.createRecognizer(id));
        std::unique_ptr<QGestureRecognizer> fresh(factory.createRecognizer(id));
        ASSERT_TRUE(used && fresh);
        // Recognizers and gestures are used directly here, without registering them with Qt, so
        // the test owns both. The gestures are declared after their recognizers and are thus
        // destroyed first.
        std::unique_ptr<QGesture> usedGesture(used->create(&target));
        std::unique_ptr<QGesture> freshGesture(fresh->create(&target));

        std::uniform_int_distribution<int> length(1, 16), step(0, 700);
        // The gesture is not reset between streams, so each one starts from whatever state the
        // last one left.
        for (int stream = 0; stream < kStreamsPerId; ++stream) {
            const int events = length(rng);
            for (int i = 0; i < events; ++i) {
                // The step may be 0, so two events can share one time, or up to 700 ms, longer
                // than the holds in the clean press and drag scripts.
                clock.advanceMs(step(rng));
                QTouchEvent event = hostileEvent(rng);
                const int result = int(used->recognize(usedGesture.get(), &target, &event));
                ASSERT_TRUE(validResult(result)) << "result " << result;
                // Qt's gesture manager resets a gesture that finished or was cancelled.
                const char letter = resultLetter(result);
                if (letter == 'F' || letter == 'C')
                    used->reset(usedGesture.get());
            }
            // A stream may stop here without a touch end.
        }

        // Anything but touch is ignored and leaves the gesture as it is.
        const Step before = snapshot(usedGesture.get());
        QEvent mouse(QEvent::MouseMove);
        EXPECT_EQ(QGestureRecognizer::Ignore, used->recognize(usedGesture.get(), &target, &mouse));
        const Step after = snapshot(usedGesture.get());
        EXPECT_EQ(before.hotSpot, after.hotSpot);
        EXPECT_EQ(before.triggered, after.triggered);
        EXPECT_EQ(before.cancelled, after.cancelled);

        // A clean touch begin with the recognizer's finger count.
        const int fingers = dynamic_cast<GestureRecognizer&>(*used).fingerCount();
        QList<QEventPoint> down;
        for (int f = 0; f < fingers; ++f)
            down.append(QEventPoint(f, QEventPoint::State::Pressed, QPointF(100 + 50 * f, 100),
                                    QPointF(300 + 50 * f, 200)));
        // Each recognizer gets its own event object, because recognize takes a modifiable event
        // and a change made by one must not reach the other. The clock does not move between the
        // two calls either.
        QTouchEvent freshBegin(QEvent::TouchBegin, GestureHarness::device(), Qt::NoModifier, down);
        QTouchEvent usedBegin(QEvent::TouchBegin, GestureHarness::device(), Qt::NoModifier, down);
        const int freshResult = int(fresh->recognize(freshGesture.get(), &target, &freshBegin));
        const int usedResult = int(used->recognize(usedGesture.get(), &target, &usedBegin));
        Step freshStart = snapshot(freshGesture.get());
        Step usedStart = snapshot(usedGesture.get());
        // snapshot does not know the recognizer's answer and leaves result at 0, so it is filled
        // in by hand before the comparison.
        freshStart.result = freshResult;
        usedStart.result = usedResult;
        expectSameStart(freshStart, usedStart);
        // The tracked id is kept by the recognizer and not by the gesture, so the snapshots cannot
        // show one left over from a random stream.
        EXPECT_EQ(dynamic_cast<GestureRecognizer&>(*fresh).trackedTouchId(),
                  dynamic_cast<GestureRecognizer&>(*used).trackedTouchId());
    }
}

// A gesture each recognizer must still recognise, played through Qt's gesture
// manager after a random stream: the touch script and the recognizer's answers.
struct CleanGesture
{
    Script script;
    // One letter for each frame of the script, in the form resultLetters gives.
    const char* results;
};

// The id is decoded by arithmetic that must follow the factory's numbering. Below 16, id / 4 is
// the kind and id % 4 + 1 the finger count, so id 13 is a drag with two fingers. From 16 to 35, id
// 33 gives 17 / 5 + 1 = 4 fingers and stroke 17 % 5 = 2, which is up.
CleanGesture cleanGestureFor(int id)
{
    // Puts all fingers in one frame with the same action and shift, 40 px apart from x = 300, so
    // that the hand moves as a whole.
    const auto hand = [](int fingers, char action, int dx, int dy) {
        std::vector<Touch> touches;
        for (int f = 0; f < fingers; ++f)
            touches.push_back({f, action, QPoint(300 + 40 * f + dx, 240 + dy)});
        return touches;
    };
    if (id < 16) {
        const int fingers = id % 4 + 1;
        switch (id / 4) {
        case 0: // tap
            return {{{0, hand(fingers, 'p', 0, 0)}, {100, hand(fingers, 'r', 0, 0)}}, "MF"};
        // The 20 px move is beyond the 8 px move threshold, so the pan triggers on its first
        // update.
        case 1: // pan
            return {{{0, hand(fingers, 'p', 0, 0)},
                     {60, hand(fingers, 'm', 20, 0)},
                     {100, hand(fingers, 'r', 20, 0)}},
                    "MTF"};
        // The hand stays within 1 px for 400 ms, so the update gives only a maybe and the lift
        // finishes the press.
        case 2: // press
            return {{{0, hand(fingers, 'p', 0, 0)},
                     {400, hand(fingers, 'm', 1, 0)},
                     {450, hand(fingers, 'r', 1, 0)}},
                    "MMF"};
        // The 1 px move at 401 ms does not trigger yet; only the move to 11 px after the hold
        // does.
        default: // drag
            return {{{0, hand(fingers, 'p', 0, 0)},
                     {401, hand(fingers, 'm', 1, 0)},
                     {450, hand(fingers, 'm', 11, 0)},
                     {500, hand(fingers, 'r', 11, 0)}},
                    "MMTF"};
        }
    }
    if (id < 36) {
        const int fingers = (id - 16) / 5 + 1;
        // The order is that of the swipe directions in the factory table. The fifth entry, for the
        // horizontal swipe, repeats the left stroke, so its rightward case is not played here.
        static const QPoint strokes[] = {QPoint(-100, 0), QPoint(100, 0), QPoint(0, -100), QPoint(0, 100),
                                         QPoint(-100, 0)};
        const QPoint d = strokes[(id - 16) % 5];
        return {{{0, hand(fingers, 'p', 0, 0)},
                 {100, hand(fingers, 'm', d.x(), d.y())},
                 {200, hand(fingers, 'r', d.x(), d.y())}},
                "MMF"};
    }
    // Only finger 0 moves. The empty point of the resting finger is never used, because the
    // harness puts in that finger's last position, 340.
    if (id == 36) // pinch: 40 px apart, spread to 100, then 110
        return {{{0, {{0, 'p', QPoint(300, 240)}, {1, 'p', QPoint(340, 240)}}},
                 {100, {{0, 'm', QPoint(240, 240)}, {1, 's', QPoint()}}},
                 {150, {{0, 'm', QPoint(230, 240)}, {1, 's', QPoint()}}},
                 {200, {{0, 'r', QPoint(230, 240)}, {1, 'r', QPoint(340, 240)}}}},
                "MMTF"};
    return {{{0, hand(1, 'p', 0, 0)}, {50, hand(1, 'r', 0, 0)}}, "MF"}; // coarse tap
}

// Random but deliverable frames: up to ten fingers, ids reused after their
// release, random jumps; every finger still down is lifted at the end.
Script randomStream(std::mt19937& rng)
{
    // Fingers come down on the widget and may wander off it.
    std::uniform_int_distribution<int> frames(1, 20), actions(1, 3), choice(0, 9), x(-20, 660), y(-20, 500),
        downX(0, 639), downY(0, 479), pause(0, 450);
    // Holds the fingers now on the widget with their last positions; it decides whether an id may
    // be pressed, or moved and lifted.
    std::map<int, QPoint> down;
    Script script;
    long long at = 0;
    const int n = frames(rng);
    for (int i = 0; i < n; ++i) {
        Frame frame{at, {}};
        // Allows one touch per finger in a frame. Without it an id could be pressed and released,
        // or released and pressed again, within the same frame.
        std::set<int> used;
        const int count = actions(rng);
        for (int a = 0; a < count; ++a) {
            const int id = choice(rng);
            if (!used.insert(id).second)
                continue;
            if (!down.count(id)) {
                const QPoint at(downX(rng), downY(rng));
                frame.touches.push_back({id, 'p', at});
                down[id] = at;
                continue;
            }
            const QPoint to(x(rng), y(rng));
            // Six draws in ten move the finger and the rest lift it. A lift uses the last
            // position, not the new point, so it adds no movement of its own.
            if (choice(rng) < 6) {
                frame.touches.push_back({id, 'm', to});
                down[id] = to;
            } else {
                frame.touches.push_back({id, 'r', down[id]});
                down.erase(id);
            }
        }
        if (!frame.touches.empty())
            script.push_back(frame);
        at += pause(rng);
    }
    Frame last{at, {}};
    for (const auto& finger : down)
        last.touches.push_back({finger.first, 'r', finger.second});
    // All fingers may already be up by now, and then there is nothing to lift and no closing
    // frame.
    if (!last.touches.empty())
        script.push_back(last);
    return script;
}

TEST(HostileTouchStreamTest, EveryRecognizerStillRecognisesThroughQtAfterRandomStreams)
{
    GestureFactory factory;
    for (int id = 0; id < GestureFactory::kGestureIdCount; ++id) {
        SCOPED_TRACE("gesture id " + std::to_string(id));
        GestureHarness harness([&] { return factory.createRecognizer(id); });
        ASSERT_TRUE(harness.exposed());
        // One generator runs through all four streams, so they differ from each other but repeat
        // on the next run.
        std::mt19937 rng(7000u + unsigned(id));
        for (int stream = 0; stream < 4; ++stream) {
            harness.play(randomStream(rng));
            // This pause separates the streams from each other and the last one from the clean
            // gesture, whose frame times count from the clock's reading when play starts.
            harness.clock().advanceMs(1000);
        }
        // The harness keeps every step since its creation, so this mark is needed to compare only
        // the answers to the clean script.
        const size_t before = harness.steps().size();
        const CleanGesture clean = cleanGestureFor(id);
        harness.play(clean.script);
        const std::vector<Step> cleanSteps(harness.steps().begin() + long(before), harness.steps().end());
        EXPECT_EQ(clean.results, resultLetters(cleanSteps));
    }
}

} // namespace
