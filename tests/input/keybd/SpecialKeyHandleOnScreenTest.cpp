// Recording a key sequence on a real X display: the keys typed reach a test
// edit through the keyboard hook and become the sequence's entries; focus
// leaving the edit lets go of the keyboard.
#include "core/LogCapture.h"
#include "input/keybd/SpecialKeyHandle.h"
#include "support/EventLoop.h"
#include "support/XWindows.h"
#include "support/xcbgrab/XcbPassiveGrabClient.h"

#include <QApplication>
#include <QFocusEvent>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

using Receiver::SpecialKeyHandle;

namespace {

// A key-sequence edit reduced to what the handle needs: it hands every event
// to the handle first and tells it of focus changes.
class SequenceEdit : public QWidget
{
public:
    explicit SequenceEdit(SpecialKeyHandle& handle) : m_handle(handle)
    {
        setFocusPolicy(Qt::StrongFocus);
        resize(240, 40);
    }

protected:
    bool event(QEvent* event) override
    {
        if (m_handle.handleEvent(event))
            return true;
        return QWidget::event(event);
    }
    void focusInEvent(QFocusEvent* event) override { m_handle.focusInEvent(event); }
    void focusOutEvent(QFocusEvent* event) override { m_handle.focusOutEvent(event); }

private:
    SpecialKeyHandle& m_handle;
};

} // namespace

TEST(SpecialKeyHandleOnScreenTest, ShiftSpaceTypedIntoTheEditIsRecordedThroughTheHook)
{
    const std::string missing = QxTest::missingForXWindowTests();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    QxTest::LogCapture log;
    QxTest::XcbPassiveGrabClient desktop;
    ASSERT_TRUE(desktop.ok());
    SpecialKeyHandle handle;
    SequenceEdit edit(handle);
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return QApplication::activeWindow() == &edit && QApplication::focusWidget() == &edit; }));
    int ends = 0;
    QObject::connect(&handle, &SpecialKeyHandle::signalEndQuasiSequence, [&ends] { ++ends; });

    handle.setWindow(&edit);
    handle.createQuasiSequence();
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return handle.grabState() == Receiver::KeybdHookThread::GrabState::Grabbed; }));
    ASSERT_TRUE(handle.isRecording());

    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "Shift_L", "key", "space", "keyup", "Shift_L"}), 0);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return ends == 1; }));
    EXPECT_EQ(handle.text().toStdString(), "LShift Down, Space Down, Space Up");
    EXPECT_FALSE(handle.isRecording());
    // Our own grab's focus change did not end the hook.
    EXPECT_TRUE(handle.isHooked());

    // Recording again while the hook holds the keyboard keeps that hook.
    handle.createQuasiSequence();
    EXPECT_EQ(handle.grabState(), Receiver::KeybdHookThread::GrabState::Grabbed);
    EXPECT_EQ(QxTest::LogCapture::count(
                  "WinKeybdHook::hookKeybd: unable to grab hook thread - in use by another object"),
              0u);
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "Shift_L", "key", "space", "keyup", "Shift_L"}), 0);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return ends == 2; }));
    EXPECT_EQ(handle.text().toStdString(), "LShift Down, Space Down, Space Up");

    // Focus moves elsewhere: the keyboard is free again for the desktop.
    EXPECT_TRUE(desktop.sync().empty());
    other.show();
    other.activateWindow();
    other.setFocus();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !handle.isHooked(); }));
    EXPECT_EQ(handle.shiftCount(), 0);
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "alt+Tab"}), 0);
    // Tab's grab also takes the Alt release that comes while it is held.
    std::vector<std::string> presses;
    for (const auto& entry : desktop.waitFor(3))
        if (entry.press)
            presses.push_back(entry.name);
    EXPECT_EQ(presses, std::vector<std::string>{"Tab"});
}
