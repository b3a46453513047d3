/*
 * Supplies the interface's defaults; an implementation that can stop must override isStopRequested
 * to report it.
 */
#include "app/IReceiverApplication.h"

namespace Receiver {

IReceiverApplication::IReceiverApplication() = default;

IReceiverApplication::~IReceiverApplication() = default;

bool IReceiverApplication::isStopRequested() const
{
    return false;
}

} // namespace Receiver

#include "moc_IReceiverApplication.cpp"
