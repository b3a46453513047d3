/*
 * Gives taps that are close in place and time one common position. The base class decides when a
 * tap is finished; its hot spot is then replaced by the anchor, or becomes the new anchor when too
 * far or too late.
 */
#include "gestures/NCoarseTapGestureRecognizer.h"

#include "gestures/NTapGesture.h"

namespace Receiver {

NCoarseTapGestureRecognizer::NCoarseTapGestureRecognizer()
    : NTapGestureRecognizer(1), m_anchorSet(GestureClock::now())
{
}

QGesture* NCoarseTapGestureRecognizer::create(QObject* target)
{
    resetMoveThreshold();
    return new NTapGesture(target);
}

QGestureRecognizer::Result NCoarseTapGestureRecognizer::onTouchEnd(GestureBase* gesture, QTouchEvent* event)
{
    const Result result = NTapGestureRecognizer::onTouchEnd(gesture, event);
    if (result == FinishGesture) {
        const int d = wholeDistance(gesture->hotSpot(), m_anchorPoint);
        // The time counts from when the anchor was set, not from the last tap: with an anchor set
        // at 0 ms, a tap at 300 keeps it and one at 600 replaces it.
        if (d > 28 || GestureClock::elapsedMs(m_anchorSet) > 500) {
            m_anchorPoint = gesture->hotSpot();
            m_anchorSet = GestureClock::now();
        }
        gesture->setHotSpot(m_anchorPoint);
    }
    return result;
}

} // namespace Receiver
