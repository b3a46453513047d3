/*
 * Answers the device queries from a name given at construction and an id generated once per
 * object, passing each reply through the scripts so that a test can replace it.
 */
#pragma once
// The device-session half of a scripted Sender object (the operations of
// KvrCore::DeviceSessionIceIntf) over a session.
#include "support/ScriptedSessionT.h"

#include <KvrCore/DeviceSessionIceIntf.h>

#include <string>

namespace QxTest {

template <class Skeleton> class ScriptedDeviceSessionT : public ScriptedSessionT<Skeleton>
{
public:
    ScriptedDeviceSessionT(std::shared_ptr<const SenderScripts> scripts, std::string sessionName,
                           std::string deviceName)
        : ScriptedSessionT<Skeleton>(std::move(scripts), std::move(sessionName)),
          m_deviceName(std::move(deviceName)), m_deviceId(IceUtil::generateUUID())
    {
    }

    std::string getDeviceName(const Ice::Current& current) override
    {
        // The this-> is required: scripts() comes from a base that depends on Skeleton, where
        // unqualified lookup does not search.
        return this->scripts()->answer(current, m_deviceName);
    }
    std::string getDeviceId(const Ice::Current& current) override
    {
        return this->scripts()->answer(current, m_deviceId);
    }
    KvrCore::DeviceDescription getDeviceDescription(const Ice::Current& current) override
    {
        KvrCore::DeviceDescription description;
        description.name = m_deviceName;
        description.type = KvrCore::DeviceTypeNone;
        return this->scripts()->answer(current, description);
    }

private:
    const std::string m_deviceName;
    // Const for the object's life, so repeated queries agree, while two sessions with the same
    // device name still differ.
    const std::string m_deviceId;
};

} // namespace QxTest
