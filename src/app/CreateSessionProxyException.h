#pragma once
// No directory server gave an authenticated session.
#include "core/Exception.h"

namespace KvrEs {

class CreateSessionProxyException : public Utilities::Exception
{
public:
    // "Creating an Enterprise Service Session proxy failed."
    CreateSessionProxyException();
    ~CreateSessionProxyException() override;
};

} // namespace KvrEs
