/*
 * Passes the message on to the base exception, adding nothing.
 */
#include "configurator/PropertyFormatException.h"

namespace ConfigApp {

PropertyFormatException::PropertyFormatException(const std::string& message) : Utilities::Exception(message) {}

} // namespace ConfigApp
