/*
 * Ties an access token's lifetime to one object, which refuses a null token and deletes the token
 * when destroyed.
 */
#include "core/Win32ProcessHandleHolder.h"

#include "core/Win32ProcessException.h"

namespace Utilities {

Win32ProcessHandleHolder::Win32ProcessHandleHolder(Platform::AccessToken* token) : m_token(token)
{
    if (!m_token)
        throw Win32ProcessException();
}

Win32ProcessHandleHolder::~Win32ProcessHandleHolder()
{
    delete m_token;
}

} // namespace Utilities
