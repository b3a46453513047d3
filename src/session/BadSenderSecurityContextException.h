#pragma once
// The Sender answered a security operation with a failure status (getCode).
#include "core/Exception.h"

namespace SecurityNS {

class BadSenderSecurityContextException : public Utilities::Exception
{
public:
    // "Sender security context failure."
    explicit BadSenderSecurityContextException(int code);
    ~BadSenderSecurityContextException() override;

    int getCode() const { return m_code; }

private:
    int m_code;
};

} // namespace SecurityNS
