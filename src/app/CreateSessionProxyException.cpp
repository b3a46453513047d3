/*
 * Stores one fixed message, whatever the cause, since the constructor takes no details.
 */
#include "app/CreateSessionProxyException.h"

namespace KvrEs {

CreateSessionProxyException::CreateSessionProxyException() : Utilities::Exception("Creating an Enterprise Service Session proxy failed.")
{
}

CreateSessionProxyException::~CreateSessionProxyException() = default;

} // namespace KvrEs
