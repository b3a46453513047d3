// The keyboard hook on a real X display: keys a window manager would take
// reach the hooked window instead, and reach the window manager again once the
// hook is gone; a second hook waits for the first one's grab.
#include "core/KeyMessageEvent.h"
#include "core/LogCapture.h"
#include "input/keybd/WinKeybdHook.h"
#include "support/EventLoop.h"
#include "support/XWindows.h"
#include "support/xcbgrab/XTestTyper.h"
#include "support/xcbgrab/XcbPassiveGrabClient.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <thread>

using namespace Receiver;

namespace {

// A focusable window that keeps the key messages the hook posts to it and,
// like the display view, unhooks on focus-out.
class KeyMessageWindow : public QWidget
{
public:
    explicit KeyMessageWindow(WinKeybdHook* hook = nullptr) : m_hook(hook)
    {
        setFocusPolicy(Qt::StrongFocus);
        resize(200, 150);
    }

    std::vector<MSG> messages;
    int focusOuts = 0;

protected:
    void customEvent(QEvent* event) override
    {
        if (Utilities::KeyMessageEvent::isA(event))
            messages.push_back(static_cast<Utilities::KeyMessageEvent*>(event)->message);
    }
    void focusOutEvent(QFocusEvent*) override
    {
        ++focusOuts;
        if (m_hook)
            m_hook->unhookKeybd();
    }

private:
    WinKeybdHook* m_hook;
};

// Keys typed from inside the process, so that these tests also run under
// ThreadSanitizer, where a threaded process must not fork.
bool typeKeys(const QStringList& arguments)
{
    return QxTest::XTestTyper::type(arguments);
}

// Entries of a folder of /proc/self (descriptors, threads).
size_t entriesOf(const char* folder)
{
    size_t count = 0;
    if (DIR* listing = opendir(folder)) {
        while (readdir(listing))
            ++count;
        closedir(listing);
    }
    return count;
}

class WinKeybdHookOnScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string missing = QxTest::missingForXWindowTests();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }

    // Shows the window and makes it the active window with the focus.
    void activate(QWidget& window)
    {
        window.show();
        window.activateWindow();
        window.setFocus();
        ASSERT_TRUE(QxTest::processEventsUntil([&] {
            return QApplication::activeWindow() == &window && QApplication::focusWidget() == &window;
        }));
    }

    // Hooks the window and waits until the hook holds the keyboard.
    static void hookAndWait(WinKeybdHook& hook, QWidget& window)
    {
        hook.hookKeybd(&window);
        ASSERT_TRUE(hook.isHooked());
        ASSERT_TRUE(grabbed(hook));
    }

    static bool grabbed(const WinKeybdHook& hook)
    {
        return QxTest::processEventsUntil(
            [&] { return hook.grabState() == KeybdHookThread::GrabState::Grabbed; });
    }

    static bool received(const KeyMessageWindow& window, size_t count)
    {
        return QxTest::processEventsUntil([&] { return window.messages.size() >= count; });
    }
};

} // namespace

TEST_F(WinKeybdHookOnScreenTest, AltTabAndSuperReachTheHookedWindowAndNotTheDesktopUntilUnhooked)
{
    QxTest::XcbPassiveGrabClient desktop;
    ASSERT_TRUE(desktop.ok());
    WinKeybdHook hook(false);
    KeyMessageWindow window;
    activate(window);
    ASSERT_NO_FATAL_FAILURE(hookAndWait(hook, window));

    ASSERT_TRUE(typeKeys({"key", "alt+Tab", "super"}));
    ASSERT_TRUE(received(window, 6));
    struct Expected
    {
        uint32_t message;
        uint64_t vk;
        bool altBit;
    };
    // xdotool lets go of the keys in the order it pressed them.
    const Expected expected[] = {{WM_KEYDOWN, VK_LMENU, true}, {WM_KEYDOWN, VK_TAB, true},
                                 {WM_KEYUP, VK_LMENU, false},  {WM_KEYUP, VK_TAB, false},
                                 {WM_KEYDOWN, VK_LWIN, false}, {WM_KEYUP, VK_LWIN, false}};
    ASSERT_EQ(window.messages.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(window.messages[i].hwnd, static_cast<HWND>(&window));
        EXPECT_EQ(window.messages[i].message, expected[i].message);
        EXPECT_EQ(window.messages[i].wParam, expected[i].vk);
        EXPECT_EQ((static_cast<uint64_t>(window.messages[i].lParam) & KF_ALTDOWN_BIT) != 0,
                  expected[i].altBit);
    }
    EXPECT_TRUE(hook.pressedKeys().empty());
    EXPECT_TRUE(desktop.sync().empty());

    hook.unhookKeybd();
    EXPECT_FALSE(hook.isHooked());
    ASSERT_TRUE(typeKeys({"key", "alt+Tab", "super"}));
    // Tab's grab also takes the Alt release that comes while it is held.
    std::vector<std::string> presses;
    for (const auto& entry : desktop.waitFor(5))
        if (entry.press)
            presses.push_back(entry.name);
    EXPECT_EQ(presses, (std::vector<std::string>{"Tab", "Super_L"}));
    EXPECT_EQ(window.messages.size(), 6u);
}

TEST_F(WinKeybdHookOnScreenTest, OurOwnGrabsFocusChangeDoesNotUnhookTheWindow)
{
    WinKeybdHook hook(false);
    KeyMessageWindow window(&hook);
    activate(window);
    ASSERT_NO_FATAL_FAILURE(hookAndWait(hook, window));
    // The grab's FocusOut and FocusIn were sent before any key the grab takes.
    ASSERT_TRUE(typeKeys({"key", "a"}));
    ASSERT_TRUE(received(window, 2));
    QApplication::processEvents();
    EXPECT_EQ(window.focusOuts, 0);
    EXPECT_TRUE(hook.isHooked());
    EXPECT_EQ(QApplication::focusWidget(), &window);
    hook.unhookKeybd();
}

TEST_F(WinKeybdHookOnScreenTest, ASecondHookWaitsForTheGrabAndOnlyTheHolderLetsItGo)
{
    QxTest::LogCapture log;
    QxTest::XcbPassiveGrabClient desktop;
    ASSERT_TRUE(desktop.ok());
    KeyMessageWindow window;
    activate(window);
    WinKeybdHook first(false);
    ASSERT_NO_FATAL_FAILURE(hookAndWait(first, window));

    // The first keeps the grab through the whole wait.
    WinKeybdHook refused(false, {3, std::chrono::milliseconds(1)});
    refused.hookKeybd(&window);
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return refused.grabState() == KeybdHookThread::GrabState::Failed; }));
    EXPECT_EQ(QxTest::LogCapture::count(
                  "WinKeybdHook::setKeybdHook: unable to grab hook - in use by another object"),
              1u);
    // Its end leaves the first one's grab alone.
    refused.unhookKeybd();
    ASSERT_TRUE(typeKeys({"key", "super"}));
    ASSERT_TRUE(received(window, 2));
    EXPECT_TRUE(desktop.sync().empty());
    EXPECT_EQ(window.messages[0].wParam, VK_LWIN);

    // The first lets go within the wait: the second takes the keyboard.
    WinKeybdHook second(false, {10000, std::chrono::milliseconds(2)});
    second.hookKeybd(&window);
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return second.grabState() == KeybdHookThread::GrabState::Waiting; }));
    first.unhookKeybd();
    ASSERT_TRUE(grabbed(second));
    ASSERT_TRUE(typeKeys({"key", "super"}));
    ASSERT_TRUE(received(window, 4));
    EXPECT_TRUE(desktop.sync().empty());
    second.unhookKeybd();
}

TEST_F(WinKeybdHookOnScreenTest, HookingTwiceWaitsThenLogsAndChangesNothing)
{
    QxTest::LogCapture log;
    KeyMessageWindow window;
    activate(window);
    WinKeybdHook hook(false, {2, std::chrono::milliseconds(1)});
    ASSERT_NO_FATAL_FAILURE(hookAndWait(hook, window));
    hook.hookKeybd(&window);
    EXPECT_TRUE(QxTest::LogCapture::contains(
        "WinKeybdHook::hookKeybd: unable to grab hook thread - in use by another object"));
    EXPECT_EQ(hook.grabState(), KeybdHookThread::GrabState::Grabbed);
    hook.unhookKeybd();
}

TEST_F(WinKeybdHookOnScreenTest, AWindowThatIsNotActiveIsNotHooked)
{
    KeyMessageWindow active;
    KeyMessageWindow other;
    other.show();
    activate(active);
    WinKeybdHook hook(false);
    hook.hookKeybd(&other);
    EXPECT_FALSE(hook.isHooked());
}

// The window saw the press through its own key events; the hook holds the
// keyboard when the key comes up, so only the hook can tell it of the release.
TEST_F(WinKeybdHookOnScreenTest, AKeyHeldBeforeTheHookHasItsReleaseReported)
{
    KeyMessageWindow window;
    activate(window);
    ASSERT_TRUE(typeKeys({"keydown", "b"}));
    WinKeybdHook hook(false);
    ASSERT_NO_FATAL_FAILURE(hookAndWait(hook, window));
    ASSERT_TRUE(typeKeys({"keyup", "b", "key", "c"}));
    ASSERT_TRUE(received(window, 3));
    ASSERT_EQ(window.messages.size(), 3u);
    EXPECT_EQ(window.messages[0].message, uint32_t(WM_KEYUP));
    EXPECT_EQ(window.messages[0].wParam, uint64_t('B'));
    EXPECT_EQ(window.messages[1].wParam, uint64_t('C'));
    EXPECT_EQ(window.messages[2].wParam, uint64_t('C'));
    hook.unhookKeybd();
}

TEST_F(WinKeybdHookOnScreenTest, ManyHookCyclesLeaveNoThreadOrDescriptor)
{
    KeyMessageWindow window;
    activate(window);
    const size_t descriptors = entriesOf("/proc/self/fd");
    const size_t threadCount = entriesOf("/proc/self/task");
    WinKeybdHook hook(false);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        hook.hookKeybd(&window);
        ASSERT_TRUE(hook.isHooked());
        if (cycle % 100 == 0)
            ASSERT_TRUE(grabbed(hook));
        hook.unhookKeybd();
    }
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors);
    EXPECT_EQ(entriesOf("/proc/self/task"), threadCount);
}

TEST_F(WinKeybdHookOnScreenTest, AHookComingAndGoingWhileAnotherOnesThreadReportsKeys)
{
    KeyMessageWindow window;
    activate(window);
    WinKeybdHook holder(false);
    ASSERT_NO_FATAL_FAILURE(hookAndWait(holder, window));
    // The visitor never gets the keyboard, but it is connected: the holder's
    // thread runs its slot while the GUI thread hooks and unhooks it.
    WinKeybdHook visitor(false, {0, std::chrono::milliseconds(1)});
    std::atomic<bool> typing{true};
    bool typed = false;
    std::thread typist([&] {
        typed = QxTest::XTestTyper::repeat(QStringLiteral("a"), 150);
        typing = false;
    });
    int cycles = 0;
    while (typing && cycles < 5000) {
        visitor.hookKeybd(&window);
        QApplication::processEvents();
        visitor.unhookKeybd();
        ++cycles;
    }
    typist.join();
    ASSERT_TRUE(typed);
    EXPECT_GT(cycles, 0);
    // The holder's own messages all arrive; the visitor's list ends empty.
    ASSERT_TRUE(QxTest::processEventsUntil([&] {
        return std::count_if(window.messages.begin(), window.messages.end(),
                             [](const MSG& m) { return m.message == WM_KEYUP; }) >= 150;
    }));
    // Both hooks repost to the window, so it may count 150 releases while
    // the holder's last ones are still on their way: wait for the lists.
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] { return visitor.pressedKeys().empty() && holder.pressedKeys().empty(); }, 10000))
        << "keys still pressed: the visitor " << visitor.pressedKeys().size() << ", the holder "
        << holder.pressedKeys().size();
    holder.unhookKeybd();
}

TEST_F(WinKeybdHookOnScreenTest, WithoutAFocusedWidgetNothingIsReposted)
{
    KeyMessageWindow window;
    activate(window);
    WinKeybdHook hook(false);
    ASSERT_NO_FATAL_FAILURE(hookAndWait(hook, window));
    window.clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    ASSERT_TRUE(typeKeys({"key", "d"}));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return hook.keyEventsSeen() >= 2; }));
    window.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &window);
    ASSERT_TRUE(typeKeys({"key", "e"}));
    ASSERT_TRUE(received(window, 2));
    ASSERT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(window.messages[0].wParam, uint64_t('E'));
    EXPECT_EQ(window.messages[1].wParam, uint64_t('E'));
    hook.unhookKeybd();
}
