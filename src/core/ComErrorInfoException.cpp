/*
 * Fetches the thread's COM error text while the exception is being built and keeps it, so later
 * COM calls cannot change it.
 */
#include "core/ComErrorInfoException.h"

#include "core/Utf8.h"
#include "platform/ComErrorInfo.h"

namespace Utilities {

// During construction the virtual call reaches this class's version, not an override.
ComErrorInfoException::ComErrorInfoException() : m_description(getComErrorDescription()) {}

ComErrorInfoException::ComErrorInfoException(const std::string& message)
    : Exception(message), m_description(" " + getComErrorDescription())
{
}

ComErrorInfoException::~ComErrorInfoException() = default;

std::string ComErrorInfoException::getComErrorDescription()
{
    std::optional<std::u16string> info = Platform::takeComErrorInfo();
    if (!info)
        return std::string();
    return utf16ToUtf8(*info);
}

} // namespace Utilities
