/*
 * Extends an Ice session with a list of device sessions that are shut down along with it.
 * Connecting is left to the SessionIce base, while disconnecting removes the devices first and the
 * base connection last. The device lists are used under m_mutex, which is recursive because
 * disconnectDevices() calls removeDeviceSession() with the lock already held. Connection state and
 * byte totals are worked out from the devices at each call rather than stored.
 */
#include "session/DeviceFactoryIce.h"

#include "app/IceExceptionText.h"
#include "core/Log.h"

namespace KvrCore {

using Lock = IceUtil::RecMutex::Lock;

DeviceFactoryIce::DeviceFactoryIce(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter)
    : SessionIce(communicator, adapter)
{
}

DeviceFactoryIce::~DeviceFactoryIce()
{
    // An exception leaving a destructor would end the process, so failures stop at the log.
    // Virtual calls made from here no longer reach overrides in derived classes.
    try {
        DeviceFactoryIce::disconnectDevices();
        SessionIce::disconnect();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("DeviceFactoryIce::~DeviceFactoryIce: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("DeviceFactoryIce::~DeviceFactoryIce: unexpected exception");
    }
}

int32_t DeviceFactoryIce::toSliceDeviceType(int32_t type)
{
    // Swaps 9 and 10 between the two numberings; any other type gives 0.
    if (type == 9)
        return 10;
    if (type == 10)
        return 9;
    return 0;
}

void DeviceFactoryIce::connect(const SessionIceIntfPrx& peer, const Ice::ObjectAdapterPtr& adapter,
                               const std::string& endpoints, const std::string& adapterName,
                               const std::string& identity)
{
    // No lock across the connect: it waits for the Sender (through the
    // session's call cut), and the Sender may call this session meanwhile.
    if (SessionIce::isConnected())
        return;
    try {
        SessionIce::connect(peer, adapter, endpoints, adapterName, identity);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("DeviceFactoryIce::connect(): " << Utilities::iceExceptionText(e));
        throw;
    }
}

void DeviceFactoryIce::connect(const std::string& peerEndpoints, const std::string& peerIdentity,
                               const Ice::ObjectAdapterPtr& adapter, const std::string& endpoints,
                               const std::string& adapterName, const std::string& identity)
{
    // Unlike the overload above, this one has no early return when connected; the base gets every
    // call. A failure is logged and passed on to the caller.
    try {
        SessionIce::connect(peerEndpoints, peerIdentity, adapter, endpoints, adapterName, identity);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("DeviceFactoryIce::connect(): " << Utilities::iceExceptionText(e));
        throw;
    }
}

void DeviceFactoryIce::disconnectDevices()
{
    Lock lock(m_mutex);
    while (!m_deviceSessions.empty()) {
        // Takes the front entry anew on each pass, since removal changes the vector and would
        // invalidate an iterator. The local handle keeps the session alive after its entry is
        // erased.
        SessionIntfPtr first = m_deviceSessions.front();
        if (!first)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        const std::string id = first->getSessionId();
        const std::size_t before = m_deviceSessions.size();
        removeDeviceSession(id);
        if (m_deviceSessions.size() == before) {
            // An override that keeps the entry must not stall the loop.
            m_deviceSessions.erase(m_deviceSessions.begin());
        }
    }
}

void DeviceFactoryIce::disconnect()
{
    disconnectDevices();
    SessionIce::disconnect();
}

void DeviceFactoryIce::removeDeviceSession(const std::string& sessionId)
{
    Lock lock(m_mutex);
    try {
        for (auto it = m_peerConnectedDeviceSessions.begin(); it != m_peerConnectedDeviceSessions.end(); ++it) {
            if (!*it)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            if ((*it)->getSessionId() == sessionId) {
                // Erasing invalidates the iterator, so the loop has to stop here; only the first
                // entry with this id goes. An id found in neither list changes nothing.
                m_peerConnectedDeviceSessions.erase(it);
                break;
            }
        }
        for (auto it = m_deviceSessions.begin(); it != m_deviceSessions.end(); ++it) {
            if (!*it)
                throw IceUtil::NullHandleException(__FILE__, __LINE__);
            if ((*it)->getSessionId() == sessionId) {
                // The handle is copied because erasing the entry could drop the last reference
                // before shutdown() is called. Erasing first also means the entry is gone even if
                // shutdown() throws.
                SessionIntfPtr device = *it;
                m_deviceSessions.erase(it);
                device->shutdown();
                break;
            }
        }
    } catch (...) {
        QX_LOG_ERROR("DeviceFactoryIce::removeDeviceSession() Unhandled exception!");
        // Rethrown, so a failing device also ends the loop in disconnectDevices() and the
        // remaining devices stay listed.
        throw;
    }
}

bool DeviceFactoryIce::isRemoteSessionConnected()
{
    Lock lock(m_mutex);
    if (!SessionIce::isRemoteSessionConnected())
        return false;
    for (const SessionIntfPtr& device : m_deviceSessions) {
        // A device that is not connected on this side is passed over; only one that is connected
        // here but has lost its peer makes the whole session count as disconnected. With no
        // devices the base's answer stands.
        if (device->isConnected() && !device->isRemoteSessionConnected())
            return false;
    }
    return true;
}

uint64_t DeviceFactoryIce::getBytesSent()
{
    Lock lock(m_mutex);
    uint64_t total = 0;
    // Sums the devices in the list at this moment: a removed device takes its bytes out of the
    // total, so the result can fall between calls. The base session's own traffic is not added
    // here.
    for (const SessionIntfPtr& device : m_deviceSessions)
        total += device->getBytesSent();
    return total;
}

uint64_t DeviceFactoryIce::getBytesReceived()
{
    Lock lock(m_mutex);
    uint64_t total = 0;
    for (const SessionIntfPtr& device : m_deviceSessions)
        total += device->getBytesReceived();
    return total;
}

const std::vector<int32_t>& DeviceFactoryIce::getSupportedDeviceTypes()
{
    Lock lock(m_mutex);
    return m_supportedDeviceTypes;
}

std::vector<SessionIntfPtr> DeviceFactoryIce::getDeviceSessions()
{
    Lock lock(m_mutex);
    // Returns a copy made under the lock, so the caller can walk it while devices come and go; its
    // handles keep those sessions alive.
    return m_deviceSessions;
}

std::vector<SessionIntfPtr> DeviceFactoryIce::getPeerConnectedDeviceSessions()
{
    Lock lock(m_mutex);
    return m_peerConnectedDeviceSessions;
}

} // namespace KvrCore
