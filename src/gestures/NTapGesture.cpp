/*
 * Clears the two tap flags, then resets the base part.
 */
#include "gestures/NTapGesture.h"

namespace Receiver {

NTapGesture::NTapGesture(QObject* parent) : GestureBase(parent) {}

void NTapGesture::resetState()
{
    durationReached = false;
    moved = false;
    GestureBase::resetState();
}

} // namespace Receiver
