#pragma once
// Connecting to the Sender took longer than the connect time-out.
#include "core/Exception.h"

namespace Utilities {

class ConnectTimeoutException : public Exception
{
public:
    // "Connection timed out."
    ConnectTimeoutException();
    ~ConnectTimeoutException() override;
};

} // namespace Utilities
