#pragma once
// An Ice failure that the caller cannot tell apart from others (not a socket failure).
#include "core/Exception.h"

namespace Utilities {

class UnhandledIceException : public Exception
{
public:
    // "Unhandled Ice Exception"
    UnhandledIceException();
    ~UnhandledIceException() override;
};

} // namespace Utilities
