#pragma once
// The transport adapter of one session: forwards to the session's current
// keyboard/mouse device session. Registered per session id. Until a device
// session is set (the session connects), nothing is sent and messages are
// refused.
#include "core/ZindraObjectT.h"
#include "input/InputSystemToTransportAdapter.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"
#include "input/WinPenReceiverSessionIntf.h"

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
    void beginBatch() override;
    void endBatch() override;

    void setKeybdMouseSession(const KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr& session);
    // Held for the session's lifetime; pen data does not go to it.
    void setPenSession(const KvrPen::WinPenReceiverSessionIntfPtr& session);
    KvrPen::WinPenReceiverSessionIntfPtr penSession() const { return m_penSession; }

private:
    KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr m_keybdMouseSession;
    KvrPen::WinPenReceiverSessionIntfPtr m_penSession;
};

} // namespace Receiver
