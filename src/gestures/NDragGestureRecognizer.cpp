/*
 * Runs a press-hold-move sequence as a small state machine on the gesture object. A touch begin
 * enters phase 1, updates with the exact finger count go to waitForHold() until the hold is
 * noticed, and later ones go to drag(). Time is only sampled when an update arrives, so each phase
 * changes on an update. Once cancelled is set, updates are ignored and the touch end cannot finish
 * the gesture.
 */
#include "gestures/NDragGestureRecognizer.h"

#include "gestures/NDragGesture.h"

#include <QTouchEvent>

namespace Receiver {

NDragGestureRecognizer::NDragGestureRecognizer(int fingerCount) : GestureRecognizer(fingerCount) {}

QGesture* NDragGestureRecognizer::create(QObject* target)
{
    resetMoveThreshold();
    auto* gesture = new NDragGesture(target);
    gesture->setProperty("priority", 15);
    gesture->setProperty("displacement", QPointF(0, 0));
    return gesture;
}

void NDragGestureRecognizer::reset(QGesture* state)
{
    // A state of another type skips this block, but the clock and Qt's own part are still reset.
    if (auto* gesture = dynamic_cast<GestureBase*>(state)) {
        gesture->startPoint = QPointF();
        gesture->currentPoint = QPointF();
        gesture->lastPoint = QPointF();
        gesture->pointsStarted = false;
        gesture->setProperty("displacement", QPointF(0, 0));
        gesture->resetState();
    }
    restartElapsed();
    QGestureRecognizer::reset(state);
}

QGestureRecognizer::Result NDragGestureRecognizer::onTouchBegin(GestureBase* base, QTouchEvent* event)
{
    auto* gesture = dynamic_cast<NDragGesture*>(base);
    if (!gesture)
        return Ignore;
    GestureRecognizer::onTouchBegin(gesture, event);
    gesture->phase = 1;
    gesture->tooManyFingers = false;
    // The drag starts where exactly N fingers are first seen in an update.
    gesture->pointsStarted = false;
    gesture->movedEarly = false;
    gesture->setProperty("displacement", QPointF(0, 0));
    updateFingerState(gesture, event);
    if (gesture->tooManyFingers)
        gesture->cancelled = true;
    return MayBeGesture;
}

QGestureRecognizer::Result NDragGestureRecognizer::onTouchUpdate(GestureBase* base, QTouchEvent* event)
{
    auto* gesture = dynamic_cast<NDragGesture*>(base);
    if (!gesture)
        return Ignore;
    updateFingerState(gesture, event);
    // A wrong finger count neither advances nor cancels the hold; the update is consumed and the
    // phase stays as it was.
    if (!gesture->exactFingerCount || gesture->cancelled)
        return Result(Ignore | ConsumeEventHint);
    const QPointF p = trackedPoint(event);
    updatePoints(gesture, p);
    return gesture->phase == 1 ? waitForHold(gesture) : drag(gesture, p);
}

QGestureRecognizer::Result NDragGestureRecognizer::waitForHold(NDragGesture* gesture)
{
    if (wholeDistance(gesture->startPoint, gesture->currentPoint) > moveThreshold())
        gesture->movedEarly = true;
    gesture->held = elapsedMs() > 400;
    // Early movement counts only while the hold is missing: 30 ms in it cancels, but a first long
    // move seen at 450 ms finds held already true and passes.
    if ((gesture->movedEarly && !gesture->held) || gesture->tooManyFingers || gesture->cancelled) {
        gesture->cancelled = true;
        return CancelGesture;
    }
    if (gesture->exactFingerCount && gesture->held)
        gesture->phase = 2;
    return MayBeGesture;
}

QGestureRecognizer::Result NDragGestureRecognizer::drag(NDragGesture* gesture, const QPointF& point)
{
    if (wholeDistance(gesture->startPoint, gesture->currentPoint) > moveThreshold())
        gesture->dragMoved = true;
    // dragMoved stays set, so a drag that comes back near its start point keeps triggering.
    if (!gesture->dragMoved && !gesture->triggered)
        return MayBeGesture;
    gesture->triggered = true;
    setHotSpotIfExact(gesture, point);
    // A last point of (100, 200) and a current one of (104, 197) give (4, -3).
    const QPointF displacement =
        gesture->pointsStarted ? gesture->currentPoint - gesture->lastPoint : QPointF(0, 0);
    gesture->setProperty("displacement", displacement);
    return TriggerGesture;
}

QGestureRecognizer::Result NDragGestureRecognizer::onTouchEnd(GestureBase* gesture, QTouchEvent*)
{
    // Lifting during the hold, or after it without moving, leaves triggered false and cancels.
    return gesture->triggered && !gesture->cancelled ? FinishGesture : CancelGesture;
}

} // namespace Receiver
