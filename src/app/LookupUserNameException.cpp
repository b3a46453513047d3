/*
 * Lets callers catch a missing user apart from other directory errors.
 */
#include "app/LookupUserNameException.h"

namespace KvrEs {

LookupUserNameException::LookupUserNameException() : Utilities::Exception("User not found in directory!") {}

LookupUserNameException::~LookupUserNameException() = default;

} // namespace KvrEs
