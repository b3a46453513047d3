#pragma once
// The device-factory half of a scripted Sender object (the operations of
// KvrCore::DeviceFactoryIceIntf) over a session.
#include "support/ScriptedSessionT.h"

#include <KvrCore/DeviceFactoryIceIntf.h>

#include <vector>

namespace QxTest {

template <class Skeleton> class ScriptedDeviceFactoryT : public ScriptedSessionT<Skeleton>
{
public:
    using ScriptedSessionT<Skeleton>::ScriptedSessionT;

    KvrCore::DeviceTypeSeq getSupportedDeviceTypes(const Ice::Current& current) override
    {
        return this->scripts()->answer(current, KvrCore::DeviceTypeSeq());
    }
    void removeDeviceSession(const std::string& sessionId, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_removedMutex);
        m_removed.push_back(sessionId);
    }

    // The session ids named by removeDeviceSession, in arrival order.
    std::vector<std::string> removedSessionIds() const
    {
        std::lock_guard<std::mutex> lock(m_removedMutex);
        return m_removed;
    }

private:
    mutable std::mutex m_removedMutex;
    std::vector<std::string> m_removed;
};

} // namespace QxTest
