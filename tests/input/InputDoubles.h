/*
 * Doubles that let a test read what the input system did, and in which order. The transport, UI
 * and operator doubles each append one line of text per recorded call to a journal they are
 * handed, and because they can share the same one, calls to different doubles can be compared as a
 * single sequence. A test clears the journal before the step it looks at and then compares the
 * whole of it. The session and settings doubles record nothing and give fixed answers, and a
 * helper builds a zoom calculator with known sizes.
 */
#pragma once
// Recording doubles of what the input system talks to: each call is written
// to one shared journal as "who.operation args".
#include "display/IDisplayViewSession.h"
#include "display/IDisplayViewSettings.h"
#include "display/ZoomCalculator.h"
#include "input/InputRouterOperator.h"
#include "input/InputSystemToTransportAdapter.h"
#include "input/InputSystemToUiAdapter.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QxInputTest {

using Journal = std::vector<std::string>;

// WM_KEYDOWN with wParam 'A' becomes "down 65"; a message that is none of the four key messages
// becomes "msg" and its wParam. lParam is not part of the text, so a test that needs it reads the
// recorded messages instead.
inline std::string keyText(const MSG& msg)
{
    const char* kind = msg.message == WM_KEYDOWN     ? "down"
                       : msg.message == WM_KEYUP     ? "up"
                       : msg.message == WM_SYSKEYDOWN ? "sysdown"
                       : msg.message == WM_SYSKEYUP  ? "sysup"
                                                     : "msg";
    return std::string(kind) + " " + std::to_string(msg.wParam);
}

class RecordingTransport : public Receiver::InputSystemToTransportAdapter
{
public:
    explicit RecordingTransport(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}
    void releaseKeysAndButtons() override { m_journal->push_back("transport.releaseKeysAndButtons"); }
    void sendCtrlAltDelete() override { m_journal->push_back("transport.sendCtrlAltDelete"); }
    void synchronizeLockKeys() override { m_journal->push_back("transport.synchronizeLockKeys"); }
    // The entry is written before the refusal is looked up, so the position compared is that of
    // this call's own entry. With refused = {2} and one entry already in the journal, this call
    // writes the second and answers false. Entries of the other doubles count too, and clearing
    // the journal starts the positions again at 1.
    bool handleMsg(const MSG& msg) override
    {
        m_journal->push_back("transport.handleMsg " + keyText(msg));
        messages.push_back(msg);
        return refused.count(m_journal->size()) == 0;
    }
    // Notes only that pen data came and when, not what it held.
    void handlePenData(const std::shared_ptr<Receiver::PenData>&) override
    {
        m_journal->push_back("transport.handlePenData");
    }
    void syncMouse(int x, int y) override
    {
        m_journal->push_back("transport.syncMouse " + std::to_string(x) + " " + std::to_string(y));
    }
    // Journal positions (1-based) at which handleMsg answers false.
    std::set<std::size_t> refused;
    // Whole copies of the messages, refused ones included. Clearing the journal does not clear
    // them.
    std::vector<MSG> messages;

private:
    std::shared_ptr<Journal> m_journal;
};

class RecordingUi : public Receiver::InputSystemToUiAdapter
{
public:
    explicit RecordingUi(std::shared_ptr<Journal> journal) : m_journal(std::move(journal)) {}
    void handleSetupModeKey(unsigned short key) override { note("handleSetupModeKey " + std::to_string(key)); }
    void enterSetupMode() override { note("enterSetupMode"); }
    void leaveSetupMode() override { note("leaveSetupMode"); }
    void updateToggleStates() override { note("updateToggleStates"); }
    // A refusal only blocks entering: with refuseGameMode set, a view that is off stays off and
    // the answer is false, while one that is already on stays on and answers true. The call is
    // noted in both cases.
    bool enableGameMode() override
    {
        note("enableGameMode");
        gameModeOn = gameModeOn || !refuseGameMode;
        return gameModeOn;
    }
    // Leaving works whether or not refuseGameMode is set.
    void disableGameMode() override
    {
        note("disableGameMode");
        gameModeOn = false;
    }
    // A mere query, so it is left out of the journal, and asking for the state does not disturb an
    // expected sequence.
    bool gameMode() const override { return gameModeOn; }
    void centerCursor() override { note("centerCursor"); }
    void setVirtualMouseState(bool on) override { note(on ? "setVirtualMouseState 1" : "setVirtualMouseState 0"); }
    void updateCursor() override { note("updateCursor"); }
    void updateView() override { note("updateView"); }
    void gestureTriggered(int gestureId) override { note("gestureTriggered " + std::to_string(gestureId)); }
    void dismissGestureNotifications() override { note("dismissGestureNotifications"); }
    void updateLetterbox() override { note("updateLetterbox"); }
    // The view's game mode, and whether the view refuses to enter it.
    bool gameModeOn = false;
    bool refuseGameMode = false;

private:
    void note(const std::string& text) { m_journal->push_back("ui." + text); }
    std::shared_ptr<Journal> m_journal;
};

class RecordingOperator : public Receiver::InputRouterOperator
{
public:
    // The base class gets no router. The overrides below only write to the journal and do not call
    // the base, so they need none.
    explicit RecordingOperator(std::shared_ptr<Journal> journal)
        : Receiver::InputRouterOperator(nullptr), m_journal(std::move(journal))
    {
    }
    void enableSetupMode() override { note("enableSetupMode"); }
    void disableSetupMode() override { note("disableSetupMode"); }
    void enableGameMode() override { note("enableGameMode"); }
    void disableGameMode() override { note("disableGameMode"); }
    void enableVirtualMouse() override { note("enableVirtualMouse"); }
    void disableVirtualMouse() override { note("disableVirtualMouse"); }
    void handleConnectionOk() override { note("handleConnectionOk"); }
    void handleConnectionWarning() override { note("handleConnectionWarning"); }
    void handleDisconnected() override { note("handleDisconnected"); }
    void reloadGestureMappings() override { note("reloadGestureMappings"); }
    // The id comes last, after the text: sequence "F1 Down" with id 3 gives
    // "operator.addSpecialKeySequence F1 Down 3".
    void addSpecialKeySequence(const std::string& text, int id) override
    {
        note("addSpecialKeySequence " + text + " " + std::to_string(id));
    }
    void removeSpecialKeySequence(int id) override { note("removeSpecialKeySequence " + std::to_string(id)); }
    void enableSendFirstKeyInSequence() override { note("enableSendFirstKeyInSequence"); }
    void disableSendFirstKeyInSequence() override { note("disableSendFirstKeyInSequence"); }
    void enableKeyRepeat() override { note("enableKeyRepeat"); }
    void disableKeyRepeat() override { note("disableKeyRepeat"); }

private:
    void note(const std::string& text) { m_journal->push_back("operator." + text); }
    std::shared_ptr<Journal> m_journal;
};

// A session's zoom calculator showing a 1920x1080 desktop in a 960x540 view
// at the given scale, origin at the top left.
inline std::shared_ptr<Receiver::ZoomCalculator> zoomCalculator(double scale)
{
    auto zoom = std::make_shared<Receiver::ZoomCalculator>();
    // The frame is twice the view in both directions (1920 / 960 = 1080 / 540 = 2), so one scale
    // suits both axes.
    zoom->setFrameSize(1920, 1080);
    zoom->setViewportSize(960, 540);
    zoom->setScale(scale, Utilities::Pixel::Point(0, 0));
    return zoom;
}

// A connected session as its display view sees it, without a device session.
class ConnectedViewSession : public Receiver::IDisplayViewSession
{
public:
    int sessionId() const override { return 87; }
    bool isConnected() const override { return true; }
    void requestDisplayResolution(int, int, int, int) override {}
    bool hasKeybdMouseSession() const override { return true; }
    // Answers within the call itself and grants what was asked, so the caller's callback has
    // already run when this returns. The callback must not be empty, as calling an empty
    // std::function throws.
    void setMouseSync(bool on, std::function<void(bool)> answered) override { answered(on); }
    bool isRelativeMouseMoveSupported() override { return false; }
    void pauseVideoStream() override {}
    void resumeVideoStream() override {}
    void reportError(int) override {}
    void floorOwnerChanged(bool) override {}
    bool registerRawMouseInput() override { return false; }
};

// Display view settings that are all false or 0.
class UnsetViewSettings : public Receiver::IDisplayViewSettings
{
public:
    bool boolValue(const std::string&, int) const override { return false; }
    int intValue(const std::string&, int) const override { return 0; }
    // The value is dropped; intValue still answers 0 afterwards.
    void setIntValue(const std::string&, int, int) override {}
    bool touchPreference() const override { return false; }
};

} // namespace QxInputTest
