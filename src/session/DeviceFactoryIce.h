#pragma once
// Session base that keeps device sessions: every device session the derived
// class creates is listed (and, when paired with a peer on the Sender, listed
// once more as peer-connected) until the Sender removes it by id or this
// session disconnects, which shuts them all down in creation order.
#include "session/DeviceFactoryIntf.h"
#include "session/SessionIce.h"

#include <vector>

namespace KvrCore {

class DeviceFactoryIce : public virtual DeviceFactoryIntf, public SessionIce
{
public:
    DeviceFactoryIce(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter);
    ~DeviceFactoryIce() override;

    void connect(const SessionIceIntfPrx& peer, const Ice::ObjectAdapterPtr& adapter,
                 const std::string& endpoints, const std::string& adapterName,
                 const std::string& identity) override;
    void connect(const std::string& peerEndpoints, const std::string& peerIdentity,
                 const Ice::ObjectAdapterPtr& adapter, const std::string& endpoints,
                 const std::string& adapterName, const std::string& identity) override;
    void disconnect() override;
    bool isRemoteSessionConnected() override;
    uint64_t getBytesSent() override;
    uint64_t getBytesReceived() override;

    const std::vector<int32_t>& getSupportedDeviceTypes() override;
    void removeDeviceSession(const std::string& sessionId) override;

    // Snapshots of the two lists (tests and status).
    std::vector<SessionIntfPtr> getDeviceSessions();
    std::vector<SessionIntfPtr> getPeerConnectedDeviceSessions();

    // The Slice device type the Sender receives for one of ours: 9 and 10
    // trade places, everything else becomes 0.
    static int32_t toSliceDeviceType(int32_t type);

protected:
    std::vector<int32_t> m_supportedDeviceTypes;
    std::vector<SessionIntfPtr> m_deviceSessions;
    std::vector<SessionIntfPtr> m_peerConnectedDeviceSessions;

private:
    void disconnectDevices();
};

typedef IceUtil::Handle<DeviceFactoryIce> DeviceFactoryIcePtr;

} // namespace KvrCore
