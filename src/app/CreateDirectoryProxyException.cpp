/*
 * Derives from Utilities::Exception, so a handler for that base catches it too.
 */
#include "app/CreateDirectoryProxyException.h"

namespace KvrEs {

CreateDirectoryProxyException::CreateDirectoryProxyException() : Utilities::Exception("Creating an Enterprise Service Directory proxy failed.")
{
}

CreateDirectoryProxyException::~CreateDirectoryProxyException() = default;

} // namespace KvrEs
