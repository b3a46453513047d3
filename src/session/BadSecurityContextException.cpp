/*
 * Appends the detail to a fixed prefix, so "x" gives "Security context failure x".
 */
#include "session/BadSecurityContextException.h"

namespace SecurityNS {

BadSecurityContextException::BadSecurityContextException(const std::string& detail)
    : Utilities::Exception("Security context failure " + detail)
{
}

BadSecurityContextException::~BadSecurityContextException() = default;

} // namespace SecurityNS
