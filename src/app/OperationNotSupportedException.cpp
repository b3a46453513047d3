/*
 * Lets callers catch an unsupported operation apart from other Utilities::Exception errors.
 */
#include "app/OperationNotSupportedException.h"

namespace Utilities {

OperationNotSupportedException::OperationNotSupportedException() : Exception("Operation not supported.") {}

OperationNotSupportedException::~OperationNotSupportedException() = default;

} // namespace Utilities
