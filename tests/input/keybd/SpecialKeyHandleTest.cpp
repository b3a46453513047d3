// Recording a setup-mode key sequence: the entries a key-sequence edit builds
// from side-specific key messages, when a sequence ends, the errors on the way,
// the edit's own key events taken the same way, and the on-screen keyboard on
// touch hardware.
#include "input/keybd/SpecialKeyHandle.h"
#include "app/PropertyAccessors.h"
#include "app/TouchPreference.h"
#include "core/KeyMessageEvent.h"
#include "core/ZindraRegistry.h"
#include "input/keybd/FakeKeyboardProgram.h"
#include "input/keybd/Win32KeyboardProcess.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>

using Receiver::SpecialKeyHandle;

namespace {

// A key step in short form, which keyMessage expands into a MSG. Alt steps set message themselves,
// since the default is WM_KEYDOWN or WM_KEYUP and not the WM_SYS pair.
struct Key
{
    uint32_t vk;
    bool down;
    bool repeat = false;
    uint32_t message = 0; // 0: WM_KEYDOWN or WM_KEYUP
};

const uint32_t kVkA = 0x41;

MSG keyMessage(const Key& key)
{
    MSG msg;
    msg.message = key.message ? key.message : (key.down ? WM_KEYDOWN : WM_KEYUP);
    msg.wParam = key.vk;
    // The low bits of lParam hold the repeat count, here 1.
    uint32_t lParam = 1u;
    // As in a Windows key message, the previous-state bit is set for a repeat and for a release as
    // well, since a key being released was down. A repeat is therefore this bit without KF_UP_BIT.
    if (key.repeat || !key.down)
        lParam |= KF_REPEAT_BIT;
    if (!key.down)
        lParam |= KF_UP_BIT;
    msg.lParam = static_cast<LPARAM>(lParam);
    return msg;
}

// Keeps the handle's signals in order: "begin", "add", "end", "error N".
class SignalJournal
{
public:
    // Connects before any key is sent. With the four signals in one list, a test checks their
    // order across signals and not just their number.
    explicit SignalJournal(SpecialKeyHandle& handle)
    {
        QObject::connect(&handle, &SpecialKeyHandle::signalBeginQuasiSequence, &m_context,
                         [this] { entries << "begin"; });
        QObject::connect(&handle, &SpecialKeyHandle::signalAddTextToSequence, &m_context,
                         [this] { entries << "add"; });
        QObject::connect(&handle, &SpecialKeyHandle::signalEndQuasiSequence, &m_context,
                         [this] { entries << "end"; });
        QObject::connect(&handle, &SpecialKeyHandle::signalDisplayErrorMessage, &m_context,
                         [this](int code) { entries << QStringLiteral("error %1").arg(code); });
    }

    QStringList entries;

private:
    // Context object of the connections: its destruction disconnects the lambdas, which reach
    // entries through this. Declared after entries, it is destroyed first, so no lambda can touch
    // a dead list.
    QObject m_context;
};

// The state expected once all keys are handled. ctrl, alt and shift are net counts of presses
// minus releases, without repeats: a modifier left down gives 1, and a release without its press
// gives -1.
struct CaptureCase
{
    const char* name;
    std::vector<Key> keys;
    QString text;
    QStringList expected;
    bool recordingAfter;
    int ctrl = 0, alt = 0, shift = 0;
};

// A sequence ends when the key that began it is released, and that release is no entry: in the
// first row LShift up yields only "end".
TEST(SpecialKeyHandleTest, KeyMessagesBecomeEntriesUntilTheFirstKeyIsReleased)
{
    const Key lShiftDown{VK_LSHIFT, true}, lShiftUp{VK_LSHIFT, false};
    const Key spaceDown{VK_SPACE, true}, spaceUp{VK_SPACE, false};
    const Key lCtrlDown{VK_LCONTROL, true}, lCtrlUp{VK_LCONTROL, false};
    const Key lAltDown{VK_LMENU, true, false, WM_SYSKEYDOWN}, lAltUp{VK_LMENU, false, false, WM_SYSKEYUP};
    // In the right-hand row RCtrl is never released, so its count stays 1. Space cannot begin a
    // sequence: its press gives "begin" and error 21, its release "begin" and error 18. A or the
    // generic Shift gives error 20 on the press alone, and A leaves a running sequence intact. Six
    // entries are one too many: LAlt Up is still added, but the closing LShift up gives error 19
    // and recording goes on.
    const CaptureCase cases[] = {
        {"example",
         {lShiftDown, spaceDown, spaceUp, lShiftUp},
         "LShift Down, Space Down, Space Up",
         {"begin", "add", "add", "add", "end"},
         false},
        {"five entries",
         {lShiftDown, lCtrlDown, spaceDown, spaceUp, lCtrlUp, lShiftUp},
         "LShift Down, LCtrl Down, Space Down, Space Up, LCtrl Up",
         {"begin", "add", "add", "add", "add", "add", "end"},
         false},
        {"right-hand keys and Alt",
         {{VK_RMENU, true, false, WM_SYSKEYDOWN},
          {VK_RCONTROL, true, false, WM_SYSKEYDOWN},
          {VK_RSHIFT, true, false, WM_SYSKEYDOWN},
          {VK_RSHIFT, false, false, WM_SYSKEYUP},
          {VK_RMENU, false, false, WM_SYSKEYUP}},
         "RAlt Down, RCtrl Down, RShift Down, RShift Up",
         {"begin", "add", "add", "add", "add", "end"},
         false,
         1,
         0,
         0},
        {"Space alone", {spaceDown, spaceUp}, QString(), {"begin", "error 21", "begin", "error 18"}, true},
        {"A", {{kVkA, true}, {kVkA, false}}, QString(), {"error 20"}, true},
        {"generic Shift", {{VK_SHIFT, true}, {VK_SHIFT, false}}, QString(), {"error 20"}, true},
        {"A inside a sequence",
         {lShiftDown, {kVkA, true}, {kVkA, false}, spaceDown, spaceUp, lShiftUp},
         "LShift Down, Space Down, Space Up",
         {"begin", "add", "error 20", "add", "add", "end"},
         false},
        {"six entries",
         {lShiftDown, lCtrlDown, lAltDown, spaceDown, spaceUp, lAltUp, lShiftUp},
         "LShift Down, LCtrl Down, LAlt Down, Space Down, Space Up, LAlt Up",
         {"begin", "add", "add", "add", "add", "add", "add", "error 19"},
         true,
         1,
         0,
         0},
        {"repeats ignored",
         {lShiftDown,
          {VK_LSHIFT, true, true},
          {VK_LSHIFT, true, true},
          spaceDown,
          {VK_SPACE, true, true},
          spaceUp,
          lShiftUp},
         "LShift Down, Space Down, Space Up",
         {"begin", "add", "add", "add", "end"},
         false},
        {"pre-held modifier released",
         {lCtrlUp, lShiftDown, spaceDown, spaceUp, lShiftUp},
         "LShift Down, Space Down, Space Up",
         {"begin", "error 18", "begin", "add", "add", "add", "end"},
         false,
         -1,
         0,
         0},
        {"too short", {lShiftDown, lShiftUp}, "LShift Down", {"begin", "add", "error 18"}, true},
    };
    for (const CaptureCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh handle for each row, as counts and text would otherwise carry over.
        SpecialKeyHandle handle;
        SignalJournal journal(handle);
        handle.createQuasiSequence();
        EXPECT_TRUE(handle.isRecording());
        EXPECT_TRUE(handle.editFlag());
        for (const Key& key : row.keys) {
            MSG msg = keyMessage(key);
            // Starts at -1 to show that the handle writes it: a key message sets the result to 1
            // even when the key is refused with an error or ignored as a repeat.
            long result = -1;
            EXPECT_TRUE(handle.handleWinEvent(&msg, &result));
            EXPECT_EQ(result, 1);
        }
        EXPECT_EQ(handle.text(), row.text);
        EXPECT_EQ(journal.entries, row.expected);
        EXPECT_EQ(handle.isRecording(), row.recordingAfter);
        EXPECT_EQ(handle.ctrlCount(), row.ctrl);
        EXPECT_EQ(handle.altCount(), row.alt);
        EXPECT_EQ(handle.shiftCount(), row.shift);
    }
}

// Key messages are consumed even outside recording, while a mouse message is left alone with the
// result set to 0. The result pointer may be null in both cases.
TEST(SpecialKeyHandleTest, OtherMessagesAreNotConsumedAndNothingIsRecordedOutsideRecording)
{
    SpecialKeyHandle handle;
    SignalJournal journal(handle);
    MSG mouse;
    mouse.message = WM_MOUSEMOVE;
    long result = -1;
    EXPECT_FALSE(handle.handleWinEvent(&mouse, &result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(handle.handleWinEvent(&mouse, nullptr));

    // Not recording: the counts and signals follow the keys, the text stays.
    handle.setText("LCtrl Down, Space Down");
    // While not recording, the presses give no "add". The release of LShift then closes a sequence
    // without entries, hence error 18.
    for (const Key& key : {Key{VK_LSHIFT, true}, Key{VK_SPACE, true}, Key{VK_LSHIFT, false}}) {
        MSG msg = keyMessage(key);
        EXPECT_TRUE(handle.handleWinEvent(&msg, nullptr));
    }
    // After these keys text() is empty, and restoreText brings back the text given to setText.
    EXPECT_EQ(handle.text(), QString());
    EXPECT_EQ(journal.entries, QStringList({"begin", "error 18"}));
    EXPECT_FALSE(handle.isRecording());
    handle.restoreText();
    EXPECT_EQ(handle.text(), "LCtrl Down, Space Down");
}

// validateSequence works on the text from setText, with no key messages at all. It returns true
// without a signal, or false after exactly one error signal.
TEST(SpecialKeyHandleTest, ValidationGivesTheErrorCodeOfTheSequence)
{
    // One entry or none gives 18, and six give 19. Error 23 is for a count within the limits but a
    // wrong make-up, as with Tab, or with Space and no modifier before it. The generic Shift name
    // is valid here, although a typed VK_SHIFT is refused with error 20 during capture.
    const struct
    {
        const char* text;
        int code;
    } rows[] = {
        {"LShift Down, Space Down, Space Up", 0},
        {"Shift Down, Space Down, Space Up", 0},
        {"LShift Down", 18},
        {"", 18},
        {"LShift Down, LCtrl Down, LAlt Down, Space Down, Space Up, LAlt Up", 19},
        {"LShift Down, Tab Down", 23},
        {"Space Down, Space Up", 23},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        SpecialKeyHandle handle;
        SignalJournal journal(handle);
        handle.setText(row.text);
        EXPECT_EQ(handle.validateSequence(), row.code == 0);
        EXPECT_EQ(journal.entries,
                  row.code == 0 ? QStringList() : QStringList({QStringLiteral("error %1").arg(row.code)}));
    }
}

// Keys reach the handle in two ways: as a KeyMessageEvent from the hook and as the edit's own
// QKeyEvent. Both feed one sequence here: Space is pressed by a Qt event and released by a posted
// message, and the text reads as if they had one source.
TEST(SpecialKeyHandleTest, PostedKeyMessagesAndTheEditsOwnKeyEventsAreRecordedAlike)
{
    QWidget edit;
    SpecialKeyHandle handle;
    handle.setWindow(&edit);
    SignalJournal journal(handle);

    // Not recording: the edit keeps its events.
    Utilities::KeyMessageEvent early(keyMessage({VK_LSHIFT, true}));
    EXPECT_FALSE(handle.handleEvent(&early));

    handle.setRecording(true);
    // The edit's own key events, as Qt under X reports them: keycode and keysym.
    const uint32_t kShiftL = 50, kSpaceKey = 65;
    // Qt::Key_Shift does not tell left from right; only the native keycode and keysym do, so
    // "LShift Down" in the text shows that the native values count.
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, kShiftL, XKB_KEY_Shift_L, 0);
    // The trailing true marks auto-repeat: the event is consumed but adds no entry.
    QKeyEvent shiftRepeat(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, kShiftL, XKB_KEY_Shift_L, 0,
                          QString(), true);
    QKeyEvent spaceDown(QEvent::KeyPress, Qt::Key_Space, Qt::ShiftModifier, kSpaceKey, XKB_KEY_space, 0, " ");
    EXPECT_TRUE(handle.handleEvent(&shiftDown));
    EXPECT_TRUE(handle.handleEvent(&shiftRepeat));
    EXPECT_TRUE(handle.handleEvent(&spaceDown));
    // The hook's posted message for the release of Space.
    Utilities::KeyMessageEvent spaceUp(keyMessage({VK_SPACE, false}));
    EXPECT_TRUE(handle.handleEvent(&spaceUp));
    QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, kShiftL, XKB_KEY_Shift_L, 0);
    EXPECT_TRUE(handle.handleEvent(&shiftUp));

    EXPECT_EQ(handle.text(), "LShift Down, Space Down, Space Up");
    // The early LShift press left no trace: there is a single "begin", and three "add" for the two
    // presses and the release of Space.
    EXPECT_EQ(journal.entries, QStringList({"begin", "add", "add", "add", "end"}));
    // Not a key event, so the handle does not take it.
    QEvent other(QEvent::Enter);
    EXPECT_FALSE(handle.handleEvent(&other));
}

// Leaving the edit must undo recording, the hook and the modifier counts together. A modifier
// released while another window has the focus does not reach the edit, so a count kept over
// focus-out could stay above 0.
TEST(SpecialKeyHandleTest, FocusOutStopsRecordingResetsTheCountsAndUnhooks)
{
    QWidget edit;
    edit.setFocusPolicy(Qt::StrongFocus);
    edit.show();
    edit.activateWindow();
    // Sets Qt's active window directly, without waiting for a window manager. Where this has no
    // effect, the test is skipped before a handle or a hook exists.
    QApplication::setActiveWindow(&edit);
    if (QApplication::activeWindow() != &edit)
        GTEST_SKIP() << "the platform gives the test window no activation";
    // A short retry policy replaces the default. The test checks isHooked at once and does not
    // wait for the Grabbed state, so it does not rely on the grab succeeding.
    SpecialKeyHandle handle(nullptr, nullptr,
                            Receiver::KeybdHookThread::RetryPolicy{1, std::chrono::milliseconds(1)});
    handle.setWindow(&edit);
    SignalJournal journal(handle);
    handle.createQuasiSequence();
    EXPECT_TRUE(handle.isHooked());
    // Starting again while hooked keeps the one hook.
    handle.createQuasiSequence();
    EXPECT_TRUE(handle.isHooked());
    MSG shift = keyMessage({VK_LSHIFT, true});
    MSG ctrl = keyMessage({VK_LCONTROL, true});
    handle.handleWinEvent(&shift, nullptr);
    handle.handleWinEvent(&ctrl, nullptr);
    // Makes sure that there is a count to reset, or the zeros below would prove nothing.
    ASSERT_EQ(handle.shiftCount(), 1);

    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    handle.focusOutEvent(&out);
    EXPECT_FALSE(handle.isRecording());
    EXPECT_FALSE(handle.isHooked());
    EXPECT_EQ(handle.shiftCount(), 0);
    EXPECT_EQ(handle.ctrlCount(), 0);
    EXPECT_EQ(handle.altCount(), 0);

    // Recording again after focus-out hooks again.
    handle.createQuasiSequence();
    EXPECT_TRUE(handle.isHooked());
    // stopRecording lets go of the hook by itself, without a focus change.
    handle.stopRecording();
    EXPECT_FALSE(handle.isHooked());
}

// The on-screen keyboard on touch hardware, with a stand-in keyboard program.
class SpecialKeyHandleTouchTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so no test works with a script
    // that could not be written.
    void SetUp() override
    {
        ASSERT_TRUE(m_keyboard.ok());
        m_script = m_keyboard.path();
    }

    void TearDown() override
    {
        // The registry is shared by the whole process, so a preference left in it would reach
        // later tests. The check covers a test that registered none, since TearDown also runs
        // after a failed SetUp.
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        if (registry->contains("TouchPreference"))
            registry->remove("TouchPreference");
    }

    // Registers a preference whose touch answer is fixed by the argument, so the tests do not
    // depend on the machine's hardware. The lambda copies touch and stays valid after this method
    // returns.
    void registerTouch(bool touch)
    {
        Receiver::setStringProperty("ForceDesktopUI", "0");
        m_preference =
            Receiver::TouchPreference::create(new Receiver::TouchPreference([touch] { return touch; }));
    }

    // Waits until the process has ended (it may already be reaped).
    static bool ended(pid_t pid)
    {
        // A pidfd becomes readable when its process ends, even before it is reaped, so poll can
        // wait without taking the exit status from whoever reaps it.
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        // ESRCH means that the process is already gone. Another failure, such as a kernel without
        // this call, counts as not ended, so the test fails and does not pass by mistake.
        if (fd < 0)
            return errno == ESRCH;
        pollfd descriptor{fd, POLLIN, 0};
        // poll gives 1 once the process has ended, 0 after ten seconds and -1 on an error, so a
        // process that hangs turns into false.
        const bool done = poll(&descriptor, 1, 10000) == 1;
        close(fd);
        return done;
    }

    // Owns the temporary folder with the script that m_script points to. As a fixture member it
    // outlives the launchers, which are locals of the test bodies.
    QxTest::FakeKeyboardProgram m_keyboard;
    std::string m_script;
    std::shared_ptr<Receiver::TouchPreference> m_preference;
};

TEST_F(SpecialKeyHandleTouchTest, OnTouchHardwareTheKeyboardComesWithTheFocusAndGoesWithIt)
{
    registerTouch(true);
    // Another process of the same program, not started by the handle.
    const pid_t bystander = m_keyboard.startBystander();
    // startBystander gives 0 on failure, and kill with pid 0 below would signal the test's own
    // process group, so the test must stop here.
    ASSERT_GT(bystander, 0);
    // Declared before the handle, which is given its address, so the handle is destroyed first.
    Utilities::Win32KeyboardProcess launcher(m_script);
    SpecialKeyHandle handle(nullptr, &launcher);
    ASSERT_TRUE(handle.isTouchKeyboardEnabled());

    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    handle.focusInEvent(&in);
    // The pid is kept because processId gives 0 once the keyboard is closed, and ended needs the
    // real one.
    const pid_t started = launcher.processId();
    ASSERT_GT(started, 0);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    handle.focusOutEvent(&out);
    EXPECT_EQ(launcher.processId(), 0);
    EXPECT_TRUE(ended(started));

    // A right click brings up nothing, a left click the keyboard; Tab while
    // recording closes it.
    const QPointF at(5, 5);
    QMouseEvent right(QEvent::MouseButtonRelease, at, at, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    handle.mouseReleaseEvent(&right);
    EXPECT_EQ(launcher.processId(), 0);
    QMouseEvent left(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    handle.mouseReleaseEvent(&left);
    const pid_t again = launcher.processId();
    ASSERT_GT(again, 0);
    // No focus-out is involved here: stopRecording closes the keyboard even though the test never
    // called createQuasiSequence.
    handle.stopRecording();
    EXPECT_EQ(launcher.processId(), 0);
    EXPECT_TRUE(ended(again));

    // Only what the handle started was ended.
    int status = 0;
    // With WNOHANG, 0 means a child that is still running; an ended one would give its pid. The
    // bystander runs from the same script path, so ending keyboards by program and not by pid
    // would show here.
    EXPECT_EQ(waitpid(bystander, &status, WNOHANG), 0);
    kill(bystander, SIGTERM);
    // Waits for the end and reaps the bystander, so no zombie stays behind.
    waitpid(bystander, &status, 0);
}

TEST_F(SpecialKeyHandleTouchTest, WithoutTouchTheKeyboardIsNeverStarted)
{
    // The order matters: the first pass has no TouchPreference in the registry, and once
    // registerTouch has run, it stays there until TearDown. A missing preference and one that
    // answers false must both keep the keyboard off.
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered);
        if (registered)
            registerTouch(false);
        Utilities::Win32KeyboardProcess launcher(m_script);
        SpecialKeyHandle handle(nullptr, &launcher);
        EXPECT_FALSE(handle.isTouchKeyboardEnabled());
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        handle.focusInEvent(&in);
        const QPointF at(5, 5);
        QMouseEvent left(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        handle.mouseReleaseEvent(&left);
        EXPECT_EQ(launcher.processId(), 0);
        // Nothing was started, so this also runs close on a launcher without a process.
        launcher.close();
    }
}

} // namespace
