/*
 * Hands Exception a fixed message; Application::notify() catches this type and carries on.
 */
#include "app/ConnectionFailureException.h"

namespace Utilities {

ConnectionFailureException::ConnectionFailureException() : Exception("Connection failed.") {}

ConnectionFailureException::~ConnectionFailureException() = default;

} // namespace Utilities
