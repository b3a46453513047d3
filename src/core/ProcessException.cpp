/*
 * Passes the caller's message on to the base exception as it is.
 */
#include "core/ProcessException.h"

namespace Utilities {

ProcessException::ProcessException(const std::string& message) : Exception(message) {}
ProcessException::~ProcessException() = default;

} // namespace Utilities
