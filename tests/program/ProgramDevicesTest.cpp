// The program's device sessions and device redirection in a connected
// session against the scripted Sender: the keyboard/mouse, pen and audio
// device sessions are made and paired (the clipboard, USB and smart cards
// have tests of their own), the Ctrl+Alt+Delete setting reaches the
// keyboard/mouse device session, and the transport adapter gets the
// session's keyboard/mouse and pen device sessions, also after its display
// view has taken the focus.
#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/IDisplayViewSettings.h"
#include "input/InputSystemToQtAdapter.h"
#include "input/InputSystemToIceTransportAdapter.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"
#include "input/WinPenReceiverSessionIce.h"
#include "input/XkbKeyboardLayout.h"
#include "platform/NativeKeyTranslator.h"
#include "program/ProgramDeviceRedirection.h"
#include "program/ProgramDeviceSessionFactory.h"
#include "program/ProgramInputSystems.h"
#include "program/ProgramViewSession.h"
#include "session/AudioSession.h"
#include "session/ConnectTestSupport.h"
#include "session/KeybdMouseSession.h"
#include "session/PenSession.h"
#include "session/ReceiverSessionIce.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using QxTest::ScriptedSender;
using Strings = std::vector<std::string>;

// Mouse synchronisation on, as the view reads it.
class MouseSyncSettings : public Receiver::IDisplayViewSettings
{
public:
    bool boolValue(const std::string& key, int) const override { return key == "IsMouseSyncEnabled"; }
    int intValue(const std::string&, int) const override { return 0; }
    void setIntValue(const std::string&, int, int) override {}
    bool touchPreference() const override { return false; }
};

class ProgramDevicesTest : public QxSessionTest::ConnectFixture
{
protected:
    ProgramDevicesTest()
    {
        // One dispatch at a time: the input log shows the order of the connection.
        sender =
            std::make_unique<ScriptedSender>(QxTest::IceProperties{{"Ice.ThreadPool.Server.Serialize", "1"}});
        KvrCore::IDeviceSessionFactory::setInstance(
            std::make_shared<Receiver::ProgramDeviceSessionFactory>());
        Receiver::IDeviceRedirection::setInstance(std::make_shared<Receiver::ProgramDeviceRedirection>());
    }
    ~ProgramDevicesTest() override
    {
        KvrCore::IDeviceSessionFactory::setInstance(nullptr);
        Receiver::IDeviceRedirection::setInstance(nullptr);
    }
};

TEST_F(ProgramDevicesTest, TheInputAndAudioDevicesAreMadeAndPaired)
{
    sender->offerAudio();
    Receiver::ReceiverSession& session = connectedSession();
    ASSERT_TRUE(session.isConnected());
    KvrCore::ReceiverSessionIcePtr object = session.getReceiverSessionIce();

    QxAppTest::LogCapture log(TRACE_DEBUG);
    Receiver::KeybdMouseSession* keybdMouse = session.createKeybdMouseSession();
    ASSERT_NE(nullptr, keybdMouse);
    auto device = KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr::dynamicCast(keybdMouse->device());
    ASSERT_TRUE(device);
    EXPECT_TRUE(sender->log().waitFor(ScriptedSender::keybdMouseName, "connectRemoteSession", 1, 60s));
    EXPECT_TRUE(device->isConnected());

    Receiver::PenSession* pen = session.createPenSession();
    ASSERT_NE(nullptr, pen);
    auto penDevice = KvrPen::WinPenReceiverSessionIcePtr::dynamicCast(pen->device());
    ASSERT_TRUE(penDevice);
    EXPECT_TRUE(penDevice->isConnected());
    EXPECT_EQ(1u, sender->log().count(ScriptedSender::sessionName, "createPenDevice"));
    EXPECT_EQ(1, log.count("DEBUG - WinPenReceiverSessionIce::connect: Sender supports pen"));
    EXPECT_TRUE(sender->log().waitFor(ScriptedSender::penName, "connectRemoteSession", 1, 60s));
    EXPECT_EQ(1u, sender->log().count(ScriptedSender::penName, "getPenInterfaceVersion"));
    EXPECT_EQ(2u, sender->log().operations(ScriptedSender::penName).size());

    Receiver::AudioSession* audio = session.createAudioSession();
    ASSERT_NE(nullptr, audio);
    EXPECT_TRUE(audio->device());
    EXPECT_EQ(1u, sender->log().count(ScriptedSender::sessionName, "createVirtualAudioDevice"));
    EXPECT_EQ(3u, object->getDeviceSessions().size());
    EXPECT_EQ(0, log.count("ERROR - ")) << ::testing::PrintToString(log.lines());
    // Without the smart-card service the smart-card probe is false.
    Receiver::ProgramDeviceRedirection redirection;
    EXPECT_FALSE(redirection.isSmartcardSupported());
}

TEST_F(ProgramDevicesTest, TheCtrlAltDeleteSettingReachesTheKeyboardAndMouseDevice)
{
    Receiver::ReceiverSession& session = connectedSession();
    ASSERT_TRUE(session.isConnected());
    Receiver::KeybdMouseSession* keybdMouse = session.createKeybdMouseSession();
    ASSERT_NE(nullptr, keybdMouse);
    auto device = KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr::dynamicCast(keybdMouse->device());
    ASSERT_TRUE(device);
    device->setKeyboardLayout(Receiver::XkbKeyboardLayout::fromNames("us"));
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::keybdMouseName, "connectRemoteSession", 1, 60s));

    auto key = [&](uint32_t evdev, uint32_t keysym, bool press) {
        const auto msg =
            Receiver::NativeKeyTranslator::keyMessage(nullptr, evdev + 8, keysym, press, false, false);
        ASSERT_TRUE(msg);
        EXPECT_TRUE(device->handleMsg(*msg));
    };
    struct Case
    {
        bool passThrough;
        Strings expected;
    };
    // The press of Delete (K30) with Ctrl (K3) and Alt (K1) held goes out
    // only when let through; an "a" (U97) closes each round.
    const Case cases[] = {
        {false,
         {"key K3 down", "key K1 down", "key K30 up", "key K1 up", "key K3 up", "key U97 down",
          "key U97 up"}},
        {true,
         {"key K3 down", "key K1 down", "key K30 down", "key K30 up", "key K1 up", "key K3 up",
          "key U97 down", "key U97 up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passThrough ? "let through" : "swallowed");
        Receiver::setBoolProperty("Hotkeys.IsCtrlAltDeletePassThroughEnabled", c.passThrough);
        ASSERT_EQ(device.get(), keybdMouse->getKeybdMouseSession().get());
        sender->inputLog().clear();
        key(29, XKB_KEY_Control_L, true);
        key(56, XKB_KEY_Alt_L, true);
        key(111, XKB_KEY_Delete, true);
        key(111, XKB_KEY_Delete, false);
        key(56, XKB_KEY_Alt_L, false);
        key(29, XKB_KEY_Control_L, false);
        key(30, XKB_KEY_a, true);
        key(30, XKB_KEY_a, false);
        ASSERT_TRUE(sender->inputLog().waitForCount(c.expected.size(), 60s));
        Strings texts = sender->inputLog().texts();
        texts.erase(std::remove_if(texts.begin(), texts.end(),
                                   [](const std::string& t) { return t.rfind("key", 0); }),
                    texts.end());
        EXPECT_EQ(c.expected, texts);
    }
    Receiver::setBoolProperty("Hotkeys.IsCtrlAltDeletePassThroughEnabled", false);
}

TEST_F(ProgramDevicesTest, TheTransportAdapterGetsTheSessionsKeyboardMouseAndPenDevices)
{
    Receiver::ReceiverSession& session = connectedSession();
    ASSERT_TRUE(session.isConnected());
    ASSERT_NE(nullptr, session.createKeybdMouseSession());
    Receiver::PenSession* pen = session.createPenSession();
    ASSERT_NE(nullptr, pen);
    const int id = session.getSessionNumber();
    auto adapter = Receiver::InputSystemToIceTransportAdapter::createById(
        id, new Receiver::InputSystemToIceTransportAdapter);
    EXPECT_FALSE(adapter->penSession());

    Receiver::ProgramInputSystems systems;
    EXPECT_EQ(Receiver::IInputSystems::AttachResult::Attached, systems.attachDeviceSessions(session));
    ASSERT_TRUE(adapter->penSession());
    EXPECT_EQ(pen->device().get(), KvrCore::SessionIntfPtr(adapter->penSession()).get());
    systems.removeTransportAdapter(id);
}

TEST_F(ProgramDevicesTest, AKeyboardMouseDeviceArrivingAfterTheViewTookTheFocusGetsWhatTheFocusSentOnce)
{
    // The device sub-sessions are made on the session's Sender-call thread
    // and reach the input system after the connect's GUI step, by which
    // time the view may have the focus: the view's mouse sync setting and
    // what the focus-in sent (the lock keys' states) go out when the device
    // arrives, once.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (platform " << QGuiApplication::platformName().toStdString() << ")";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs xdotool (scripts/packages)";
    Receiver::ReceiverSession& session = connectedSession();
    ASSERT_TRUE(session.isConnected());
    const int id = session.getSessionNumber();
    Receiver::DisplayModel model;
    model.setResolution(320, 240);
    Receiver::ProgramViewSession viewSession(session, model, nullptr);
    MouseSyncSettings settings;
    auto view = std::make_unique<Receiver::DisplayView>(&viewSession, nullptr, "displayView", &model, &settings,
                                                         nullptr);
    Receiver::ProgramInputSystems inputs;
    std::shared_ptr<Receiver::IInputSystem> input = inputs.createInputSystem(id, view.get());
    ASSERT_TRUE(input);
    struct Cleanup
    {
        Receiver::ProgramInputSystems& inputs;
        int id;
        ~Cleanup()
        {
            inputs.removeTransportAdapter(id);
            Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
            if (registry->contains<Receiver::InputSystemToQtAdapter>())
                registry->remove(Receiver::InputSystemToQtAdapter::zindraName());
        }
    } cleanup{inputs, id};

    view->resize(320, 240);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->activateWindow();
    ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                               QString::number(view->winId())}));
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_TRUE(view->hasFocus()); // its focus-in found no device
    QCoreApplication::processEvents();

    Receiver::KeybdMouseSession* keybdMouse = session.createKeybdMouseSession();
    ASSERT_NE(nullptr, keybdMouse);
    auto device = KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr::dynamicCast(keybdMouse->device());
    ASSERT_TRUE(device);
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::keybdMouseName, "connectRemoteSession", 1, 60s));
    sender->inputLog().clear();
    EXPECT_EQ(Receiver::IInputSystems::AttachResult::Attached, inputs.attachDeviceSessions(session));
    // The lock keys go out during the attach, the mouse sync setting from
    // the session's call thread: the order between them is not fixed.
    ASSERT_TRUE(sender->inputLog().waitForCount(4, 60s));
    // A two-way call after them on the same connection: once it is answered,
    // the Sender has taken everything the attach sent.
    EXPECT_FALSE(device->setMouseSync(false));
    Strings kinds;
    for (const std::string& text : sender->inputLog().texts())
        kinds.push_back(text.substr(0, text.find(' ')) + (text.rfind("sync ", 0) == 0 ? text.substr(4) : ""));
    ASSERT_EQ(kinds.size(), 5u) << ::testing::PrintToString(kinds);
    EXPECT_EQ(kinds.back(), "sync 0");
    std::sort(kinds.begin(), kinds.end() - 1);
    EXPECT_EQ(kinds, (Strings{"caps", "num", "scroll", "sync 1", "sync 0"}));
}

} // namespace
