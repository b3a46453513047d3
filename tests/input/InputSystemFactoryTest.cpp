/*
 * These tests build whole input systems through the factory and check what ends up in the registry
 * and on each router. Per-session parts are registered under names that start with the session id,
 * while the adapter to the user interface is shared by the sessions. A router starts with only its
 * source filter and gets its handlers when the facade reports a good connection, so tests that
 * send keys must do that first. The registry is process-wide and is emptied around each test.
 */
#include "InputDoubles.h"

#include "app/PropertyAccessors.h"
#include "app/SettingsTestSupport.h"
#include "core/RegistryNotFoundException.h"
#include "core/ZindraObjectT.h"
#include "display/InputRouter.h"
#include "display/ZoomCalculator.h"
#include "input/IInputSystemDirector.h"
#include "input/InputSystemFacade.h"
#include "input/InputSystemFactory.h"
#include "input/InputSystemToIceTransportAdapter.h"
#include "input/InputSystemToQtAdapter.h"
#include "platform/NativeKeyTranslator.h"

#include <QWidget>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

using namespace Receiver;
using Registry = Zindra::ZindraRegistry;

// Stands in for the director that the adapter looks up in the registry. The name below is the key
// it is found under, and creating it through create() is what registers it. Each call is kept as
// text with its argument, so order and values can be compared together.
class RecordingDirector : public IInputSystemDirector, public Zindra::ZindraObjectT<RecordingDirector>
{
public:
    ZINDRA_NAME("UIDirector")
    void slotQuasiKey(int key) override { calls.push_back("slotQuasiKey " + std::to_string(key)); }
    void slotQuasiMode(bool on) override { calls.push_back(on ? "slotQuasiMode 1" : "slotQuasiMode 0"); }
    void setVirtualMouseChecked(bool on) override
    {
        calls.push_back(on ? "setVirtualMouseChecked 1" : "setVirtualMouseChecked 0");
    }
    std::vector<std::string> calls;
};

class InputSystemFactoryTest : public ::testing::Test
{
protected:
    InputSystemFactoryTest() { Registry::instance()->removeAll(); }
    ~InputSystemFactoryTest() override { Registry::instance()->removeAll(); }

    // A left Ctrl press offered to the view's router once connected.
    static bool ctrlPressConsumed(const std::shared_ptr<InputRouter>& router)
    {
        // Keycode 37 is the left Ctrl key in X numbering, evdev 29 plus 8. The flags mean pressed,
        // not repeated and without Alt. The optional is dereferenced unchecked because a plain
        // press of a known key yields a message.
        std::optional<MSG> msg = NativeKeyTranslator::keyMessage(nullptr, 37, XKB_KEY_Control_L, true, false, false);
        intptr_t result = 0;
        // True means the router consumed the press; the result value is not looked at.
        return router->winEvent(&*msg, &result);
    }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
};

TEST_F(InputSystemFactoryTest, BuildsOneSystemPerSessionAndSharesTheUiAdapter)
{
    auto router = std::make_shared<InputRouter>();
    std::shared_ptr<InputSystemFacade> facade = InputSystemFactory().createInputSystemFacade(router, nullptr, 5);
    ASSERT_TRUE(facade);
    EXPECT_EQ(5, facade->getSessionId());
    EXPECT_TRUE(Registry::instance()->contains("5:InputSystemToIceTransportAdapter"));
    EXPECT_TRUE(Registry::instance()->contains("5:ZoomCalculator"));
    const auto uiAdapter = Registry::instance()->get<InputSystemToQtAdapter>();
    ASSERT_TRUE(uiAdapter);
    // Only the source filter is in place until the connection is ok.
    EXPECT_TRUE(router->filter);
    EXPECT_FALSE(router->keyboard || router->mouse || router->pen || router->gesture);
    facade->handleConnectionOk();
    EXPECT_TRUE(router->keyboard && router->mouse && router->pen && router->gesture);

    auto secondRouter = std::make_shared<InputRouter>();
    auto second = InputSystemFactory().createInputSystemFacade(secondRouter, nullptr, 6);
    EXPECT_EQ(uiAdapter, Registry::instance()->get<InputSystemToQtAdapter>());

    // Session 5 is still registered, so a second build under that id throws even with a fresh
    // router. The id decides, not the router.
    EXPECT_THROW(InputSystemFactory().createInputSystemFacade(std::make_shared<InputRouter>(), nullptr, 5),
                 Zindra::RegistryNotFoundException);

    // The facade's holder keeps the operator: mode changes still reach the router.
    const auto connectedKeyboard = router->keyboard;
    facade->handleConnectionWarning();
    EXPECT_NE(connectedKeyboard, router->keyboard);
    facade->handleConnectionOk();
    EXPECT_EQ(connectedKeyboard, router->keyboard);
    EXPECT_THROW(facade->enterSetupMode(), Zindra::RegistryNotFoundException); // no director registered
}

TEST_F(InputSystemFactoryTest, HotKeySettingsDecideWhichKeysAreHeldBack)
{
    struct Case
    {
        const char* setupSequence;
        bool ctrlAltEnd;
        bool sendFirstKey;
        bool ctrlHeld;
    };
    // The test key is Ctrl, so it is held back only when an active sequence can start with it. In
    // the first row that is Ctrl+Alt+End, in the fourth the setup sequence. The second row has
    // only a sequence starting with Shift, and the third sends the first key at once, so nothing
    // is held.
    const Case cases[] = {
        {"Shift Down, Space Down, Space Up", true, false, true},
        {"Shift Down, Space Down, Space Up", false, false, false},
        {"Shift Down, Space Down, Space Up", true, true, false},
        {"Ctrl Down, Space Down, Space Up", false, false, true},
        {"", false, false, false},
    };
    int session = 10;
    for (const Case& c : cases) {
        // The std::string in the middle matters: adding two plain character pointers would not
        // compile.
        SCOPED_TRACE(c.setupSequence + std::string(c.ctrlAltEnd ? " ctrl-alt-end" : "") +
                     (c.sendFirstKey ? " first-key" : ""));
        // The settings are written before the system is built, so each row's system starts from
        // its own values, and the rising session id keeps it apart from the systems of earlier
        // rows.
        setStringProperty("Hotkeys.SetupModeSequence", c.setupSequence);
        setBoolProperty("Hotkeys.IsSendCtrlAltEndAsCtrlAltDeleteEnabled", c.ctrlAltEnd);
        setBoolProperty("Hotkeys.IsSendFirstKeyInSequenceEnabled", c.sendFirstKey);
        auto router = std::make_shared<InputRouter>();
        auto facade = InputSystemFactory().createInputSystemFacade(router, nullptr, ++session);
        facade->handleConnectionOk();
        // Without a device session a forwarded key is refused, so "consumed"
        // means held back as the start of a sequence.
        EXPECT_EQ(c.ctrlHeld, ctrlPressConsumed(router));
    }
}

TEST_F(InputSystemFactoryTest, UiAdapterReachesTheDirectorAndNeedsAFocusedView)
{
    InputSystemToQtAdapter adapter;
    // The director is looked up at the call and not when the adapter is made: this call throws,
    // yet the same adapter works once a director is registered below.
    EXPECT_THROW(adapter.enterSetupMode(), Zindra::RegistryNotFoundException);
    auto director = RecordingDirector::create(new RecordingDirector);
    adapter.handleSetupModeKey(0x41);
    adapter.enterSetupMode();
    adapter.leaveSetupMode();
    adapter.setVirtualMouseState(true);
    // The key arrives in decimal, 0x41 as 65, and entering and leaving setup mode share one slot
    // that takes true or false.
    EXPECT_EQ((std::vector<std::string>{"slotQuasiKey 65", "slotQuasiMode 1", "slotQuasiMode 0",
                                        "setVirtualMouseChecked 1"}),
              director->calls);

    // Views without the focus: the view operations do nothing.
    QWidget first, second;
    // The widgets are never shown, so neither can have the focus.
    adapter.setDisplayViews({&first, &second});
    adapter.updateView();
    adapter.updateCursor();
    adapter.centerCursor();
    adapter.updateLetterbox();
    // False tells the caller that no view took up game mode, so it must not treat the mode as on.
    EXPECT_FALSE(adapter.enableGameMode());
    adapter.disableGameMode();
    EXPECT_FALSE(adapter.gameMode());
    // This call and the next have no visible result here; they pass by not throwing without a
    // focused view.
    adapter.dismissGestureNotifications();
    adapter.gestureTriggered(3);
}

} // namespace
