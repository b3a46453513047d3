/*
 * Pairs an error message with a system error code.
 */
#include "session/SecurityContextException.h"

#include <cerrno>

namespace SecurityNS {

SecurityContextException::SecurityContextException(const std::string& message, int code)
    : Utilities::Exception(message), m_code(code)
{
}

SecurityContextException::~SecurityContextException() = default;

void throwIfFailed(bool failed, const std::string& message)
{
    // errno is read only here, so nothing that may change it should run between the failed call
    // and this one.
    if (failed)
        throw SecurityContextException(message, errno);
}

} // namespace SecurityNS
