/*
 * Gives the base class its fixed text for a session that is absent altogether.
 */
#include "app/SessionProxyNotExistException.h"

namespace KvrEs {

SessionProxyNotExistException::SessionProxyNotExistException() : Utilities::Exception("The Enterprise Service Session does not exist!")
{
}

SessionProxyNotExistException::~SessionProxyNotExistException() = default;

} // namespace KvrEs
