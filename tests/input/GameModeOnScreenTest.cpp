// Game mode as the user switches it with the setup-mode key G in a focused
// display view: whatever the view refuses or ends on its own (also when the
// game-mode setting goes off), the view and the view's mouse controllers
// agree, and the next G switches both.
#include "app/SettingsTestSupport.h"
#include "core/ZindraObjectT.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/IDisplayViewSession.h"
#include "display/IDisplayViewSettings.h"
#include "display/InputRouter.h"
#include "input/IInputSystemDirector.h"
#include "input/InputSystemFacade.h"
#include "input/InputSystemFactory.h"
#include "input/InputSystemToQtAdapter.h"
#include "input/KeyboardInputAccepted.h"
#include "input/RawMotionEventFilter.h"
#include "platform/RawInput.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace Receiver;

constexpr int kGameModeSession = 73;

class Settings : public IDisplayViewSettings
{
public:
    bool boolValue(const std::string& key, int) const override
    {
        return key == "Hotkeys.IsGameModeEnabled" && gameModeAllowed;
    }
    int intValue(const std::string&, int) const override { return 0; }
    void setIntValue(const std::string&, int, int) override {}
    bool touchPreference() const override { return false; }
    bool gameModeAllowed = true;
};

class Session : public IDisplayViewSession
{
public:
    int sessionId() const override { return kGameModeSession; }
    bool isConnected() const override { return true; }
    void requestDisplayResolution(int, int, int, int) override {}
    bool hasKeybdMouseSession() const override { return true; }
    void setMouseSync(bool on, std::function<void(bool)> answered) override { answered(on); }
    bool isRelativeMouseMoveSupported() override { return relativeMoves; }
    void pauseVideoStream() override {}
    void resumeVideoStream() override {}
    void reportError(int) override {}
    void floorOwnerChanged(bool) override {}
    // The view registers raw mouse input once per process, whichever session
    // asks first: this one registers for real, as the program's does, so a
    // later test's game mode still gets raw motion.
    bool registerRawMouseInput() override { return RawMotionEventFilter::registerRawMouseInput(); }
    bool relativeMoves = true;
};

class GameModeDirector : public IInputSystemDirector, public Zindra::ZindraObjectT<GameModeDirector>
{
public:
    ZINDRA_NAME("UIDirector")
    void slotQuasiKey(int) override {}
    void slotQuasiMode(bool) override {}
    void setVirtualMouseChecked(bool) override {}
};

// One connected, focused display view with the input system the factory builds.
class FocusedView
{
public:
    FocusedView()
    {
        Zindra::ZindraRegistry::instance()->removeAll();
        director = GameModeDirector::create(new GameModeDirector);
        model.setResolution(64, 48);
        view = std::make_unique<DisplayView>(&session, nullptr, "displayView", &model, &settings, nullptr);
        facade = InputSystemFactory().createInputSystemFacade(view->inputControllers(), view.get(),
                                                              kGameModeSession);
        Zindra::ZindraRegistry::instance()->get<InputSystemToQtAdapter>()->setDisplayViews({view.get()});
        facade->handleConnectionOk();
        view->resize(64, 48);
        view->show();
        QApplication::setActiveWindow(view.get());
        view->setFocus(Qt::OtherFocusReason);
    }
    ~FocusedView()
    {
        view.reset();
        facade.reset();
        Zindra::ZindraRegistry::instance()->removeAll();
    }

    bool focused() const { return view->hasFocus(); }

    // G in setup mode, as the keyboard controller receives it.
    void pressG()
    {
        auto keyboard = std::dynamic_pointer_cast<KeyboardInputAccepted>(view->inputControllers()->keyboard);
        ASSERT_TRUE(keyboard);
        keyboard->slotQuasiKey('G');
    }

    // Whether the view's controllers take raw relative motion, which only the
    // game-mode controller does.
    bool rawMotionTaken()
    {
        RAWINPUT record;
        record.header.dwType = RIM_TYPEMOUSE;
        record.header.dwSize = sizeof(RAWINPUT);
        record.mouse.usFlags = MOUSE_MOVE_RELATIVE;
        record.mouse.lLastX = 4;
        record.mouse.lLastY = 2;
        MSG msg;
        msg.message = WM_INPUT;
        msg.lParam = RawInputStore::instance().put(record);
        intptr_t result = 0;
        return view->inputControllers()->winEvent(&msg, &result);
    }

    void play(char step)
    {
        switch (step) {
        case 'G': pressG(); break;
        case 'r': session.relativeMoves = false; break; // a Sender without relative moves
        case 'R': session.relativeMoves = true; break;
        case 'o': settings.gameModeAllowed = false; break;
        case 'O': settings.gameModeAllowed = true; break;
        case 'x': // the setting goes off and the view hears of the change
            settings.gameModeAllowed = false;
            view->gameModeSettingChanged(false);
            break;
        case 's': facade->enterSetupMode(); break;
        case 'S': facade->leaveSetupMode(); break;
        case 'w': facade->handleConnectionWarning(); break;
        case 'd': // the session ends: view and input system hear of it
            view->disconnected();
            facade->handleDisconnected();
            break;
        case 'k': facade->handleConnectionOk(); break;
        default: FAIL() << "unknown step " << step;
        }
    }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    std::shared_ptr<GameModeDirector> director;
    DisplayModel model;
    Session session;
    Settings settings;
    std::unique_ptr<DisplayView> view;
    std::shared_ptr<InputSystemFacade> facade;
};

TEST(GameModeOnScreen, ViewAndMouseControllersAgreeAndTheNextKeySwitchesBoth)
{
    struct Case
    {
        const char* steps;
        bool gameMode;
    };
    const Case cases[] = {
        {"G", true},
        {"GG", false},
        {"rG", false},    // the view refuses: no controller pulls the cursor
        {"rGRG", true},   // refused, then allowed: the next G turns it on
        {"GoG", false},   // the setting went off while on: G still ends it
        {"GoGOG", true},
        {"Gx", false},    // the change of the setting ends game mode at once
        {"GxG", false},
        {"GxOG", true},
        {"Gdk", false},   // a disconnection ends game mode in the view
        {"GdkG", true},
        {"Gwdk", false},  // also behind the connection-warning controller
        {"sGS", true},    // switched on in setup mode, active when it ends
        {"sGSG", false},
        {"sGGS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        FocusedView system;
        if (!system.focused())
            GTEST_SKIP() << "the platform does not give the view the keyboard focus on request";
        for (const char* step = c.steps; *step; ++step)
            system.play(*step);
        EXPECT_EQ(c.gameMode, system.view->gameMode());
        EXPECT_EQ(c.gameMode, system.rawMotionTaken());
    }
}

} // namespace
