#pragma once
// For the tests of key-sequence edits: starting a recording and the key
// messages the keyboard hook posts to the edit while it records.
#include "core/KeyMessageEvent.h"
#include "support/EventLoop.h"
#include "ui/AbstractQuasiLineEdit.h"

#include <QApplication>

#include <cstdint>

namespace QxTest {

// Starts recording; false when the platform gives the edit no focus.
inline bool startQuasiSequenceRecording(Receiver::AbstractQuasiLineEdit* edit)
{
    edit->slotCreateQuasiSequence();
    return processEventsUntil([&] { return edit->hasFocus(); }, 30000);
}

// A key press or release as the keyboard hook posts it to the edit.
inline void sendHookKeyMessage(QWidget* edit, uint32_t virtualKey, bool down)
{
    MSG message;
    message.hwnd = edit;
    message.message = down ? WM_KEYDOWN : WM_KEYUP;
    message.wParam = virtualKey;
    message.lParam = static_cast<LPARAM>(down ? 1u : (1u | KF_REPEAT_BIT | KF_UP_BIT));
    Utilities::KeyMessageEvent event(message);
    QApplication::sendEvent(edit, &event);
}

} // namespace QxTest
