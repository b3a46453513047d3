/*
 * Passes each touch update through a fixed chain: finger state, tracked points, displacement, then
 * the moved, held and stalled checks, and finally decideUpdate(), which turns those flags into
 * trigger, wait or cancel. The displacement is stored before the decision, so a triggered pan
 * already carries the current step. The flags live in the gesture object and are cleared at touch
 * begin. The touch end only finishes a pan that has triggered and was not cancelled.
 */
#include "gestures/NPanGestureRecognizer.h"

#include "gestures/NPanGesture.h"

#include <QTouchEvent>

#include <cmath>

namespace Receiver {

namespace {

// Whole-pixel movement of a point along one axis since the last event.
double panStep(double position, double last)
{
    // Each position is truncated before subtracting, so 10.9 to 11.1 is a step of 1 while 10.1 to
    // 10.9 is a step of 0.
    return std::trunc(position) - std::trunc(last);
}

bool panSameWay(double first, double second)
{
    // A zero on either side gives false: a finger that rests along an axis does not agree with one
    // that moves along it.
    return (first < 0 && second < 0) || (first > 0 && second > 0);
}

} // namespace

NPanGestureRecognizer::NPanGestureRecognizer(int fingerCount) : GestureRecognizer(fingerCount) {}

QGesture* NPanGestureRecognizer::create(QObject* target)
{
    resetMoveThreshold();
    auto* gesture = new NPanGesture(target);
    gesture->setProperty("displacement", QPointF(0, 0));
    return gesture;
}

void NPanGestureRecognizer::reset(QGesture* state)
{
    // Qt may hand the recognizer a sequence's touch end again once the pan
    // has finished: a pan still marked as triggered would finish once more,
    // as a new pan of the last step. The other flags are cleared at the next
    // touch begin.
    if (auto* gesture = dynamic_cast<GestureBase*>(state))
        gesture->triggered = false;
    recycle(state, false);
}

QGestureRecognizer::Result NPanGestureRecognizer::onTouchBegin(GestureBase* base, QTouchEvent* event)
{
    auto* gesture = dynamic_cast<NPanGesture*>(base);
    if (!gesture)
        return Ignore;
    GestureRecognizer::onTouchBegin(gesture, event);
    updateDisplacement(gesture, event);
    gesture->moved = false;
    gesture->held = false;
    gesture->stalled = false;
    return MayBeGesture;
}

QGestureRecognizer::Result NPanGestureRecognizer::onTouchUpdate(GestureBase* base, QTouchEvent* event)
{
    auto* gesture = dynamic_cast<NPanGesture*>(base);
    if (!gesture)
        return Ignore;
    const QPointF p = trackedPoint(event);
    updateFingerState(gesture, event);
    // An update that leaves the tracked point in place stops here, after the finger state is
    // refreshed. The time checks below therefore run only when the hand has moved.
    if (samePoint(gesture->currentPoint, p) || gesture->cancelled)
        return Ignore;
    updatePoints(gesture, p);
    updateDisplacement(gesture, event);
    // Must come before checkStalled(), which reads moved.
    checkMoved(gesture, event);
    checkHeld(gesture);
    checkStalled(gesture);
    const Result result = decideUpdate(gesture, event);
    // The hot spot follows the hand only on updates that trigger.
    if (result == TriggerGesture)
        setHotSpotIfExact(gesture, p);
    return result;
}

QGestureRecognizer::Result NPanGestureRecognizer::onTouchEnd(GestureBase* gesture, QTouchEvent*)
{
    return !gesture->cancelled && gesture->triggered ? FinishGesture : CancelGesture;
}

void NPanGestureRecognizer::checkHeld(NPanGesture* gesture)
{
    // Latches: once 50 ms have passed, the clock is not asked again in this sequence.
    if (!gesture->held)
        gesture->held = elapsedMs() >= 50;
}

void NPanGestureRecognizer::checkMoved(NPanGesture* gesture, QTouchEvent*)
{
    // Latches too, so a pan that returns to its start point goes on being a pan.
    if (!gesture->moved)
        gesture->moved = wholeDistance(gesture->startPoint, gesture->currentPoint) > moveThreshold();
}

void NPanGestureRecognizer::checkStalled(NPanGesture* gesture)
{
    // Once the hand has moved, stalled keeps its value. A pan that moved at 120 ms is thus not
    // cancelled by an update at 900 ms.
    if (!gesture->moved)
        gesture->stalled = elapsedMs() >= 400;
}

QGestureRecognizer::Result NPanGestureRecognizer::decideUpdate(NPanGesture* gesture, QTouchEvent* event)
{
    // Setting cancelled makes the refusal last: onTouchUpdate() ignores later updates and
    // onTouchEnd() cannot finish.
    if (gesture->stalled || gesture->tooManyFingers || gesture->cancelled) {
        gesture->cancelled = true;
        return CancelGesture;
    }
    // An update that fails one of these tests only waits; triggered keeps its value, so a pan
    // already under way can still finish at the lift.
    if (gesture->exactFingerCount && gesture->held && gesture->moved && fingersMoveTogether(event)) {
        gesture->triggered = true;
        return TriggerGesture;
    }
    return MayBeGesture;
}

bool NPanGestureRecognizer::fingersMoveTogether(const QTouchEvent* event)
{
    const int active = countActiveTouchPoints(event);
    // A single finger has no other to disagree with.
    if (active <= 1)
        return true;
    const QList<QEventPoint>& points = event->points();
    const QEventPoint& first = points.first();
    const auto moving = [](const QEventPoint& point) {
        return !samePoint(point.globalLastPosition(), point.globalPosition());
    };
    // Compares the other fingers with the first one. The second bound keeps the index inside the
    // event's list whatever the active count is.
    for (int i = 1; i < active && i < points.size(); ++i) {
        const QEventPoint& other = points.at(i);
        // One resting finger is enough to refuse the update.
        if (!moving(first) || !moving(other))
            return false;
        const double fx = panStep(first.globalPosition().x(), first.globalLastPosition().x());
        const double fy = panStep(first.globalPosition().y(), first.globalLastPosition().y());
        const double ox = panStep(other.globalPosition().x(), other.globalLastPosition().x());
        const double oy = panStep(other.globalPosition().y(), other.globalLastPosition().y());
        // An axis along which the first finger rests counts as agreeing, and one agreeing axis
        // suffices. Steps (5, 0) and (-3, 2) pass through y; steps (5, 1) and (-3, -2) agree on
        // neither axis and fail.
        const bool alongX = fx == 0 || panSameWay(fx, ox);
        const bool alongY = fy == 0 || panSameWay(fy, oy);
        if (!alongX && !alongY)
            return false;
    }
    return true;
}

void NPanGestureRecognizer::updateDisplacement(GestureBase* gesture, const QTouchEvent* event)
{
    QPointF d = gesture->currentPoint - gesture->lastPoint;
    const QList<QEventPoint>& points = event->points();
    // With two fingers down, each axis is tested by itself. For a movement of (3, 4) and finger
    // steps (6, 4) and (-2, 4), x is opposed and y is shared, so the result is (0, 4).
    if (countActiveTouchPoints(event) >= 2 && points.size() >= 2) {
        const QEventPoint& first = points.at(0);
        const QEventPoint& second = points.at(1);
        const double fx = panStep(first.globalPosition().x(), first.globalLastPosition().x());
        const double fy = panStep(first.globalPosition().y(), first.globalLastPosition().y());
        const double sx = panStep(second.globalPosition().x(), second.globalLastPosition().x());
        const double sy = panStep(second.globalPosition().y(), second.globalLastPosition().y());
        // Fingers that spread or close along an axis move the hand not at all along it.
        if (fx != 0 && !panSameWay(fx, sx))
            d.setX(0);
        if (fy != 0 && !panSameWay(fy, sy))
            d.setY(0);
    }
    gesture->setProperty("displacement", d);
}

} // namespace Receiver
