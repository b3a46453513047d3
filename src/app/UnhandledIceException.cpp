/*
 * An exception with a fixed text and no data of its own.
 */
#include "app/UnhandledIceException.h"

namespace Utilities {

UnhandledIceException::UnhandledIceException() : Exception("Unhandled Ice Exception") {}

UnhandledIceException::~UnhandledIceException() = default;

} // namespace Utilities
