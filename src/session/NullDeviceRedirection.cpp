/*
 * Holds the process-wide IDeviceRedirection and supplies the do-nothing one used until setInstance
 * installs another. Both accessors take the same mutex, so threads may read and replace the
 * instance concurrently.
 */
#include "session/NullDeviceRedirection.h"

#include <mutex>

namespace Receiver {

namespace {

std::mutex s_redirectionMutex;
std::shared_ptr<IDeviceRedirection> s_redirection;

} // namespace

std::shared_ptr<IDeviceRedirection> IDeviceRedirection::instance()
{
    std::lock_guard<std::mutex> lock(s_redirectionMutex);
    // Created on first use, and again after setInstance was given null, so the result is never
    // null.
    if (!s_redirection)
        s_redirection = std::make_shared<NullDeviceRedirection>();
    return s_redirection;
}

void IDeviceRedirection::setInstance(const std::shared_ptr<IDeviceRedirection>& redirection)
{
    std::lock_guard<std::mutex> lock(s_redirectionMutex);
    // Callers that already hold the previous object keep it alive and go on using it; only later
    // instance() calls see the new one.
    s_redirection = redirection;
}

void NullDeviceRedirection::addRemoteClipboard(const KvrCore::SessionIntfPtr&, int)
{
}

void NullDeviceRedirection::enableClipboardEvents(bool)
{
}

void NullDeviceRedirection::broadcastClipboardFilter(const std::string&, const std::string&)
{
}

void NullDeviceRedirection::enableUsbSession(bool, const std::string&)
{
}

void NullDeviceRedirection::setCtrlAltDeletePassThrough(const KvrCore::SessionIntfPtr&, bool)
{
}

void NullDeviceRedirection::startSmartcard(const KvrCore::SessionIntfPtr&)
{
}

void NullDeviceRedirection::stopSmartcard(const KvrCore::SessionIntfPtr&)
{
}

bool NullDeviceRedirection::isSmartcardSupported()
{
    return false;
}

} // namespace Receiver
