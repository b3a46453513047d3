#pragma once
// The receiver's do-nothing device session, paired with the Sender's
// do-nothing device. It goes through creation, connection and removal like
// every device session.
#include "session/DeviceSessionIce.h"
#include "session/NullPhysicalDeviceSessionIntf.h"

#include <mutex>

namespace KvrCore {

class NullPhysicalDeviceSessionIce : public virtual NullPhysicalDeviceSessionIntf, public DeviceSessionIce
{
public:
    // The session with its servant.
    static IceUtil::Handle<NullPhysicalDeviceSessionIce> create(const Ice::CommunicatorPtr& communicator,
                                                                const Ice::ObjectAdapterPtr& adapter);

    NullPhysicalDeviceSessionIce(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter);
    ~NullPhysicalDeviceSessionIce() override;

    void helloWorld() override;
    void printHelloWorld() override;

private:
    std::mutex m_helloMutex;
};

typedef IceUtil::Handle<NullPhysicalDeviceSessionIce> NullPhysicalDeviceSessionIcePtr;

} // namespace KvrCore
