#include "gestures/NPinchGesture.h"

namespace Receiver {

NPinchGesture::NPinchGesture(QObject* parent) : GestureBase(parent) {}

void NPinchGesture::resetState()
{
    // The measured distances stay: the next sequence compares against them.
    scaleFactor = 1.0;
    distanceChanged = false;
    timedOut = false;
    startDistance = 0;
    centerPoint = QPointF();
    lastCenterPoint = QPointF();
    phase = 1;
    GestureBase::resetState();
}

} // namespace Receiver
