/*
 * Checks which controllers receive input after sequences of connection and mode changes. The steps
 * are played on the facade, which passes them to the operator; the operator fills the router's
 * keyboard and pen slots and arranges the mouse and gesture stacks, and the tests read the result
 * back as short words. A second test sends a native message into the router and follows it to the
 * recording transport through the shared journal. The last test works on a bare gesture stack and
 * pins down when its controllers are told that they became active or inactive.
 */
#include "InputDoubles.h"

#include "app/SettingsTestSupport.h"
#include "display/InputRouter.h"
#include "input/GameModeMouseController.h"
#include "input/GestureControllerStack.h"
#include "input/GestureInputIgnored.h"
#include "input/GestureInputMappingMode.h"
#include "input/GestureInputVirtualMouse.h"
#include "input/InputRouterOperator.h"
#include "input/InputSystemFacade.h"
#include "input/KeyboardInputAccepted.h"
#include "input/KeyboardInputIgnored.h"
#include "input/MouseControllerStack.h"
#include "input/MouseInputAccepted.h"
#include "input/MouseInputIgnored.h"
#include "input/PenInputAccepted.h"
#include "input/PenInputDisabled.h"
#include "input/PenInputIgnored.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

using namespace QxInputTest;
using namespace Receiver;

// One view's input system wired by hand around a recording transport.
struct InputSystem
{
    // Hands over every controller before the first step is played, because the operator puts these
    // same objects into the router and the stacks and the readers below recognise them by pointer.
    // Wiring alone activates nothing: the table's row without steps expects empty slots and empty
    // stacks.
    InputSystem()
    {
        // The facade and the operator need each other, so both are built first and then linked
        // here and by setInputSystemFacade below.
        facade->setInputRouterOperator(routerOperator);
        facade->setZoomCalculator(zoomCalculator(1.0));
        facade->setStickyKeyFilter(std::make_shared<StickyKeyFilter>());
        routerOperator->setInputSystemFacade(facade);
        routerOperator->setKeyboardInputAccepted(keyboardAccepted);
        routerOperator->setKeyboardInputIgnored(keyboardIgnored);
        routerOperator->setMouseInputAccepted(mouseAccepted);
        routerOperator->setSetupModeMouseController(setupMouse);
        routerOperator->setConnectionWarningMouseController(warningMouse);
        routerOperator->setGameModeMouseController(gameMouse);
        routerOperator->setMouseControllerStack(mouseStack);
        routerOperator->setPenInputAccepted(penAccepted);
        routerOperator->setPenInputIgnored(penIgnored);
        routerOperator->setPenInputDisabled(penDisabled);
        routerOperator->setGestureInputVirtualMouse(gestureVirtualMouse);
        routerOperator->setGestureInputIgnored(gestureIgnored);
        routerOperator->setGestureInputMappingMode(gestureMapping);
        routerOperator->setGestureControllerStack(gestureStack);
        routerOperator->addSpecialKeySequence("Shift Down, Space Down, Space Up", 0);
    }

    // Looks the step up in a table of facade methods and calls the one found. A name that is not
    // in the table makes at() throw std::out_of_range, so a misspelt step fails the test instead
    // of being passed over.
    void play(const std::string& step)
    {
        static const std::map<std::string, void (InputSystemFacade::*)()> steps = {
            {"ok", &InputSystemFacade::handleConnectionOk},
            {"warning", &InputSystemFacade::handleConnectionWarning},
            {"disconnected", &InputSystemFacade::handleDisconnected},
            {"setup", &InputSystemFacade::enterSetupMode},
            {"leaveSetup", &InputSystemFacade::leaveSetupMode},
            {"game", &InputSystemFacade::enableGameMode},
            {"leaveGame", &InputSystemFacade::disableGameMode},
            {"virtual", &InputSystemFacade::enableVirtualMouse},
            {"leaveVirtual", &InputSystemFacade::disableVirtualMouse},
        };
        ((*facade).*steps.at(step))();
    }

    // Setup mode has no keyboard controller of its own here: it is the accepted one in quasi mode,
    // so the pointer alone does not tell the two apart. "-" stands for an empty slot and "?" for a
    // controller that is not one of ours.
    std::string keyboard() const
    {
        const auto slot = router->keyboard;
        return !slot ? "-" : slot == keyboardAccepted ? (keyboardAccepted->isQuasiMode() ? "setup" : "accepted")
                           : slot == keyboardIgnored  ? "ignored"
                                                      : "?";
    }
    // Unlike the keyboard, the pen has a third state: "ignored" and "disabled" are separate
    // controllers, and the table expects the first in setup mode and the second during a
    // connection warning.
    std::string pen() const
    {
        const auto slot = router->pen;
        return !slot ? "-" : slot == penAccepted ? "accepted" : slot == penIgnored ? "ignored"
                                               : slot == penDisabled             ? "disabled"
                                                                                 : "?";
    }
    // The router must hold the stack itself, not one of the controllers in it; anything else there
    // gives "?". An empty slot is let through, and the answer then comes from the stack. The setup
    // and warning controllers are of the same class, so only their identity tells them apart.
    std::string mouseTop() const
    {
        if (router->mouse && router->mouse != mouseStack)
            return "?";
        if (mouseStack->isEmpty())
            return "-";
        return mouseStack->isActiveController(mouseAccepted) ? "accepted"
               : mouseStack->isActiveController(setupMouse)  ? "setup"
               : mouseStack->isActiveController(warningMouse) ? "warning"
               : mouseStack->isActiveController(gameMouse)   ? "game"
                                                             : "?";
    }
    // Reads the stack only; what the router holds for gestures is not looked at.
    std::string gestureTop() const
    {
        if (gestureStack->isEmpty())
            return "-";
        return gestureStack->isActiveController(gestureMapping)        ? "mapping"
               : gestureStack->isActiveController(gestureIgnored)      ? "ignored"
               : gestureStack->isActiveController(gestureVirtualMouse) ? "virtual"
                                                                       : "?";
    }

    // Members are built in the order they are declared and destroyed in reverse, so the home and
    // the settings store exist before the first controller and go after the last one.
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    // Must come before the transport and the facade, whose initialisers copy this pointer.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>(journal);
    // The recording UI is not kept as a member; its calls are seen through the journal.
    std::shared_ptr<InputSystemFacade> facade =
        std::make_shared<InputSystemFacade>(transport, std::make_shared<RecordingUi>(journal));
    std::shared_ptr<InputRouter> router = std::make_shared<InputRouter>();
    std::shared_ptr<InputRouterOperator> routerOperator = std::make_shared<InputRouterOperator>(router);
    std::shared_ptr<KeyboardInputAccepted> keyboardAccepted = std::make_shared<KeyboardInputAccepted>(facade);
    std::shared_ptr<KeyboardInputIgnored> keyboardIgnored = std::make_shared<KeyboardInputIgnored>(facade);
    std::shared_ptr<MouseInputAccepted> mouseAccepted = std::make_shared<MouseInputAccepted>(facade);
    std::shared_ptr<MouseInputIgnored> setupMouse = std::make_shared<MouseInputIgnored>(facade);
    std::shared_ptr<MouseInputIgnored> warningMouse = std::make_shared<MouseInputIgnored>(facade);
    std::shared_ptr<GameModeMouseController> gameMouse = std::make_shared<GameModeMouseController>(facade);
    std::shared_ptr<MouseControllerStack> mouseStack = std::make_shared<MouseControllerStack>(facade);
    std::shared_ptr<PenInputAccepted> penAccepted = std::make_shared<PenInputAccepted>(facade);
    std::shared_ptr<PenInputIgnored> penIgnored = std::make_shared<PenInputIgnored>(facade);
    std::shared_ptr<PenInputDisabled> penDisabled = std::make_shared<PenInputDisabled>(facade);
    // The gesture controllers and their stack get a null second argument, as there is no view
    // window in these tests.
    std::shared_ptr<GestureInputVirtualMouse> gestureVirtualMouse =
        std::make_shared<GestureInputVirtualMouse>(facade, nullptr);
    std::shared_ptr<GestureInputIgnored> gestureIgnored = std::make_shared<GestureInputIgnored>(facade, nullptr);
    std::shared_ptr<GestureInputMappingMode> gestureMapping =
        std::make_shared<GestureInputMappingMode>(facade, nullptr);
    std::shared_ptr<GestureControllerStack> gestureStack = std::make_shared<GestureControllerStack>(facade, nullptr);
};

// The steps to play on a new system and the state expected after the last of them, in the words
// the readers of InputSystem return.
struct ModeCase
{
    std::vector<std::string> steps;
    const char* keyboard;
    const char* pen;
    const char* mouseTop;
    // Counts the whole mouse stack, top included, and so shows what the top alone would hide: a
    // controller waiting underneath or one pushed twice.
    std::size_t mouseDepth;
    const char* gestureTop;
};

TEST(InputRouterOperator, ModeAndConnectionSequences)
{
    // Setup stays above game mode whichever came first: "ok", "setup", "game" gives depth 3 with
    // setup on top, and a following "leaveSetup" uncovers game at depth 2. Repeating a step must
    // not stack a controller twice, so "ok", "ok" stays at depth 1 and a second "game" at the same
    // depth as the first. A change made during a warning shows only after the next "ok": "virtual"
    // leaves the gestures ignored until then. A disconnection before any connection touches only
    // the gesture stack.
    const ModeCase cases[] = {
        {{}, "-", "-", "-", 0, "-"},
        {{"ok"}, "accepted", "accepted", "accepted", 1, "mapping"},
        {{"ok", "ok"}, "accepted", "accepted", "accepted", 1, "mapping"},
        {{"ok", "warning"}, "ignored", "disabled", "warning", 2, "ignored"},
        {{"ok", "warning", "warning"}, "ignored", "disabled", "warning", 2, "ignored"},
        {{"ok", "warning", "ok"}, "accepted", "accepted", "accepted", 1, "mapping"},
        {{"ok", "game", "warning", "ok"}, "accepted", "accepted", "game", 2, "mapping"},
        {{"ok", "setup", "warning", "ok"}, "setup", "accepted", "setup", 2, "mapping"},
        {{"ok", "warning", "disconnected", "ok"}, "accepted", "accepted", "accepted", 1, "mapping"},
        // A disconnection without warning leaves game and setup mode in place.
        {{"ok", "game", "disconnected"}, "accepted", "accepted", "game", 2, "ignored"},
        {{"ok", "game", "disconnected", "ok"}, "accepted", "accepted", "game", 2, "mapping"},
        {{"ok", "setup", "disconnected", "ok"}, "setup", "accepted", "setup", 2, "mapping"},
        {{"ok", "game", "game"}, "accepted", "accepted", "game", 2, "mapping"},
        {{"ok", "setup", "game", "game"}, "setup", "ignored", "setup", 3, "mapping"},
        {{"ok", "setup", "game", "game", "leaveGame"}, "setup", "ignored", "setup", 2, "mapping"},
        // Game mode ended behind the warning controller stays ended.
        {{"ok", "game", "warning", "leaveGame"}, "ignored", "disabled", "warning", 2, "ignored"},
        {{"ok", "game", "warning", "leaveGame", "ok"}, "accepted", "accepted", "accepted", 1, "mapping"},
        {{"ok", "game", "leaveGame"}, "accepted", "accepted", "accepted", 1, "mapping"},
        {{"ok", "setup"}, "setup", "ignored", "setup", 2, "mapping"},
        {{"ok", "setup", "setup"}, "setup", "ignored", "setup", 2, "mapping"},
        {{"ok", "setup", "leaveSetup"}, "accepted", "accepted", "accepted", 1, "mapping"},
        {{"ok", "leaveSetup"}, "accepted", "accepted", "accepted", 1, "mapping"},
        {{"ok", "setup", "game"}, "setup", "ignored", "setup", 3, "mapping"},
        {{"ok", "setup", "game", "leaveSetup"}, "accepted", "accepted", "game", 2, "mapping"},
        {{"ok", "setup", "game", "leaveGame"}, "setup", "ignored", "setup", 2, "mapping"},
        {{"ok", "game", "setup", "leaveGame"}, "setup", "ignored", "setup", 2, "mapping"},
        {{"ok", "game", "setup", "leaveGame", "leaveSetup"}, "accepted", "accepted", "accepted", 1, "mapping"},
        {{"ok", "virtual"}, "accepted", "accepted", "accepted", 1, "virtual"},
        {{"ok", "virtual", "leaveVirtual"}, "accepted", "accepted", "accepted", 1, "mapping"},
        {{"ok", "warning", "virtual"}, "ignored", "disabled", "warning", 2, "ignored"},
        {{"ok", "warning", "virtual", "ok"}, "accepted", "accepted", "accepted", 1, "virtual"},
        {{"ok", "virtual", "warning", "leaveVirtual", "ok"}, "accepted", "accepted", "accepted", 1, "mapping"},
        {{"disconnected"}, "-", "-", "-", 0, "ignored"},
        {{"disconnected", "ok"}, "accepted", "accepted", "accepted", 1, "mapping"},
    };
    for (const ModeCase& c : cases) {
        // A new system for each row, so no mode or stack entry carries over from the row before.
        InputSystem system;
        std::string name;
        for (const std::string& step : c.steps) {
            system.play(step);
            // Collects the steps for the failure message, since the rows have no names of their
            // own.
            name += step + " ";
        }
        SCOPED_TRACE(name);
        // The reader returns a std::string, so this compares the text and not the pointers.
        EXPECT_EQ(c.keyboard, system.keyboard());
        EXPECT_EQ(c.pen, system.pen());
        EXPECT_EQ(c.mouseTop, system.mouseTop());
        EXPECT_EQ(c.mouseDepth, system.mouseStack->size());
        EXPECT_EQ(c.gestureTop, system.gestureTop());
    }
}

TEST(InputRouterOperator, WarningReleasesHeldKeysAndTheRouterOffersMessagesInOrder)
{
    InputSystem system;
    system.play("ok");
    // Drops whatever connecting wrote, so that the comparison below covers the key alone.
    system.journal->clear();
    MSG key;
    key.message = WM_KEYDOWN;
    key.wParam = 'A';
    key.lParam = 0x1E0001;
    intptr_t result = 0;
    EXPECT_TRUE(system.router->winEvent(&key, &result)); // accepted keyboard forwards it
    // 65 is the code of 'A'. Comparing the whole journal also shows that the key was forwarded
    // just once and that nothing else was called.
    EXPECT_EQ(Journal{"transport.handleMsg down 65"}, *system.journal);

    system.journal->clear();
    system.play("warning");
    // Once the ignored keyboard is in place, a key-up no longer reaches the transport, so a key
    // held at this moment would stay down on the other side without the release.
    EXPECT_EQ(Journal{"transport.releaseKeysAndButtons"}, *system.journal);
    system.journal->clear();
    // True means handled, not forwarded; the empty journal is what tells this from the accepted
    // keyboard, which answers true as well.
    EXPECT_TRUE(system.router->winEvent(&key, &result)); // ignored keyboard swallows it
    EXPECT_TRUE(system.journal->empty());

    // A swallowing source filter stops the message before any controller.
    struct Swallow : IViewInputSourceFilter
    {
        bool winEvent(MSG*, intptr_t* out) override
        {
            *out = 0;
            return true;
        }
        bool acceptMouseEvent() override { return false; }
    };
    // Brings back the accepted keyboard, which forwarded this same key above, so that only the
    // filter can be the reason it does not arrive now. The journal is not cleared again, so the
    // last check also shows that the return from the warning wrote nothing.
    system.play("ok");
    system.routerOperator->setInputSourceFilter(std::make_shared<Swallow>());
    // Any value but 0 would do: it makes the 0 expected below provably the filter's.
    result = 7;
    EXPECT_TRUE(system.router->winEvent(&key, &result));
    EXPECT_EQ(0, result);
    EXPECT_TRUE(system.journal->empty());
}

// A gesture controller that counts its activations.
class CountingGestures : public GestureInputIgnored
{
public:
    // Passes no facade and no view to the base class; the stack test uses nothing but the two
    // notifications below.
    CountingGestures(std::shared_ptr<std::string> log, char name)
        : GestureInputIgnored(nullptr, nullptr), m_log(std::move(log)), m_name(name)
    {
    }
    // Does not call the base class, so an activation leaves only its mark in the log, such as
    // "+A".
    void onControllerActivated() override { *m_log += std::string("+") + m_name; }
    void onControllerDeactivated() override { *m_log += std::string("-") + m_name; }

private:
    // One log for all controllers of a test, so the order of calls between them can be read from
    // it.
    std::shared_ptr<std::string> m_log;
    char m_name;
};

TEST(GestureControllerStack, OnlyPushActivatesAndOnlyPopDeactivates)
{
    auto log = std::make_shared<std::string>();
    auto a = std::make_shared<CountingGestures>(log, 'A');
    auto b = std::make_shared<CountingGestures>(log, 'B');
    auto c = std::make_shared<CountingGestures>(log, 'C');
    GestureControllerStack stack(nullptr, nullptr);
    // Popping an empty stack gives null instead of failing.
    EXPECT_EQ(nullptr, stack.pop());
    stack.push(a);
    stack.push(b);
    // Goes in just below the top, so the order from the bottom is now A, C, B, and C is told
    // nothing.
    stack.pushUnder(c);
    // Pushing B did not deactivate A, although A is no longer on top.
    EXPECT_EQ("+A+B", *log);
    EXPECT_TRUE(stack.isActiveController(b));
    EXPECT_EQ(b, stack.pop());
    EXPECT_TRUE(stack.isActiveController(c)); // C became the top without a call
    EXPECT_EQ("+A+B-B", *log);
    // C is already the top and is pushed once more: the stack is A, C, C, and this time C is
    // activated.
    stack.push(c);
    EXPECT_EQ(c, stack.pop());
    EXPECT_TRUE(stack.isActiveController(c)); // the second copy stays
    // The last entry is "-C" although C is still the active controller, so the notifications
    // cannot be used to work out which controller is on top; isActiveController has to be asked.
    EXPECT_EQ("+A+B-B+C-C", *log);
    // The stack is itself a controller but must not be notified like one. Both notifications
    // throw, so putting a stack where it would be activated or deactivated shows up at once.
    EXPECT_THROW(stack.onControllerActivated(), std::logic_error);
    EXPECT_THROW(stack.onControllerDeactivated(), std::logic_error);
}

} // namespace
