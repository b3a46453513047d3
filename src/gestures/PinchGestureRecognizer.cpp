/*
 * Follows the distance between the first two touch points through two phases. Phase 1 fixes the
 * touch-down distance and lets decideWaiting() look for a large enough change; phase 2 lets
 * decidePinching() trigger, after which onTouchUpdate() publishes the scale and the centre as
 * properties. The measuring must come before the decisions, which read the stored distances. A
 * lift finishes only a pinch that has triggered.
 */
#include "gestures/PinchGestureRecognizer.h"

#include "gestures/NPinchGesture.h"

#include <QTouchEvent>

#include <cmath>

namespace Receiver {

namespace {

// Below this touch-down distance no scale can be formed.
constexpr double kMinimumStartDistance = 1.0;

} // namespace

PinchGestureRecognizer::PinchGestureRecognizer() : GestureRecognizer(2) {}

QGesture* PinchGestureRecognizer::create(QObject* target)
{
    resetMoveThreshold();
    return new NPinchGesture(target);
}

void PinchGestureRecognizer::reset(QGesture* state)
{
    if (auto* gesture = dynamic_cast<GestureBase*>(state))
        gesture->resetState();
    restartElapsed();
    QGestureRecognizer::reset(state);
}

QGestureRecognizer::Result PinchGestureRecognizer::onTouchUpdate(GestureBase* base, QTouchEvent* event)
{
    auto* gesture = dynamic_cast<NPinchGesture*>(base);
    if (!gesture)
        return Ignore;
    const QList<QEventPoint>& points = event->points();
    updateFingerState(gesture, event);
    measureCurrentDistance(gesture, event);
    Result result = CancelGesture;
    if (gesture->phase == 1) {
        // Taken from the press positions, so it does not depend on how far the fingers have moved
        // by now. Phase 2 leaves it alone, which keeps the scale's reference fixed.
        if (gesture->exactFingerCount && points.size() >= 2)
            gesture->startDistance =
                distance(points.at(0).globalPressPosition(), points.at(1).globalPressPosition());
        gesture->timedOut = elapsedMs() >= 400;
        result = decideWaiting(gesture);
    } else {
        measurePreviousDistance(gesture, event);
        result = decidePinching(gesture);
    }
    if (result == TriggerGesture) {
        // The division is guarded by decidePinching(), which triggers only with a start distance
        // of at least 1. From 200 pixels, 300 gives 1.5 and 100 gives 0.5.
        gesture->scaleFactor = gesture->currentDistance / gesture->startDistance;
        if (points.size() >= 2) {
            // The old centre must be saved before the next line replaces it. Fingers at (100, 200)
            // and (300, 400) give a centre of (200, 300).
            gesture->lastCenterPoint = gesture->centerPoint;
            gesture->centerPoint = (points.at(0).globalPosition() + points.at(1).globalPosition()) / 2.0;
        }
        // The responses read the scale and the centre as the gesture's
        // properties, as they read a pan's displacement.
        gesture->setProperty("scaleFactor", gesture->scaleFactor);
        gesture->setProperty("centerPoint", gesture->centerPoint);
        const QPointF p = trackedPoint(event);
        gesture->lastPoint = gesture->currentPoint;
        gesture->currentPoint = p;
        setHotSpotIfExact(gesture, p);
    }
    // An unchanged distance overrides any decision above, including a cancel. The cancelled flag
    // stays set, though, so a later update decides on the cancel again.
    if (gesture->previousDistance == gesture->currentDistance)
        result = Ignore;
    return result;
}

QGestureRecognizer::Result PinchGestureRecognizer::onTouchEnd(GestureBase* base, QTouchEvent* event)
{
    auto* gesture = dynamic_cast<NPinchGesture*>(base);
    // A gesture that Qt holds in no active state has nothing to finish.
    if (!gesture || gesture->state() == Qt::NoGesture)
        return CancelGesture;
    updateFingerState(gesture, event);
    return decideEnd(gesture);
}

QGestureRecognizer::Result PinchGestureRecognizer::decideWaiting(NPinchGesture* gesture)
{
    // The time limit applies to this phase only; a pinch that has reached phase 2 may last as long
    // as the fingers stay down.
    if (gesture->timedOut || gesture->tooManyFingers || gesture->cancelled) {
        gesture->cancelled = true;
        return CancelGesture;
    }
    if (gesture->exactFingerCount) {
        // Spreading and closing both count. From 200 pixels, 251 or 149 starts the pinch, while
        // 250 or 150 does not.
        gesture->distanceChanged = std::fabs(gesture->startDistance - gesture->currentDistance) > 50.0;
        // The update that notices the change still returns MayBeGesture; triggering can begin with
        // the next one.
        if (gesture->distanceChanged)
            gesture->phase = 2;
    }
    return MayBeGesture;
}

QGestureRecognizer::Result PinchGestureRecognizer::decidePinching(NPinchGesture* gesture)
{
    if (gesture->tooManyFingers || gesture->cancelled) {
        gesture->cancelled = true;
        return CancelGesture;
    }
    // A start distance that is too small leaves the gesture waiting instead of dividing by nearly
    // zero.
    if (gesture->exactFingerCount && gesture->startDistance >= kMinimumStartDistance) {
        gesture->triggered = true;
        return TriggerGesture;
    }
    return MayBeGesture;
}

QGestureRecognizer::Result PinchGestureRecognizer::decideEnd(NPinchGesture* gesture)
{
    // Without triggered, two fingers that merely rested and lifted would finish as a pinch.
    if (gesture->fingerCountReached && gesture->triggered && !gesture->tooManyFingers && !gesture->cancelled)
        return FinishGesture;
    return CancelGesture;
}

void PinchGestureRecognizer::measureCurrentDistance(NPinchGesture* gesture, QTouchEvent* event)
{
    const QList<QEventPoint>& points = event->points();
    // With fewer than two points the last measured distance is kept.
    if (points.size() >= 2)
        gesture->currentDistance = distance(points.at(0).globalPosition(), points.at(1).globalPosition());
}

void PinchGestureRecognizer::measurePreviousDistance(NPinchGesture* gesture, QTouchEvent* event)
{
    const QList<QEventPoint>& points = event->points();
    // Uses the last positions carried by the same event, so both distances compare the same pair
    // of points.
    if (points.size() >= 2)
        gesture->previousDistance =
            distance(points.at(0).globalLastPosition(), points.at(1).globalLastPosition());
}

} // namespace Receiver
