#pragma once
// Authentication failed: code 1 when the Sender refused the credentials or an own
// exception ended it, 0 for a bad context status or an Ice failure.
#include "core/Exception.h"

namespace SecurityNS {

class NotAuthenticatedException : public Utilities::Exception
{
public:
    // "Receiver could not be authenticated."
    explicit NotAuthenticatedException(int code);
    ~NotAuthenticatedException() override;

    int getCode() const { return m_code; }

private:
    int m_code;
};

} // namespace SecurityNS
