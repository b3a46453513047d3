#pragma once
// The configured authenticator plug-in is not offered by the Sender.
#include "core/Exception.h"

namespace Utilities {

class AuthenticatorNotFoundException : public Exception
{
public:
    // "Authenticator not found."
    AuthenticatorNotFoundException();
    ~AuthenticatorNotFoundException() override;
};

} // namespace Utilities
