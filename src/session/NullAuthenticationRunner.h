#pragma once
// An authentication that always fails (code 1): stands in until the
// security contexts are installed.
#include "session/AuthenticationRunner.h"

namespace Receiver {

class NullAuthenticationRunner : public AuthenticationRunner
{
public:
    ~NullAuthenticationRunner() override;

protected:
    AuthenticationResult authenticate(const std::string& host, int port) override;
};

} // namespace Receiver
