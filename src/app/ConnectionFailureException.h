#pragma once
// A connection to the Sender was refused or failed.
#include "core/Exception.h"

namespace Utilities {

class ConnectionFailureException : public Exception
{
public:
    // "Connection failed."
    ConnectionFailureException();
    ~ConnectionFailureException() override;
};

} // namespace Utilities
