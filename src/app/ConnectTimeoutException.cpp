/*
 * Fixes the message in the constructor; throwing code passes no arguments.
 */
#include "app/ConnectTimeoutException.h"

namespace Utilities {

ConnectTimeoutException::ConnectTimeoutException() : Exception("Connection timed out.") {}

ConnectTimeoutException::~ConnectTimeoutException() = default;

} // namespace Utilities
