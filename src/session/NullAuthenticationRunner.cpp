/*
 * Fails each authentication at once: logs the host, ignores the port and returns a result with
 * code 1.
 */
#include "session/NullAuthenticationRunner.h"

#include "core/Log.h"

namespace Receiver {

NullAuthenticationRunner::~NullAuthenticationRunner() = default;

AuthenticationResult NullAuthenticationRunner::authenticate(const std::string& host, int)
{
    QX_LOG_ERROR("AuthenticationThread::run: no authentication available for " << host);
    AuthenticationResult result;
    result.code = 1;
    return result;
}

} // namespace Receiver
