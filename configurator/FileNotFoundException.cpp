/*
 * Passes its message on to the Utilities::Exception base class.
 */
#include "configurator/FileNotFoundException.h"

namespace ConfigApp {

FileNotFoundException::FileNotFoundException(const std::string& message) : Utilities::Exception(message) {}

} // namespace ConfigApp
