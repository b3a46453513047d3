#include "gestures/GestureBase.h"

namespace Receiver {

GestureBase::GestureBase(QObject* parent) : QGesture(parent) {}

// Leaves the three points as they are; with pointsStarted false they count as stale until
// updatePoints refills them.
void GestureBase::resetState()
{
    triggered = false;
    fingerCountReached = false;
    exactFingerCount = false;
    tooManyFingers = false;
    pointsStarted = false;
}

} // namespace Receiver
