/*
 * Clears the pan's own three flags, then resets the base part.
 */
#include "gestures/NPanGesture.h"

namespace Receiver {

NPanGesture::NPanGesture(QObject* parent) : GestureBase(parent) {}

void NPanGesture::resetState()
{
    moved = false;
    held = false;
    stalled = false;
    GestureBase::resetState();
}

} // namespace Receiver
