/*
 * Carries a constant message; the host name is not part of it.
 */
#include "app/DnsLookupFailureException.h"

namespace Utilities {

DnsLookupFailureException::DnsLookupFailureException() : Exception("DNS Lookup failed.") {}

DnsLookupFailureException::~DnsLookupFailureException() = default;

} // namespace Utilities
