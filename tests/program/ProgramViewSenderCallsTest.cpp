// The display view's calls to the Sender through its session's keyboard and
// mouse device session, against the scripted Sender: mouse synchronisation
// goes out on the session's Sender-call thread, so a Sender that holds it
// neither stalls the GUI thread nor holds up a disconnect or the session's
// end; its answer reaches the view on the GUI thread; and game mode asks no
// call: whether the Sender takes relative moves is the answer the device got
// when it paired.
#include "app/LogCapture.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/IDisplayViewSettings.h"
#include "input/RawMotionEventFilter.h"
#include "program/ProgramDeviceRedirection.h"
#include "program/ProgramDeviceSessionFactory.h"
#include "program/ProgramViewSession.h"
#include "session/ConnectTestSupport.h"
#include "session/KeybdMouseSession.h"
#include "session/ReceiverSessionIce.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/Since.h"
#include "support/StallWatch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using QxTest::OperationScript;
using QxTest::ScriptedSender;

using QxTest::since;
using QxTest::StallWatch;

class Settings : public Receiver::IDisplayViewSettings
{
public:
    bool boolValue(const std::string& key, int) const override
    {
        return (key == "IsMouseSyncEnabled" && mouseSync) || key == "Hotkeys.IsGameModeEnabled";
    }
    int intValue(const std::string&, int) const override { return 0; }
    void setIntValue(const std::string&, int, int) override {}
    bool touchPreference() const override { return false; }
    bool mouseSync = true;
};

// A session's display view as the program makes it, over the session's
// keyboard/mouse device session (paired when made).
struct SessionView
{
    explicit SessionView(Receiver::ReceiverSession& session, Settings& settings)
        : viewSession(session, model, nullptr)
    {
        model.setResolution(64, 48);
        view = std::make_unique<Receiver::DisplayView>(&viewSession, nullptr, "DisplayView", &model, &settings,
                                                       nullptr);
        session.setDisplayView(view.get());
    }

    Receiver::DisplayModel model;
    Receiver::ProgramViewSession viewSession;
    std::unique_ptr<Receiver::DisplayView> view;
};

class ProgramViewSenderCallsTest : public QxSessionTest::ConnectFixture
{
protected:
    ProgramViewSenderCallsTest()
    {
        // One dispatch at a time: a held call holds the calls behind it.
        sender =
            std::make_unique<ScriptedSender>(QxTest::IceProperties{{"Ice.ThreadPool.Server.Serialize", "1"}});
        KvrCore::IDeviceSessionFactory::setInstance(std::make_shared<Receiver::ProgramDeviceSessionFactory>());
        Receiver::IDeviceRedirection::setInstance(std::make_shared<Receiver::ProgramDeviceRedirection>());
    }
    ~ProgramViewSenderCallsTest() override
    {
        for (const auto& gate : m_gates)
            gate->open();
        // The sessions end before their views go, as in the program.
        for (auto& session : sessions)
            session->retire();
        views.clear();
        KvrCore::IDeviceSessionFactory::setInstance(nullptr);
        Receiver::IDeviceRedirection::setInstance(nullptr);
    }

    // A connected session with its keyboard/mouse device and display view.
    SessionView& viewedSession(Receiver::ReceiverSession*& session)
    {
        session = &connectedSession();
        EXPECT_NE(nullptr, session->createKeybdMouseSession());
        views.push_back(std::make_unique<SessionView>(*session, settings));
        EXPECT_TRUE(views.back()->viewSession.hasKeybdMouseSession());
        return *views.back();
    }

    // The Sender holds the operation until the test ends (at most 20 s, so
    // that a receiver that waits for it fails the test instead of hanging
    // it); the count says how many calls arrived.
    std::shared_ptr<std::atomic<int>> hold(const std::string& operation)
    {
        auto gate = std::make_shared<QxTest::Gate>();
        m_gates.push_back(gate);
        auto arrived = std::make_shared<std::atomic<int>>(0);
        sender->script(ScriptedSender::keybdMouseName, operation,
                       OperationScript().onCall([gate, arrived](const Ice::Current&) {
                           ++*arrived;
                           gate->wait(20s);
                       }));
        return arrived;
    }

    Settings settings;
    std::vector<std::unique_ptr<SessionView>> views;

private:
    std::vector<std::shared_ptr<QxTest::Gate>> m_gates;
};

TEST_F(ProgramViewSenderCallsTest, AHeldMouseSyncNeitherStallsTheGuiThreadNorHoldsUpTheDisconnectOrTheEnd)
{
    for (const bool disconnectFirst : {true, false}) {
        SCOPED_TRACE(disconnectFirst ? "disconnect" : "end");
        Receiver::ReceiverSession* session = nullptr;
        SessionView& shown = viewedSession(session);
        const auto arrived = hold("setMouseSync");
        StallWatch watch;

        auto start = std::chrono::steady_clock::now();
        shown.view->keybdMouseAttached(); // asks for mouse synchronisation
        shown.view->keybdMouseAttached(); // a second ask waits behind the held one
        const auto asked = since(start);
        EXPECT_LT(asked.count(), 2000) << "ms";
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return arrived->load() >= 1; }, 30000));
        QxTest::processEventsUntil([] { return false; }, 300); // the loop turns while the call is held
        const auto stall = watch.longest();
        EXPECT_LT(stall.count(), 2000) << "ms, the longest stall";

        std::chrono::milliseconds disconnected{0};
        if (disconnectFirst) {
            start = std::chrono::steady_clock::now();
            session->disconnect(Receiver::DisconnectLocal);
            disconnected = since(start);
            EXPECT_LT(disconnected.count(), 2000) << "ms";
        }
        start = std::chrono::steady_clock::now();
        session->retire();
        const auto ended = since(start);
        EXPECT_LT(ended.count(), 2000) << "ms";
        QxTest::processEventsUntil([] { return false; }, 100); // an answer would come now
        EXPECT_FALSE(shown.view->mouseSync()); // the cut call was never accepted
        std::cout << "[ measured ] setMouseSync: asked in " << asked.count() << " ms, longest stall "
                  << stall.count() << " ms, disconnect " << disconnected.count() << " ms, end " << ended.count()
                  << " ms" << std::endl;
        EXPECT_EQ(1, arrived->load()); // the waiting one never went out
        sender->script(ScriptedSender::keybdMouseName, "setMouseSync", OperationScript());
    }
}

// What the user sees stays as the Sender answers: mouse synchronisation as
// the Sender accepted it, game mode refused without relative moves (asked
// once, when the device paired, never when game mode is turned on).
TEST_F(ProgramViewSenderCallsTest, MouseSyncAndGameModeFollowTheSendersAnswers)
{
    if (!Receiver::RawMotionEventFilter::registerRawMouseInput())
        GTEST_SKIP() << "raw mouse input cannot be had here (no X display with XInput 2): game mode is refused";
    struct Row
    {
        const char* name;
        OperationScript relativeMoves;
        OperationScript mouseSync;
        bool syncSetting;
        bool gameMode;   // the view's game mode after turning it on
        bool syncBefore; // mouse synchronisation before game mode
        const char* sent; // what reached the Sender's keyboard/mouse session first
    };
    const Row rows[] = {
        {"both taken", OperationScript(), OperationScript(), true, true, true, "sync 1"},
        {"no relative moves", OperationScript().answer(false), OperationScript(), true, false, true, "sync 1"},
        {"older Sender", OperationScript().notExist(), OperationScript().notExist(), true, false, false, nullptr},
        {"synchronisation off", OperationScript(), OperationScript(), false, true, false, "sync 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sender->script(ScriptedSender::keybdMouseName, "isRelativeMouseMoveSupported", row.relativeMoves);
        sender->script(ScriptedSender::keybdMouseName, "setMouseSync", row.mouseSync);
        settings.mouseSync = row.syncSetting;
        sender->inputLog().clear();
        const auto relativeAsks = [&] {
            return sender->log().count(ScriptedSender::keybdMouseName, "isRelativeMouseMoveSupported");
        };
        const auto asksBefore = relativeAsks();
        Receiver::ReceiverSession* session = nullptr;
        SessionView& shown = viewedSession(session);
        EXPECT_EQ(asksBefore + 1, relativeAsks()); // when the device paired

        QxAppTest::LogCapture log(TRACE_DEBUG);
        shown.view->connected();
        shown.view->keybdMouseAttached();
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return log.count("mouseSyncAnswered") >= 1; }, 30000));
        EXPECT_EQ(row.syncBefore, shown.view->mouseSync());
        if (row.sent) {
            ASSERT_TRUE(sender->inputLog().waitForCount(1, 30s));
            EXPECT_EQ(row.sent, sender->inputLog().texts().front());
        }

        EXPECT_EQ(row.gameMode, shown.view->enableGameModeIfAllowed());
        EXPECT_EQ(row.gameMode, shown.view->gameMode());
        if (row.gameMode) {
            // Game mode turns synchronisation off at once, and tells the Sender.
            EXPECT_FALSE(shown.view->mouseSync());
            ASSERT_TRUE(QxTest::processEventsUntil([&] { return log.count("mouseSyncAnswered") >= 2; }, 30000));
            EXPECT_FALSE(shown.view->mouseSync());
            ASSERT_TRUE(sender->inputLog().waitForCount(2, 30s));
            EXPECT_EQ("sync 0", sender->inputLog().texts().back());
            shown.view->toggleGameMode(false); // back to the setting
            ASSERT_TRUE(QxTest::processEventsUntil([&] { return log.count("mouseSyncAnswered") >= 3; }, 30000));
            EXPECT_EQ(row.syncBefore, shown.view->mouseSync());
        }
        EXPECT_EQ(asksBefore + 1, relativeAsks()); // never since
        session->retire();
    }
}

} // namespace
