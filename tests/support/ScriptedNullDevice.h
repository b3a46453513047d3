#pragma once
// The scripted Sender's do-nothing device: counts the receiver's greetings and
// greets the receiver's peer back over the connection the peer connected on.
#include "support/ScriptedDeviceSessionT.h"

#include <KvrCore/NullVirtualDeviceSessionIceIntf.h>

#include <atomic>

namespace QxTest {

class ScriptedNullDevice : public ScriptedDeviceSessionT<KvrCore::NullVirtualDeviceSessionIceIntf>
{
public:
    explicit ScriptedNullDevice(std::shared_ptr<const SenderScripts> scripts);

    void helloWorld(const Ice::Current& current) override;

    int greetings() const { return m_greetings; }
    // Calls helloWorld on the receiver's peer (two-way); false without a peer.
    bool greetPeer();

private:
    std::atomic<int> m_greetings{0};
};

} // namespace QxTest
