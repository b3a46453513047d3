/*
 * Judges a stroke by comparing each touch point with its own press position, without keeping a
 * path. Updates refresh the direction, distance and speed flags and cancel as soon as a rule is
 * broken. The touch end repeats only the time and finger checks, so it relies on the direction and
 * distance found by the last update.
 */
#include "gestures/NSwipeGestureRecognizer.h"

#include "gestures/NSwipeGesture.h"

#include <QTouchEvent>

#include <cmath>

namespace Receiver {

NSwipeGestureRecognizer::NSwipeGestureRecognizer(int fingerCount, int direction)
    : GestureRecognizer(fingerCount), m_direction(direction)
{
}

QGesture* NSwipeGestureRecognizer::create(QObject* target)
{
    resetMoveThreshold();
    return new NSwipeGesture(target);
}

void NSwipeGestureRecognizer::reset(QGesture* state)
{
    recycle(state, true);
}

QGestureRecognizer::Result NSwipeGestureRecognizer::onTouchUpdate(GestureBase* base, QTouchEvent* event)
{
    auto* gesture = dynamic_cast<NSwipeGesture*>(base);
    if (!gesture)
        return Ignore;
    updateFingerState(gesture, event);
    checkDirection(gesture, event);
    checkDistance(gesture, event);
    checkSpeed(gesture);
    updateHotSpot(gesture, event);
    // distanceReached is left out on purpose of waiting: a stroke that is still short may go on,
    // and only the touch end demands the distance.
    if (gesture->directionKept && !gesture->tooSlow && !gesture->tooManyFingers && !gesture->cancelled)
        return MayBeGesture;
    gesture->cancelled = true;
    return CancelGesture;
}

QGestureRecognizer::Result NSwipeGestureRecognizer::onTouchEnd(GestureBase* base, QTouchEvent* event)
{
    auto* gesture = dynamic_cast<NSwipeGesture*>(base);
    if (!gesture)
        return Ignore;
    // The clock is read again because time passes after the last update: one at 280 ms was in
    // time, a lift at 310 ms is not.
    checkSpeed(gesture);
    updateFingerState(gesture, event);
    if (gesture->distanceReached && gesture->directionKept && gesture->fingerCountReached &&
        !gesture->tooSlow && !gesture->tooManyFingers && !gesture->cancelled)
        return FinishGesture;
    return CancelGesture;
}

void NSwipeGestureRecognizer::checkSpeed(NSwipeGesture* gesture)
{
    // Exactly 300 ms is still quick enough.
    gesture->tooSlow = elapsedMs() > 300;
}

void NSwipeGestureRecognizer::checkDistance(NSwipeGesture* gesture, QTouchEvent* event)
{
    // Latches, so fingers that went far enough and then slid back still count.
    if (gesture->distanceReached)
        return;
    // The finger that travelled least decides; no finger at all counts as far enough.
    bool farEnough = true;
    for (const QEventPoint& point : event->points()) {
        // The limit itself is too short. With one finger at 120 pixels and another at 80, the
        // distance is not reached.
        if (wholeDistance(point.pressPosition(), point.position()) <= 80) {
            farEnough = false;
            break;
        }
    }
    gesture->distanceReached = farEnough;
}

bool NSwipeGestureRecognizer::pointKeepsDirection(double dx, double dy) const
{
    switch (m_direction) {
    case Horizontal:
    case Right:
    case Left:
        // For Left, a movement of (-90, 50) passes and (-90, 51) fails. Horizontal accepts both
        // signs of dx, and a dx of 0 suits every code in this branch.
        if (std::fabs(dy) > 50)
            return false;
        if (m_direction == Left && dx > 0)
            return false;
        if (m_direction == Right && dx < 0)
            return false;
        return true;
    // Takes Vertical, Down, Up and any code outside the enum; without a match for Down or Up, both
    // ways along y are accepted.
    default:
        if (std::fabs(dx) > 50)
            return false;
        if (m_direction == Down && dy < 0)
            return false;
        if (m_direction == Up && dy > 0)
            return false;
        return true;
    }
}

void NSwipeGestureRecognizer::checkDirection(NSwipeGesture* gesture, QTouchEvent* event)
{
    bool kept = true;
    for (const QEventPoint& point : event->points()) {
        const QPointF d = point.position() - point.pressPosition();
        // Fractions are dropped first, so a drift of 50.9 pixels counts as 50 and is still
        // allowed.
        if (!pointKeepsDirection(std::trunc(d.x()), std::trunc(d.y()))) {
            kept = false;
            break;
        }
    }
    gesture->directionKept = kept;
}

void NSwipeGestureRecognizer::updateHotSpot(NSwipeGesture* gesture, QTouchEvent* event)
{
    gesture->setHotSpot(trackedPoint(event));
}

} // namespace Receiver
