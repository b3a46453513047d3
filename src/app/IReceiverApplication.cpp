#include "app/IReceiverApplication.h"

namespace Receiver {

IReceiverApplication::IReceiverApplication() = default;

IReceiverApplication::~IReceiverApplication() = default;

} // namespace Receiver

#include "moc_IReceiverApplication.cpp"
