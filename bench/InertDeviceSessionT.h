#pragma once
// The session and device operations of a benchmark servant that takes part
// in no session: each answers at once ("Counting" as name, "counting" as id)
// and changes nothing. The servant adds its own data operations.
#include <KvrCore/DeviceSessionIceIntf.h>

#include <string>

namespace benchpeak {

template <class Skeleton> class InertDeviceSessionT : public Skeleton
{
public:
    std::string getSessionName(const Ice::Current&) override { return "Counting"; }
    std::string getSessionId(const Ice::Current&) override { return "counting"; }
    std::string getSessionDescription(const Ice::Current&) override { return std::string(); }
    void enable(const Ice::Current&) override {}
    void disable(const Ice::Current&) override {}
    bool isEnabled(const Ice::Current&) override { return true; }
    void connectRemoteSession(const Ice::Identity&, const Ice::Current&) override {}
    void connectRemoteSessionAsProxy(const KvrCore::SessionIceIntfPrx&, const Ice::Current&) override {}
    void disconnectRemoteSession(const Ice::Current&) override {}
    std::string getDeviceName(const Ice::Current&) override { return "Counting"; }
    std::string getDeviceId(const Ice::Current&) override { return "counting"; }
    KvrCore::DeviceDescription getDeviceDescription(const Ice::Current&) override
    {
        return KvrCore::DeviceDescription();
    }
};

} // namespace benchpeak
