/*
 * Passes the message to the Utilities::Exception base, which stores it for what().
 */
#include "core/DisplaysException.h"

namespace KvrDisplayInt {

DisplaysException::DisplaysException(const std::string& message) : Utilities::Exception(message) {}
DisplaysException::~DisplaysException() = default;

} // namespace KvrDisplayInt
