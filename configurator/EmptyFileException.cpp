/*
 * Passes its message on to the Utilities::Exception base class.
 */
#include "configurator/EmptyFileException.h"

namespace ConfigApp {

EmptyFileException::EmptyFileException(const std::string& message) : Utilities::Exception(message) {}

} // namespace ConfigApp
