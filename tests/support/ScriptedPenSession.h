#pragma once
// The scripted Sender's pen device session: reports pen support (interface
// version 1), keeps the events it receives and binds a registered receiver to
// the connection over which it registered.
#include "support/ScriptedDeviceSessionT.h"

#include <KvrPen/PenSenderSessionIceIntf.h>

#include <vector>

namespace QxTest {

class ScriptedPenSession : public ScriptedDeviceSessionT<KvrPen::PenSenderSessionIceIntf>
{
public:
    explicit ScriptedPenSession(std::shared_ptr<const SenderScripts> scripts);

    void handleDeviceEvent(const KvrPen::IDeviceEvent& deviceEvent, const Ice::Current& current) override;
    void handleInputEvent(const KvrPen::IInputEvent& inputEvent, const Ice::Current& current) override;
    Ice::Int getPenInterfaceVersion(const Ice::Current& current) override;
    Ice::Int getPenLibraryVersion(const Ice::Current& current) override;
    bool registerReceiver(const Ice::Identity& receiver, Ice::Int value1, Ice::Int value2,
                          const Ice::Current& current) override;

    std::vector<KvrPen::IDeviceEvent> deviceEvents() const;
    std::vector<KvrPen::IInputEvent> inputEvents() const;
    // The registered receiver object, bound to its connection; null before.
    Ice::ObjectPrx receiver() const;

private:
    mutable std::mutex m_penMutex;
    std::vector<KvrPen::IDeviceEvent> m_deviceEvents;
    std::vector<KvrPen::IInputEvent> m_inputEvents;
    Ice::ObjectPrx m_receiver;
};

} // namespace QxTest
