/*
 * Defines the automation server's exception, which passes its message to the base class.
 */
#include "automation/CoQxreceiverException.h"

namespace Receiver {

CoQxreceiverException::CoQxreceiverException(const std::string& message) : Utilities::Exception(message) {}

CoQxreceiverException::~CoQxreceiverException() = default;

} // namespace Receiver
