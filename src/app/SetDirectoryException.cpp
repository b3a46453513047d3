/*
 * Sets the fixed message for a failed directory set-up; it carries no cause.
 */
#include "app/SetDirectoryException.h"

namespace KvrEs {

SetDirectoryException::SetDirectoryException() : Utilities::Exception("Setting Enterprise Directory failed.")
{
}

SetDirectoryException::~SetDirectoryException() = default;

} // namespace KvrEs
