#pragma once
// The directory session could not be authenticated.
#include "core/Exception.h"

namespace KvrEs {

class SessionAuthenticationException : public Utilities::Exception
{
public:
    // "Authenticating the Enterprise Service Session failed!"
    SessionAuthenticationException();
    ~SessionAuthenticationException() override;
};

} // namespace KvrEs
