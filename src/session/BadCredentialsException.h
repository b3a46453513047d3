#pragma once
// The local user's credentials could not be acquired for the token exchange.
#include "core/Exception.h"

namespace SecurityNS {

class BadCredentialsException : public Utilities::Exception
{
public:
    // "Credentials failure."
    BadCredentialsException();
    ~BadCredentialsException() override;
};

} // namespace SecurityNS
