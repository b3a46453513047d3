/*
 * Hands the message to the Exception base and adds nothing more.
 */
#include "core/PropertyException.h"

namespace Utilities {

PropertyException::PropertyException(const std::string& message) : Exception(message) {}
PropertyException::~PropertyException() = default;

} // namespace Utilities
