/*
 * Builds the exception from one fixed message, the same for each throw.
 */
#include "app/GetUserNameException.h"

namespace KvrEs {

GetUserNameException::GetUserNameException() : Utilities::Exception("Retreiving the user name and password failed!")
{
}

GetUserNameException::~GetUserNameException() = default;

} // namespace KvrEs
