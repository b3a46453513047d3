/*
 * Binds the sub-session to the physical USB device that the servant creates and answers name and
 * id queries from it, throwing when there is none. The driver path is shared by the whole process
 * and guarded by its own mutex.
 */
#include "session/UsbSession.h"

#include "session/ReceiverSessionIce.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace Receiver {

namespace {

std::mutex s_pathMutex;
std::string s_driverPath = "/dev/kvrpusbh";

} // namespace

UsbSession::UsbSession(IReceiverSession* session)
    : DeviceSubSession(session, "UsbSession",
                       [](KvrCore::ReceiverSessionIce& servant) { return servant.createPhysicalUsbDevice(); })
{
}

UsbSession::~UsbSession()
{
    removeDevice();
}

std::string UsbSession::getSessionName()
{
    if (!device())
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return device()->getSessionName();
}

std::string UsbSession::getSessionId()
{
    if (!device())
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return device()->getSessionId();
}

void UsbSession::setDriverPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(s_pathMutex);
    s_driverPath = path;
}

std::string UsbSession::driverPath()
{
    std::lock_guard<std::mutex> lock(s_pathMutex);
    return s_driverPath;
}

bool UsbSession::isSupported()
{
    // Opening for reading and writing is the test itself, so missing permissions also count as
    // unsupported. O_NOFOLLOW makes the open fail when the path's last component is a symbolic
    // link.
    const int descriptor = ::open(driverPath().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}

} // namespace Receiver
