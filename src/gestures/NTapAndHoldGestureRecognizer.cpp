/*
 * Reverses the tap's time rule: 400 ms must be reached instead of avoided. The inherited touch
 * handlers still set the order of the checks and call the overrides here for duration and
 * decisions.
 */
#include "gestures/NTapAndHoldGestureRecognizer.h"

#include "gestures/NTapGesture.h"

namespace Receiver {

NTapAndHoldGestureRecognizer::NTapAndHoldGestureRecognizer(int fingerCount)
    : NTapGestureRecognizer(fingerCount)
{
}

QGesture* NTapAndHoldGestureRecognizer::create(QObject* target)
{
    resetMoveThreshold();
    auto* gesture = new NTapGesture(target);
    gesture->setProperty("priority", 10);
    return gesture;
}

void NTapAndHoldGestureRecognizer::checkDuration(NTapGesture* gesture)
{
    gesture->durationReached = elapsedMs() >= 400;
}

QGestureRecognizer::Result NTapAndHoldGestureRecognizer::decideUpdate(NTapGesture* gesture)
{
    if (gesture->moved || gesture->tooManyFingers || gesture->cancelled) {
        gesture->cancelled = true;
        return CancelGesture;
    }
    // The lift requires this flag as well as the duration. If the last update came at 350 ms and
    // the finger lifts at 600 ms, durationReached becomes true but the gesture is cancelled.
    if (gesture->durationReached)
        gesture->triggered = true;
    return MayBeGesture;
}

QGestureRecognizer::Result NTapAndHoldGestureRecognizer::decideEnd(NTapGesture* gesture)
{
    if (gesture->durationReached && gesture->fingerCountReached && gesture->triggered && !gesture->moved &&
        !gesture->tooManyFingers && !gesture->cancelled)
        return FinishGesture;
    return CancelGesture;
}

} // namespace Receiver
