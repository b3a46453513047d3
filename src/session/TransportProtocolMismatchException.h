#pragma once
// The Sender accepts neither transport the receiver speaks.
#include "core/Exception.h"

namespace Utilities {

class TransportProtocolMismatchException : public Exception
{
public:
    TransportProtocolMismatchException();
};

} // namespace Utilities
