/*
 * Gives the base class its fixed text for a session that has stopped being valid.
 */
#include "app/SessionProxyInvalidException.h"

namespace KvrEs {

SessionProxyInvalidException::SessionProxyInvalidException() : Utilities::Exception("The Enterprise Service Session is no longer valid!")
{
}

SessionProxyInvalidException::~SessionProxyInvalidException() = default;

} // namespace KvrEs
