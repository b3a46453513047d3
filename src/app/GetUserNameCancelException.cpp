/*
 * Hands a fixed text to the base class; the constructor takes no detail from the thrower.
 */
#include "app/GetUserNameCancelException.h"

namespace KvrEs {

GetUserNameCancelException::GetUserNameCancelException() : Utilities::Exception("The user decided to not enter user name and password!")
{
}

GetUserNameCancelException::~GetUserNameCancelException() = default;

} // namespace KvrEs
