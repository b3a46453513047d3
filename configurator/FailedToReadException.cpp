/*
 * Passes its message on to the Utilities::Exception base class.
 */
#include "configurator/FailedToReadException.h"

namespace ConfigApp {

FailedToReadException::FailedToReadException(const std::string& message) : Utilities::Exception(message) {}

} // namespace ConfigApp
