/*
 * Passes its message on to the Utilities::Exception base class.
 */
#include "configurator/FailedToWriteException.h"

namespace ConfigApp {

FailedToWriteException::FailedToWriteException(const std::string& message) : Utilities::Exception(message) {}

} // namespace ConfigApp
