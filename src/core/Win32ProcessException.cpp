/*
 * Captures the last Windows error at construction, so later calls cannot change the code a handler
 * reads.
 */
#include "core/Win32ProcessException.h"

#include "platform/WinError.h"

namespace Utilities {

Win32ProcessException::Win32ProcessException(const std::string& message)
    : ProcessException(message), m_errorCode(Platform::getLastError())
{
}

Win32ProcessException::~Win32ProcessException() = default;

} // namespace Utilities
