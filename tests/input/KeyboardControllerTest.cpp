/*
 * Plays key messages and focus events into the keyboard controllers and checks two things: whether
 * winEvent claims a message, and which calls come out at the other end. The transport, the user
 * interface and the router operator are recording doubles that write to one shared journal, so a
 * comparison also fixes the order of calls across the three. The accepted state is tested through
 * a fixture that loads three key sequences, the ignored state through a controller of its own.
 * Several tests clear the journal midway, so that each comparison covers one phase.
 */
#include "InputDoubles.h"

#include "app/PropertyAccessors.h"
#include "app/SettingsTestSupport.h"
#include "input/InputSystemFacade.h"
#include "input/KeyboardInputAccepted.h"
#include "input/KeyboardInputIgnored.h"

#include <QFocusEvent>

#include <gtest/gtest.h>

namespace {

using namespace QxInputTest;

class KeyboardControllerTest : public ::testing::Test
{
protected:
    // The operator and the sticky key filter go into the facade before a test sends its first key.
    // Ctrl and Alt may be pressed in either order, so that shortcut needs two sequences, with ids
    // 1 and 2. The journal is cleared last to keep calls made during this setup out of the
    // expectations.
    KeyboardControllerTest()
    {
        facade->setInputRouterOperator(routerOperator);
        facade->setStickyKeyFilter(std::make_shared<Receiver::StickyKeyFilter>());
        controller.addSpecialKeySequence(Receiver::getStringProperty("Hotkeys.SetupModeSequence"), 0);
        controller.addSpecialKeySequence("Ctrl Down, Alt Down, End Down", 1);
        controller.addSpecialKeySequence("Alt Down, Ctrl Down, End Down", 2);
        controller.disableSendFirstKeyInSequence();
        journal->clear();
    }

    // Plays messages ("+" down, "-" up) and checks what winEvent answers.
    void keys(std::vector<std::tuple<char, uint32_t, bool>> steps)
    {
        int index = 0;
        for (const auto& [kind, virtualKey, consumed] : steps) {
            MSG msg;
            msg.message = kind == '+' ? WM_KEYDOWN : kind == '-' ? WM_KEYUP : WM_LBUTTONDOWN;
            msg.wParam = virtualKey;
            // A release carries bits 30 and 31, the previous-state and transition flags Windows
            // sets on WM_KEYUP, plus a repeat count of 1. A press has the count alone.
            msg.lParam = kind == '-' ? LPARAM(0xC0000001u) : 1;
            EXPECT_EQ(consumed, controller.winEvent(&msg, nullptr)) << "step " << index;
            ++index;
        }
    }

    // Members are built in this order and destroyed in reverse, so the temporary home and the
    // fresh singleton store exist before the facade and controller and outlive them.
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>(journal);
    std::shared_ptr<RecordingOperator> routerOperator = std::make_shared<RecordingOperator>(journal);
    std::shared_ptr<Receiver::InputSystemFacade> facade =
        std::make_shared<Receiver::InputSystemFacade>(transport, std::make_shared<RecordingUi>(journal));
    Receiver::KeyboardInputAccepted controller{facade};
};

TEST_F(KeyboardControllerTest, SetupModeSequenceGameModeKeyAndRelease)
{
    // The first Shift press is held back and consumed, while its repeat is not consumed. Space
    // completes the sequence, and its release is consumed too.
    keys({{'+', VK_LSHIFT, true}, {'+', VK_LSHIFT, false}, {'+', VK_SPACE, true}, {'-', VK_SPACE, true}});
    EXPECT_EQ((Journal{"transport.releaseKeysAndButtons", "ui.enterSetupMode", "operator.enableSetupMode"}),
              *journal);
    controller.setQuasiMode(true); // what the router operator does
    journal->clear();
    // None of these is consumed. T has no press here, so its release alone must trigger the setup
    // key, reported as 84, the code of 'T'. Letting go of Shift leaves setup mode.
    keys({{'+', 'G', false}, {'-', 'G', false}, {'-', 'T', false}, {'-', 'G', false}, {'-', VK_LSHIFT, false}});
    const Journal expected = {"operator.enableGameMode",  "ui.enableGameMode",    "ui.handleSetupModeKey 84",
                              "operator.disableGameMode", "ui.disableGameMode",   "ui.leaveSetupMode",
                              "operator.disableSetupMode"};
    EXPECT_EQ(expected, *journal);
}

TEST_F(KeyboardControllerTest, BrokenAttemptsReplayTheHeldKeys)
{
    // Shift (160) waits until A (65) shows that the sequence won't be completed. Both then go out
    // in the order they were pressed, otherwise the remote side would see an unshifted A.
    keys({{'+', VK_LSHIFT, true}, {'+', 'A', true}, {'-', 'A', true}});
    EXPECT_EQ((Journal{"transport.handleMsg down 160", "transport.handleMsg down 65", "transport.handleMsg up 65"}),
              *journal);
    journal->clear();
    // The right Shift press (161) must have reached the transport once the mouse message has been
    // seen, and the mouse message itself is left unconsumed.
    keys({{'-', VK_LSHIFT, true}, {'+', VK_RSHIFT, true}, {'m', 0, false}});
    EXPECT_EQ((Journal{"transport.handleMsg up 160", "transport.handleMsg down 161"}), *journal);
}

TEST_F(KeyboardControllerTest, CtrlAltEndSendsCtrlAltDeleteInEitherOrder)
{
    // The release of the key that opened the sequence is not consumed: Ctrl in this run, Alt in
    // the next. No single key reaches the transport in either run.
    keys({{'+', VK_LCONTROL, true}, {'+', VK_LMENU, true}, {'+', VK_END, true}, {'-', VK_END, true},
          {'-', VK_LMENU, true}, {'-', VK_LCONTROL, false}});
    keys({{'+', VK_LMENU, true}, {'+', VK_LCONTROL, true}, {'+', VK_END, true}, {'-', VK_LMENU, false}});
    EXPECT_EQ((Journal{"transport.sendCtrlAltDelete", "transport.sendCtrlAltDelete"}), *journal);
}

TEST_F(KeyboardControllerTest, SetupModeDisabledStillConsumesTheSequence)
{
    // The controller already exists at this point, so the setting must take effect without
    // building a new one.
    Receiver::setBoolProperty("Hotkeys.IsSetupModeEnabled", false);
    keys({{'+', VK_LSHIFT, true}, {'+', VK_SPACE, true}, {'-', VK_SPACE, true}, {'+', VK_SPACE, true},
          {'-', VK_LSHIFT, false}, {'+', 'A', true}});
    EXPECT_EQ(Journal{"transport.handleMsg down 65"}, *journal);
}

TEST_F(KeyboardControllerTest, FocusLossEndsSetupModeFromTheSequenceAndLetsKeysGo)
{
    // Unlike the first test, this one doesn't call setQuasiMode, yet losing focus must still end
    // setup mode. Keys are released on the remote side before the mode is left.
    keys({{'+', VK_LSHIFT, true}, {'+', VK_SPACE, true}, {'-', VK_SPACE, true}});
    journal->clear();
    QFocusEvent out(QEvent::FocusOut);
    controller.focusOutEvent(&out);
    EXPECT_EQ((Journal{"transport.releaseKeysAndButtons", "ui.leaveSetupMode", "operator.disableSetupMode"}),
              *journal);
    journal->clear();
    QFocusEvent in(QEvent::FocusIn);
    controller.focusInEvent(&in);
    EXPECT_EQ(Journal{"transport.synchronizeLockKeys"}, *journal);
}

TEST_F(KeyboardControllerTest, IgnoredStateSwallowsKeysOnly)
{
    Receiver::KeyboardInputIgnored ignored(facade);
    for (uint32_t message : {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}) {
        MSG msg;
        msg.message = message;
        EXPECT_TRUE(ignored.winEvent(&msg, nullptr));
    }
    MSG click;
    click.message = WM_LBUTTONDOWN;
    EXPECT_FALSE(ignored.winEvent(&click, nullptr));
    // Even while ignoring keys, the state releases what may still be held remotely when focus
    // goes.
    QFocusEvent out(QEvent::FocusOut);
    ignored.focusOutEvent(&out);
    EXPECT_EQ(Journal{"transport.releaseKeysAndButtons"}, *journal);
}

} // namespace
