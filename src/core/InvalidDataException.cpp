/*
 * Supplies the one fixed message, which does not name the refused text.
 */
#include "core/InvalidDataException.h"

namespace Utilities {

InvalidDataException::InvalidDataException() : PropertyException("Invalid property value!") {}
InvalidDataException::~InvalidDataException() = default;

} // namespace Utilities
