#pragma once
// The scripted Sender's keyboard/mouse device session and its extended-mouse
// facet. Both keep one record per event they receive, in arrival order, as
// short texts, each marked oneway or twoway:
//   "key K5 down", "key K74 up keypad", "key U97 down", "key S58 down"
//   "caps 1", "num 0", "scroll 1", "sync 1"
//   "mouse press 10 20 left", "mouse move 3 4 none", "mouse relative 5 -3 none"
//   "wheel 10 20 120", "xbutton press 10 20 1", "hwheel 10 20 -120"
// isOnewayMouseMoveSupported and isRelativeMouseMoveSupported answer true
// unless scripted.
#include "support/ScriptedDeviceSessionT.h"

#include <KvrKeybdMouse/ExtendedMouseFacet.h>
#include <KvrKeybdMouse/KeybdMouseSessionIceIntf.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace QxTest {

struct InputRecord
{
    std::string text;
    bool oneway = false;
};

class InputRecordLog
{
public:
    void record(const Ice::Current& current, std::string text);
    std::vector<InputRecord> records() const;
    std::vector<std::string> texts() const;
    void clear();
    // Blocks until at least `count` records have arrived or the time is up.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<InputRecord> m_records;
};

class ScriptedKeybdMouseSession : public ScriptedDeviceSessionT<KvrKeybdMouse::KeybdMouseSessionIceIntf>
{
public:
    ScriptedKeybdMouseSession(std::shared_ptr<const SenderScripts> scripts, std::shared_ptr<InputRecordLog> log);

    void handleKeyEvent(const KvrKeybdMouse::IKeyInputEvent& keyEvent, const Ice::Current& current) override;
    void handleMouseEvent(const KvrKeybdMouse::IMouseInputEvent& mouseEvent, const Ice::Current& current) override;
    void handleWheelEvent(const KvrKeybdMouse::IWheelInputEvent& wheelEvent, const Ice::Current& current) override;
    void setCapsLockState(bool on, const Ice::Current& current) override;
    void setNumLockState(bool on, const Ice::Current& current) override;
    void setScrollLockState(bool on, const Ice::Current& current) override;
    void setMouseSync(bool enabled, const Ice::Current& current) override;
    bool isOnewayMouseMoveSupported(const Ice::Current& current) override;
    bool isRelativeMouseMoveSupported(const Ice::Current& current) override;

private:
    std::shared_ptr<InputRecordLog> m_log;
};

class ScriptedExtendedMouseFacet : public KvrKeybdMouse::ExtendedMouseFacet
{
public:
    explicit ScriptedExtendedMouseFacet(std::shared_ptr<InputRecordLog> log);

    void handleExtendedMouseEvent(const KvrKeybdMouse::IExtendedMouseEvent& extendedEvent,
                                  const Ice::Current& current) override;
    void handleHorizontalWheelEvent(const KvrKeybdMouse::IWheelInputEvent& wheelEvent,
                                    const Ice::Current& current) override;

private:
    std::shared_ptr<InputRecordLog> m_log;
};

} // namespace QxTest
