#pragma once
// The transport adapter of one session: forwards to the session's current
// keyboard/mouse device session. Registered per session id. Until a device
// session is set (the session connects), nothing is sent and messages are
// refused.
#include "core/ZindraObjectT.h"
#include "input/InputSystemToTransportAdapter.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"

namespace Receiver {

class InputSystemToIceTransportAdapter : public InputSystemToTransportAdapter,
                                         public Zindra::ZindraObjectT<InputSystemToIceTransportAdapter>
{
public:
    ZINDRA_NAME("InputSystemToIceTransportAdapter")

    ~InputSystemToIceTransportAdapter() override;

    void releaseKeysAndButtons() override;
    void sendCtrlAltDelete() override;
    void synchronizeLockKeys() override;
    bool handleMsg(const MSG& msg) override;
    // Pen data is not sent to the Sender.
    void handlePenData(const std::shared_ptr<PenData>& data) override;
    void syncMouse(int x, int y) override;

    void setKeybdMouseSession(const KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr& session);
    // Held for the session's lifetime; never called.
    void setPenSession(const KvrCore::SessionIntfPtr& session);

private:
    KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr m_keybdMouseSession;
    KvrCore::SessionIntfPtr m_penSession;
};

} // namespace Receiver
