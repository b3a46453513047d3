/*
 * Wraps Ice's forceful close for callers that cannot act on a failure: an Ice exception ends here
 * as a debug line.
 */
#include "app/IceConnectionClose.h"
#include "app/IceExceptionText.h"
#include "core/Log.h"

namespace Utilities {

void closeConnectionForcefully(const Ice::ConnectionPtr& connection, const char* caller)
{
    if (!connection)
        return;
    try {
        connection->close(Ice::ConnectionCloseForcefully);
    } catch (const Ice::Exception& e) {
        QX_LOG_DEBUG(caller << ": closing the Sender connection: " << iceExceptionText(e));
    }
}

} // namespace Utilities
