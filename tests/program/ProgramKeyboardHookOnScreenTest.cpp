// The program's keyboard hook on a real X display: taken once the window that
// asked for it is active, and kept by a display view through the focus change
// its own grab causes, with the keys arriving on the view's key path.
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/IViewKeyboardController.h"
#include "display/InputRouter.h"
#include "program/ProgramKeyboardHook.h"
#include "support/EventLoop.h"
#include "support/XWindows.h"
#include "support/xcbgrab/KeyboardGrabProbe.h"
#include "support/xcbgrab/XcbPassiveGrabClient.h"

#include <QApplication>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Receiver;

namespace {

class RecordingKeyboard : public IViewKeyboardController
{
public:
    bool winEvent(MSG* message, intptr_t*) override
    {
        messages.push_back(*message);
        return true;
    }
    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}
    std::vector<MSG> messages;
};

class ProgramKeyboardHookOnScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string missing = QxTest::missingForXWindowTests();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
};

} // namespace

TEST_F(ProgramKeyboardHookOnScreenTest, AWindowThatAsksBeforeItIsActiveIsHookedOnceActive)
{
    QWidget window;
    window.setFocusPolicy(Qt::StrongFocus);
    window.resize(120, 80);
    ProgramKeyboardHook hook(true);
    hook.hookKeybd(&window);
    EXPECT_FALSE(hook.isHooked());
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return hook.isHooked(); }));
    hook.unhookKeybd();
    EXPECT_FALSE(hook.isHooked());
}

TEST_F(ProgramKeyboardHookOnScreenTest, TheViewKeepsItsHookThroughItsOwnGrabAndGetsTheKeysTheDesktopWouldTake)
{
    QxTest::XcbPassiveGrabClient desktop;
    ASSERT_TRUE(desktop.ok());
    DisplayModel model;
    model.setResolution(64, 48);
    DisplayView view(nullptr, nullptr, "view", &model, nullptr, nullptr);
    auto keyboard = std::make_shared<RecordingKeyboard>();
    view.inputControllers()->keyboard = keyboard;
    view.setKeyboardHook(std::make_unique<ProgramKeyboardHook>(false));
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return view.keyboardHook()->isHooked(); }));
    // The hook's thread takes the grab a moment after it starts; keys typed
    // before that reach the view through Qt instead, out of order with the
    // captured ones.
    ASSERT_TRUE(QxTest::processEventsUntil([] { return QxTest::KeyboardGrabProbe::heldByAnotherClient(); }));

    ASSERT_EQ(QProcess::execute("xdotool", {"key", "alt+Tab"}), 0);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return keyboard->messages.size() >= 4; }));
    EXPECT_TRUE(view.keyboardHook()->isHooked());
    EXPECT_TRUE(desktop.sync().empty());
    ASSERT_EQ(keyboard->messages.size(), 4u);
    EXPECT_EQ(keyboard->messages[0].wParam, WPARAM(VK_LMENU));
    EXPECT_EQ(keyboard->messages[1].wParam, WPARAM(VK_TAB));
    EXPECT_NE(static_cast<uint64_t>(keyboard->messages[1].lParam) & KF_ALTDOWN_BIT, 0u);
    EXPECT_EQ(keyboard->messages[1].hwnd, static_cast<HWND>(static_cast<QWidget*>(&view)));
}
