/*
 * These tests drive an input facade over recording doubles and compare what it calls, in exact
 * order. The transport, user interface and operator doubles write to one shared journal, so a
 * single list shows how the facade interleaves them. The sticky key filter and zoom calculator are
 * the real classes: key messages run through the filter to the transport, and zoom and pan run
 * through the calculator to user interface updates. Tests empty the journal midway to look at one
 * step, while latched keys, scale and origin carry over from the earlier steps.
 */
#include "InputDoubles.h"

#include "input/InputSystemFacade.h"

#include <gtest/gtest.h>

namespace {

using namespace QxInputTest;

class InputSystemFacadeTest : public ::testing::Test
{
protected:
    InputSystemFacadeTest()
    {
        // These setters complete the facade, whose constructor took just the transport and the
        // user interface.
        facade->setInputRouterOperator(routerOperator);
        facade->setZoomCalculator(zoomCalculator);
        facade->setStickyKeyFilter(filter);
        facade->setSessionId(4);
        // Whatever the wiring above wrote to the journal is dropped, so each expected list starts
        // with the test's own first call.
        journal->clear();
    }

    // Makes a message without a scan code. A press carries only the repeat count 1, and a release
    // also sets bits 30 and 31, the previous state and the transition.
    static MSG key(uint32_t message, uint32_t virtualKey)
    {
        MSG msg;
        msg.message = message;
        msg.wParam = virtualKey;
        msg.lParam = message == WM_KEYDOWN ? 1 : LPARAM(0xC0000001u);
        return msg;
    }

    // Members are built in declaration order, so the journal must stay above the doubles that take
    // it and the facade below the two doubles it is constructed with.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>(journal);
    std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>(journal);
    std::shared_ptr<RecordingOperator> routerOperator = std::make_shared<RecordingOperator>(journal);
    // The qualifier is needed because the member has the same name as the helper function and
    // would hide it here.
    std::shared_ptr<Receiver::ZoomCalculator> zoomCalculator = QxInputTest::zoomCalculator(1.0);
    std::shared_ptr<Receiver::StickyKeyFilter> filter = std::make_shared<Receiver::StickyKeyFilter>();
    std::shared_ptr<Receiver::InputSystemFacade> facade =
        std::make_shared<Receiver::InputSystemFacade>(transport, ui);
};

TEST_F(InputSystemFacadeTest, KeysPassTheStickyFilterAndARefusalDoesNotStopTheNext)
{
    facade->stickyKeyEvent(key(WM_KEYDOWN, VK_SHIFT)); // latch: Shift goes down
    // The number counts messages to the transport from 1: the latch above sent the first, so the
    // made-up release is the second.
    transport->refused = {2};                            // the made-up Shift up is refused
    // The filter turns this press into up and down, because the latch already holds Shift down.
    // The down still goes out after the refused up, but the result is false as one of the two
    // failed.
    EXPECT_FALSE(facade->handleMsg(key(WM_KEYDOWN, VK_SHIFT)));
    EXPECT_TRUE(facade->handleMsg(key(WM_SYSKEYDOWN, VK_SHIFT))); // bypasses the filter
    EXPECT_TRUE(facade->handleMsg(key(WM_KEYUP, VK_SHIFT)));
    facade->suspendStickyKeys();
    facade->resumeStickyKeys();
    facade->resetStickyKeys();
    // The journal ends with a down and no matching up: resetting forgets the latch and dismisses
    // the notifications without sending a release.
    const Journal expected = {"transport.handleMsg down 16",    "transport.handleMsg up 16",
                              "transport.handleMsg down 16",    "transport.handleMsg sysdown 16",
                              "transport.handleMsg up 16",      "transport.handleMsg down 16",
                              "transport.handleMsg up 16",      "transport.handleMsg down 16",
                              "ui.dismissGestureNotifications"};
    EXPECT_EQ(expected, *journal);
}

TEST_F(InputSystemFacadeTest, ATransportJoiningAFocusedViewGetsTheLockKeysAndTheLatchedKeysAndTheLatchesStay)
{
    facade->stickyKeyEvent(key(WM_KEYDOWN, VK_SHIFT));   // latched and down
    facade->stickyKeyEvent(key(WM_KEYDOWN, VK_CONTROL)); // latched, and then held physically
    facade->handleMsg(key(WM_KEYDOWN, VK_CONTROL));
    journal->clear();
    facade->transportJoinedFocusedView();
    // Only Shift (16) is pressed again, after the lock keys are synchronized. Ctrl (17) is latched
    // too but held physically, so it is left out. The extra parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    EXPECT_EQ((Journal{"transport.synchronizeLockKeys", "transport.handleMsg down 16"}), *journal);
    // The latches are as they were: a focus-out lets Shift go once.
    journal->clear();
    facade->suspendStickyKeys();
    EXPECT_EQ((Journal{"transport.handleMsg up 16"}), *journal);
}

TEST_F(InputSystemFacadeTest, ModeChangesKeepTheirOrderOfUserInterfaceAndOperator)
{
    facade->enterSetupMode();
    facade->leaveSetupMode();
    facade->enableGameMode();
    facade->disableGameMode();
    facade->enableVirtualMouse();
    facade->disableVirtualMouse();
    facade->handleConnectionOk();
    facade->handleConnectionWarning();
    facade->addSpecialKeySequence("LCtrl+LAlt", 0);
    facade->removeSpecialKeySequence(2);
    facade->reloadGestureMappings();
    facade->handleSetupModeKey('T');
    facade->sendCtrlAltDelete();
    facade->syncMouse(3, 4);
    facade->handlePenData(nullptr);
    // The order differs by mode: setup mode and the virtual mouse tell the user interface first,
    // while game mode tells the operator first. The remaining calls reach one collaborator each,
    // with arguments unchanged, such as 'T' arriving as 84.
    const Journal expected = {"ui.enterSetupMode",
                              "operator.enableSetupMode",
                              "ui.leaveSetupMode",
                              "operator.disableSetupMode",
                              "operator.enableGameMode",
                              "ui.enableGameMode",
                              "operator.disableGameMode",
                              "ui.disableGameMode",
                              "ui.setVirtualMouseState 1",
                              "operator.enableVirtualMouse",
                              "ui.setVirtualMouseState 0",
                              "operator.disableVirtualMouse",
                              "operator.handleConnectionOk",
                              "operator.handleConnectionWarning",
                              "operator.addSpecialKeySequence LCtrl+LAlt 0",
                              "operator.removeSpecialKeySequence 2",
                              "operator.reloadGestureMappings",
                              "ui.handleSetupModeKey 84",
                              "transport.sendCtrlAltDelete",
                              "transport.syncMouse 3 4",
                              "transport.handlePenData"};
    EXPECT_EQ(expected, *journal);
    EXPECT_EQ(4, facade->getSessionId());
}

TEST_F(InputSystemFacadeTest, GameModeFollowsTheView)
{
    // The operator is switched before the view is asked, so a refusal must be undone: the first
    // three journal entries are the enable, the refused request and the disable.
    ui->refuseGameMode = true;
    facade->enableGameMode();
    EXPECT_FALSE(facade->gameMode());
    ui->refuseGameMode = false;
    facade->enableGameMode();
    EXPECT_TRUE(facade->gameMode());
    // A change reported by the view goes to the operator alone. Calling the user interface again
    // would send the view its own news back.
    facade->viewGameModeChanged(false); // the view ended it (disconnection)
    facade->viewGameModeChanged(true);
    const Journal expected = {"operator.enableGameMode", "ui.enableGameMode", "operator.disableGameMode",
                              "operator.enableGameMode", "ui.enableGameMode", "operator.disableGameMode",
                              "operator.enableGameMode"};
    EXPECT_EQ(expected, *journal);
}

TEST_F(InputSystemFacadeTest, ZoomAndPanRepaintOnlyOnChangeAndDisconnectionResets)
{
    using Utilities::Pixel::Point;
    facade->beginZoom();
    facade->zoom(2.0, 100, 100);
    facade->endZoom();
    EXPECT_DOUBLE_EQ(2.0, zoomCalculator->scale());
    EXPECT_EQ((Journal{"ui.updateLetterbox", "ui.updateView"}), *journal); // the end changed nothing
    journal->clear();

    // A copy taken before panning, since both later checks are relative to it.
    const Point origin = zoomCalculator->origin();
    facade->pan(2.9, -2.9); // (2, -2) view pixels: one remote pixel each way at 2.0
    EXPECT_EQ(origin + Point(1, -1), zoomCalculator->origin());
    facade->pan(1.9, 1.9); // (1, 1): less than a remote pixel
    // A factor of 1.0 keeps the scale at 2.0, so neither this nor the short pan adds a repaint to
    // the one from the first pan.
    facade->zoom(1.0, 0, 0);
    facade->endZoom();
    EXPECT_EQ(Journal{"ui.updateView"}, *journal);

    // At scale 2.0 the view point (100, -10) becomes (50, -5), and the panned origin is then
    // added. The negative coordinate is not clamped.
    EXPECT_EQ(QPoint(50, -5) + QPoint(origin.x + 1, origin.y - 1), facade->mapToRemote(QPoint(100, -10)))
        << "outside the image: converted all the same";
    facade->stickyKeyEvent(key(WM_KEYDOWN, VK_CONTROL));
    journal->clear();
    facade->handleDisconnected();
    // The latched Ctrl is dropped without a key-up to the transport, and the zoom reset records no
    // repaint.
    EXPECT_EQ((Journal{"operator.handleDisconnected", "ui.dismissGestureNotifications"}), *journal);
    EXPECT_DOUBLE_EQ(1.0, zoomCalculator->scale());
    EXPECT_EQ(Utilities::Pixel::Point(0, 0), zoomCalculator->origin());
    // No key is latched any more: a physical Ctrl passes alone.
    journal->clear();
    // Had the latch survived, a made-up release of 17 would come before this press, as with Shift
    // in the first test.
    facade->handleMsg(key(WM_KEYDOWN, VK_CONTROL));
    EXPECT_EQ(Journal{"transport.handleMsg down 17"}, *journal);
}

} // namespace
