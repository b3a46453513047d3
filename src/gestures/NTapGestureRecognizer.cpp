/*
 * Recognizes a tap by exclusion: updates can only keep it possible or cancel it, and the touch end
 * makes the final decision. The touch handlers fix the order, running the checks that set the
 * flags before the decisions that read them. Subclasses change the rules by overriding the virtual
 * checks and decisions, not the handlers.
 */
#include "gestures/NTapGestureRecognizer.h"

#include "gestures/NTapGesture.h"

#include <QPointF>
#include <QTouchEvent>

namespace Receiver {

NTapGestureRecognizer::NTapGestureRecognizer(int fingerCount) : GestureRecognizer(fingerCount) {}

QGesture* NTapGestureRecognizer::create(QObject* target)
{
    resetMoveThreshold();
    auto* gesture = new NTapGesture(target);
    gesture->setProperty("displacement", QPointF(0, 0));
    return gesture;
}

void NTapGestureRecognizer::reset(QGesture* state)
{
    recycle(state, true);
}

QGestureRecognizer::Result NTapGestureRecognizer::onTouchBegin(GestureBase* gesture, QTouchEvent* event)
{
    GestureRecognizer::onTouchBegin(gesture, event);
    // Set already here because a quick tap may end without a single update.
    setHotSpotIfExact(gesture, trackedPoint(event));
    return MayBeGesture;
}

QGestureRecognizer::Result NTapGestureRecognizer::onTouchUpdate(GestureBase* base, QTouchEvent* event)
{
    auto* gesture = dynamic_cast<NTapGesture*>(base);
    if (!gesture)
        return Ignore;
    const QPointF p = trackedPoint(event);
    updateFingerState(gesture, event);
    checkMovement(gesture, event);
    checkDuration(gesture);
    updatePoints(gesture, p);
    const Result result = decideUpdate(gesture);
    // A cancelled tap keeps the hot spot it had before this update.
    if (result != CancelGesture)
        setHotSpotIfExact(gesture, p);
    return result;
}

QGestureRecognizer::Result NTapGestureRecognizer::onTouchEnd(GestureBase* base, QTouchEvent* event)
{
    auto* gesture = dynamic_cast<NTapGesture*>(base);
    if (!gesture)
        return Ignore;
    // Measured again at the lift, since a still finger may have sent no update: held for 500 ms,
    // it must not pass as a tap.
    checkDuration(gesture);
    updateFingerState(gesture, event);
    return decideEnd(gesture);
}

void NTapGestureRecognizer::checkDuration(NTapGesture* gesture)
{
    // Exactly 400 ms still counts as a tap.
    gesture->durationReached = elapsedMs() > 400;
}

void NTapGestureRecognizer::checkMovement(NTapGesture* gesture, QTouchEvent* event)
{
    // first() needs a non-empty list; without points, moved keeps its value.
    if (event->points().isEmpty())
        return;
    const QEventPoint& first = event->points().first();
    // Only ever sets the flag, so sliding away and back does not restore the tap.
    if (distance(first.pressPosition(), first.position()) > moveThreshold())
        gesture->moved = true;
}

QGestureRecognizer::Result NTapGestureRecognizer::decideUpdate(NTapGesture* gesture)
{
    if (gesture->moved || gesture->durationReached || gesture->tooManyFingers || gesture->cancelled) {
        gesture->cancelled = true;
        return CancelGesture;
    }
    return MayBeGesture;
}

QGestureRecognizer::Result NTapGestureRecognizer::decideEnd(NTapGesture* gesture)
{
    // Tests that the finger count was reached at some time, not that it holds now, because fingers
    // are leaving the screen at this point.
    if (!gesture->moved && !gesture->durationReached && !gesture->tooManyFingers && !gesture->cancelled &&
        gesture->fingerCountReached)
        return FinishGesture;
    return CancelGesture;
}

} // namespace Receiver
