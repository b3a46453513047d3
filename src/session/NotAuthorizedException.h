#pragma once
// The Sender refused authorisation: code is Authorize's status, 0 when it failed without one.
#include "core/Exception.h"

namespace SecurityNS {

class NotAuthorizedException : public Utilities::Exception
{
public:
    // "Receiver not authorized to connect."
    explicit NotAuthorizedException(int code);
    ~NotAuthorizedException() override;

    int getCode() const { return m_code; }

private:
    int m_code;
};

} // namespace SecurityNS
