/*
 * Gives the exception its fixed text, handed to the Exception base.
 */
#include "session/TransportProtocolMismatchException.h"

namespace Utilities {

TransportProtocolMismatchException::TransportProtocolMismatchException()
    : Exception("Protocol mismatch (TCP and UDP).")
{
}

} // namespace Utilities
