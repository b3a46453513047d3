/*
 * Supplies the one fixed message, which does not name the property.
 */
#include "core/NotMutableException.h"

namespace Utilities {

NotMutableException::NotMutableException() : PropertyException("Property can not be changed!") {}
NotMutableException::~NotMutableException() = default;

} // namespace Utilities
