/*
 * Gives the exception its one fixed message, so throw sites pass no text.
 */
#include "app/FindDirectoryException.h"

namespace KvrEs {

FindDirectoryException::FindDirectoryException()
    : Utilities::Exception("Directory not found or can't access!")
{
}

FindDirectoryException::~FindDirectoryException() = default;

} // namespace KvrEs
