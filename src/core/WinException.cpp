/*
 * Captures the thread's last error code at construction and builds the message from its text.
 */
#include "core/WinException.h"

#include "platform/WinError.h"

namespace Utilities {

WinException::WinException()
{
    setFromLastError();
}

WinException::WinException(const std::string& message)
{
    setFromLastError();
    const std::string text = getErrorMessage(m_errorCode);
    // A code without a text leaves the given message as it is, with no trailing blank.
    setMessage(text.empty() ? message : message + " " + text);
}

WinException::~WinException() = default;

void WinException::setFromLastError()
{
    m_errorCode = Platform::getLastError();
    setMessage(getErrorMessage(m_errorCode));
}

std::string WinException::getErrorMessage(uint32_t code)
{
    return Platform::winErrorMessage(code);
}

} // namespace Utilities
