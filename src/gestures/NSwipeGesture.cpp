/*
 * Readies a swipe for a new stroke: directionKept starts true, the other flags false.
 */
#include "gestures/NSwipeGesture.h"

namespace Receiver {

NSwipeGesture::NSwipeGesture(QObject* parent) : GestureBase(parent) {}

void NSwipeGesture::resetState()
{
    tooSlow = false;
    directionKept = true;
    distanceReached = false;
    GestureBase::resetState();
}

} // namespace Receiver
