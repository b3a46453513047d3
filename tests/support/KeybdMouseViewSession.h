#pragma once
// A connected session as its display view sees it, over a keyboard/mouse
// device session: mouse synchronisation and relative moves go to the device
// session, raw mouse input is registered through XInput2, the rest does
// nothing. Header only: for programs that link the input library.
#include "display/IDisplayViewSession.h"
#include "input/RawMotionEventFilter.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"

#include <functional>

namespace QxTest {

class KeybdMouseViewSession : public Receiver::IDisplayViewSession
{
public:
    KeybdMouseViewSession(int sessionId, KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr session)
        : m_sessionId(sessionId), m_session(std::move(session))
    {
    }
    int sessionId() const override { return m_sessionId; }
    bool isConnected() const override { return true; }
    void requestDisplayResolution(int, int, int, int) override {}
    bool hasKeybdMouseSession() const override { return true; }
    void setMouseSync(bool on, std::function<void(bool)> answered) override
    {
        answered(m_session->setMouseSync(on));
    }
    bool isRelativeMouseMoveSupported() override { return m_session->isRelativeMouseMoveSupported(); }
    void pauseVideoStream() override {}
    void resumeVideoStream() override {}
    void reportError(int) override {}
    void floorOwnerChanged(bool) override {}
    bool registerRawMouseInput() override { return Receiver::RawMotionEventFilter::registerRawMouseInput(); }

private:
    int m_sessionId;
    KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr m_session;
};

} // namespace QxTest
