/*
 * Puts a drag back into phase 1 with its three flags cleared, then resets the base.
 */
#include "gestures/NDragGesture.h"

namespace Receiver {

NDragGesture::NDragGesture(QObject* parent) : GestureBase(parent) {}

void NDragGesture::resetState()
{
    held = false;
    movedEarly = false;
    dragMoved = false;
    phase = 1;
    GestureBase::resetState();
}

} // namespace Receiver
