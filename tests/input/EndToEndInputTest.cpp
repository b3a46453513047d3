// Keys and clicks made with xdotool in a connected display view reach the
// scripted Sender's keyboard/mouse session, in order and at remote
// coordinates. Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "app/PropertyAccessors.h"
#include "app/SettingsTestSupport.h"
#include "core/ZindraObjectT.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/IDisplayViewSettings.h"
#include "display/ZoomCalculator.h"
#include "input/IInputSystemDirector.h"
#include "input/InputSystemFacade.h"
#include "input/InputSystemFactory.h"
#include "input/InputSystemToIceTransportAdapter.h"
#include "input/InputSystemToQtAdapter.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"
#include "input/XkbKeyboardLayout.h"
#include "ConnectedViewInput.h"
#include "support/IceTestSupport.h"
#include "support/KeybdMouseViewSession.h"
#include "support/ScriptedSender.h"
#include "support/XLockModifiers.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;
using namespace Receiver;
using Strings = std::vector<std::string>;

constexpr int kSession = 61;

// Game mode is allowed.
class GameModeSettings : public IDisplayViewSettings
{
public:
    bool boolValue(const std::string& key, int) const override { return key == "Hotkeys.IsGameModeEnabled"; }
    int intValue(const std::string&, int) const override { return 0; }
    void setIntValue(const std::string&, int, int) override {}
    bool touchPreference() const override { return false; }
};

// Setup mode as the UI director passes it on.
class Director : public IInputSystemDirector, public Zindra::ZindraObjectT<Director>
{
public:
    ZINDRA_NAME("UIDirector")
    void slotQuasiKey(int key) override { calls.push_back("key " + std::to_string(key)); }
    void slotQuasiMode(bool on) override { calls.push_back(on ? "setup on" : "setup off"); }
    std::vector<std::string> calls;
    void setVirtualMouseChecked(bool) override {}
};

class EndToEndInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (platform " << QGuiApplication::platformName().toStdString() << ")";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs xdotool (scripts/packages)";
        Zindra::ZindraRegistry::instance()->removeAll();
        communicator = QxTest::makeIceCommunicator();
        session = KvrKeybdMouse::WinKeybdMouseReceiverSessionIce::create(communicator, nullptr);
        // The X server keeps Caps and Num Lock from earlier runs and other
        // tests on the shared screen: every run starts with both off.
        ASSERT_EQ("", QxTest::switchLocksOff());
        session->setKeyboardLayout(XkbKeyboardLayout::fromX11());
        QxInputTest::connectToSender(session, communicator, sender);
        director = Director::create(new Director);

        model.setResolution(640, 480);
        viewSession = std::make_unique<QxTest::KeybdMouseViewSession>(kSession, session);
        view = std::make_unique<DisplayView>(viewSession.get(), nullptr, "displayView", &model, &settings, nullptr);
        const QxInputTest::ConnectedViewInput input(*view, kSession, session);
        facade = input.facade;
        zoom = input.zoom;

        // Other tests' windows open at the top left of the shared screen:
        // this one stays clear of them at the bottom right.
        view->resize(640, 480);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            view->move(screen->geometry().bottomRight() - QPoint(640, 480));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        xdotool({"windowfocus", "--sync", QString::number(view->winId())});
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        ASSERT_TRUE(view->hasFocus());
        QCoreApplication::processEvents();
        sender.inputLog().clear();
    }
    void TearDown() override
    {
        view.reset();
        facade.reset();
        zoom.reset();
        QxInputTest::closeSenderConnection(session, sender, communicator);
    }

    static void xdotool(const QStringList& arguments)
    {
        ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"), arguments)) << arguments.join(' ').toStdString();
    }

    // The records without pointer moves, once `last` has arrived.
    Strings received(const std::string& last)
    {
        return QxInputTest::awaitInputRecords(sender, last,
                                              [](const std::string& t) { return t.rfind("mouse move", 0) != 0; });
    }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QxTest::ScriptedSender sender{QxTest::IceProperties{{"Ice.ThreadPool.Server.Serialize", "1"}}};
    Ice::CommunicatorPtr communicator;
    KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr session;
    std::shared_ptr<Director> director;
    DisplayModel model;
    std::unique_ptr<QxTest::KeybdMouseViewSession> viewSession;
    GameModeSettings settings;
    std::unique_ptr<DisplayView> view;
    std::shared_ptr<InputSystemFacade> facade;
    std::shared_ptr<ZoomCalculator> zoom;
};

TEST_F(EndToEndInputTest, TypedKeysAndAClickReachTheSenderInOrder)
{
    xdotool({"keydown", "shift", "keydown", "a", "keyup", "a", "keyup", "shift"});
    xdotool({"key", "--delay", "20", "KP_Enter", "Home", "KP_Home", "Caps_Lock"});
    // At zoom 2.0 the view point (100, 60) shows the remote point (50, 30).
    xdotool({"windowraise", QString::number(view->winId())});
    xdotool({"mousemove", "--window", QString::number(view->winId()), "100", "60", "click", "1"});
    Strings texts = received("mouse release 50 30 left");
    // The lock states sent on focus in may come first.
    texts.erase(texts.begin(), std::find_if(texts.begin(), texts.end(),
                                            [](const std::string& t) { return t.rfind("key", 0) == 0; }));
    const Strings expected = {
        "key K5 down", "key U97 down", "key U97 up", "key K5 up",           // Shift held back, then replayed
        "key K74 down keypad", "key K74 up keypad",                         // keypad Enter
        "key K21 down", "key K21 up", "key K21 down keypad", "key K21 up keypad", // Home, keypad Home
        "key K15 down", "caps 1", "key K15 up",                             // Caps Lock
        "mouse press 50 30 left", "mouse release 50 30 left",
    };
    EXPECT_EQ(expected, texts);
}

} // namespace

TEST_F(EndToEndInputTest, GameModeSendsRawRelativeMotion)
{
    // Setup mode by its key sequence, G, and setup mode left with Shift.
    xdotool({"keydown", "shift", "key", "space", "key", "g", "keyup", "shift"});
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!view->gameMode() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ((Strings{"setup on", "setup off"}), director->calls); // G stays with the keyboard controller
    ASSERT_TRUE(view->gameMode());
    sender.inputLog().clear();
    xdotool({"mousemove_relative", "--", "5", "-3"});
    const Strings texts = received("mouse relative 5 -3 none");
    EXPECT_EQ(Strings{"mouse relative 5 -3 none"}, texts) << "only the raw motion, no key reached the Sender";
}
