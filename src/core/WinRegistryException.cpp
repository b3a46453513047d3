/*
 * Stores the error code the caller passes instead of reading the thread's last error.
 */
#include "core/WinRegistryException.h"

namespace Utilities {

WinRegistryException::WinRegistryException(const std::string& message, int32_t errorCode)
    : Exception(message), m_errorCode(errorCode)
{
}

WinRegistryException::~WinRegistryException() = default;

} // namespace Utilities
