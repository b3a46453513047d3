#pragma once
// A local security facility failed; getCode is the system error number (errno)
// at the time of the throw.
#include "core/Exception.h"

#include <string>

namespace SecurityNS {

class SecurityContextException : public Utilities::Exception
{
public:
    SecurityContextException(const std::string& message, int code);
    ~SecurityContextException() override;

    int getCode() const { return m_code; }

private:
    int m_code;
};

// Throws SecurityContextException with the message and the current errno when
// failed is true.
void throwIfFailed(bool failed, const std::string& message);

} // namespace SecurityNS
