#pragma once
// The Sender's host name could not be resolved.
#include "core/Exception.h"

namespace Utilities {

class DnsLookupFailureException : public Exception
{
public:
    // "DNS Lookup failed."
    DnsLookupFailureException();
    ~DnsLookupFailureException() override;
};

} // namespace Utilities
