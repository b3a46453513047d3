/*
 * Turns each key, mouse, wheel and lock-state call into one short text and appends it to an
 * InputRecordLog, which a test reads or waits on. The session and the extended-mouse facet hold
 * the log by shared pointer, so when both are given the same one their events form a single
 * sequence. Handlers run on Ice's threads while a test reads from its own, so the log guards its
 * list with a mutex and hands out copies. The two capability queries record nothing and are
 * answered through the scripts.
 */
#include "support/ScriptedKeybdMouseSession.h"

namespace QxTest {

namespace {

std::string point(int x, int y)
{
    return std::to_string(x) + " " + std::to_string(y);
}

const char* mouseTypeText(KvrKeybdMouse::MouseEventType type)
{
    // There is no default label, so a compiler can warn about an enumerator without a text; a
    // value outside the list ends at "?".
    switch (type) {
    case KvrKeybdMouse::MousePress: return "press";
    case KvrKeybdMouse::MouseRelease: return "release";
    case KvrKeybdMouse::MouseMove: return "move";
    case KvrKeybdMouse::MouseSync: return "sync";
    case KvrKeybdMouse::MouseRelativeMove: return "relative";
    }
    return "?";
}

const char* buttonText(KvrKeybdMouse::MouseButton button)
{
    // NoButton needs a text too, as every mouse record ends in a button, moves included.
    switch (button) {
    case KvrKeybdMouse::LeftButton: return "left";
    case KvrKeybdMouse::MiddleButton: return "middle";
    case KvrKeybdMouse::RightButton: return "right";
    case KvrKeybdMouse::NoButton: return "none";
    }
    return "?";
}

} // namespace

void InputRecordLog::record(const Ice::Current& current, std::string text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Ice gives a oneway request the id 0 and a twoway one a non-zero id.
        m_records.push_back({std::move(text), current.requestId == 0});
    }
    // Wakes all waiters, as each may be waiting for a different count.
    m_changed.notify_all();
}

std::vector<InputRecord> InputRecordLog::records() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

std::vector<std::string> InputRecordLog::texts() const
{
    std::vector<std::string> texts;
    // records() takes the lock itself and returns a copy. Locking m_mutex here as well would
    // deadlock, since it is not recursive.
    for (const auto& record : records())
        texts.push_back(record.text);
    return texts;
}

void InputRecordLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

bool InputRecordLog::waitForCount(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping, so records already present count and the call can
    // return true at once. After clear() the count starts from zero again.
    return m_changed.wait_for(lock, timeout, [&] { return m_records.size() >= count; });
}

ScriptedKeybdMouseSession::ScriptedKeybdMouseSession(std::shared_ptr<const SenderScripts> scripts,
                                                     std::shared_ptr<InputRecordLog> log)
    : ScriptedDeviceSessionT(std::move(scripts), "KeybdMouseSessionIce", "KeybdMouse"), m_log(std::move(log))
{
}

void ScriptedKeybdMouseSession::handleKeyEvent(const KvrKeybdMouse::IKeyInputEvent& keyEvent,
                                               const Ice::Current& current)
{
    // Indexed by the number of valueType: 0 gives K, 1 U, 2 S and 3 R. The mask keeps the index
    // within the four letters, so a value of 5 would read as U.
    static const char types[] = {'K', 'U', 'S', 'R'};
    std::string text = "key ";
    text += types[keyEvent.valueType & 3];
    text += std::to_string(keyEvent.keyValue);
    // Any event type other than KeyPressed is written as "up".
    text += keyEvent.eventType == KvrKeybdMouse::KeyPressed ? " down" : " up";
    if (keyEvent.keypad)
        text += " keypad";
    m_log->record(current, text);
}

void ScriptedKeybdMouseSession::handleMouseEvent(const KvrKeybdMouse::IMouseInputEvent& mouseEvent,
                                                 const Ice::Current& current)
{
    m_log->record(current, std::string("mouse ") + mouseTypeText(mouseEvent.eventType) + " " +
                               point(mouseEvent.x, mouseEvent.y) + " " + buttonText(mouseEvent.button));
}

void ScriptedKeybdMouseSession::handleWheelEvent(const KvrKeybdMouse::IWheelInputEvent& wheelEvent,
                                                 const Ice::Current& current)
{
    m_log->record(current, "wheel " + point(wheelEvent.x, wheelEvent.y) + " " + std::to_string(wheelEvent.delta));
}

void ScriptedKeybdMouseSession::setCapsLockState(bool on, const Ice::Current& current)
{
    m_log->record(current, on ? "caps 1" : "caps 0");
}

void ScriptedKeybdMouseSession::setNumLockState(bool on, const Ice::Current& current)
{
    m_log->record(current, on ? "num 1" : "num 0");
}

void ScriptedKeybdMouseSession::setScrollLockState(bool on, const Ice::Current& current)
{
    m_log->record(current, on ? "scroll 1" : "scroll 0");
}

void ScriptedKeybdMouseSession::setMouseSync(bool enabled, const Ice::Current& current)
{
    m_log->record(current, enabled ? "sync 1" : "sync 0");
}

bool ScriptedKeybdMouseSession::isOnewayMouseMoveSupported(const Ice::Current& current)
{
    return scripts()->answer(current, true);
}

bool ScriptedKeybdMouseSession::isRelativeMouseMoveSupported(const Ice::Current& current)
{
    return scripts()->answer(current, true);
}

ScriptedExtendedMouseFacet::ScriptedExtendedMouseFacet(std::shared_ptr<InputRecordLog> log) : m_log(std::move(log))
{
}

void ScriptedExtendedMouseFacet::handleExtendedMouseEvent(const KvrKeybdMouse::IExtendedMouseEvent& extendedEvent,
                                                          const Ice::Current& current)
{
    // Button values count from zero and are written from one, so value 0 at 10, 20 gives "xbutton
    // press 10 20 1". Any event type other than ExtendedPress is written as "release".
    m_log->record(current, std::string("xbutton ") +
                               (extendedEvent.eventType == KvrKeybdMouse::ExtendedPress ? "press " : "release ") +
                               point(extendedEvent.x, extendedEvent.y) + " " +
                               std::to_string(int(extendedEvent.button) + 1));
}

void ScriptedExtendedMouseFacet::handleHorizontalWheelEvent(const KvrKeybdMouse::IWheelInputEvent& wheelEvent,
                                                            const Ice::Current& current)
{
    // Both wheels send the same event type, so only the first word tells their records apart.
    m_log->record(current, "hwheel " + point(wheelEvent.x, wheelEvent.y) + " " + std::to_string(wheelEvent.delta));
}

} // namespace QxTest
