#pragma once
// The Sender lacks an operation the receiver asked for (an older Sender).
#include "core/Exception.h"

namespace Utilities {

class OperationNotSupportedException : public Exception
{
public:
    // "Operation not supported."
    OperationNotSupportedException();
    ~OperationNotSupportedException() override;
};

} // namespace Utilities
