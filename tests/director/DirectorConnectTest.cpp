// Connecting and disconnecting, and the director's events on the GUI thread.
#include "DirectorFixture.h"

#include "app/ConnectionFailureException.h"
#include "director/CodecChangedEvent.h"
#include "director/ConnectionErrorEvent.h"
#include "director/DisconnectBySenderEvent.h"
#include "director/DisconnectedEvent.h"
#include "director/DisconnectingEvent.h"
#include "director/ExperienceModeNotSupportedEvent.h"
#include "director/ReconnectEvent.h"
#include "session/ReceiverSecurityContext.h"

using namespace DirectorTest;

using DirectorConnectTest = DirectorFixture;

// Drives the director with scripted sessions and fake commands, and reads back from one ordered
// log what it sent to commands, windows, views and the panel. One half calls the connecting and
// disconnecting methods directly; the other posts events to the director and lets settle() deliver
// them on the GUI thread. A test creates the director, sets the sessions' flags by hand, clears
// the log, acts, settles and then compares. The flags come before the action because the director
// decides from them whether to connect, skip or refuse. Failures are injected through the fake
// commands or a throwing hook.
TEST_F(DirectorConnectTest, ConnectToSenderCases)
{
    struct Case
    {
        const char* name;
        bool connecting;
        bool connected;
        const char* storedHost;
        // A text here makes the connect command fail with that text, as "refused" does in the last
        // case.
        const char* error;
        bool throws;
        std::vector<std::string> commands;
        std::vector<std::string> statuses;
    };
    // A session that is already connecting is refused with an exception before a command or status
    // goes out. One connected to the same host is left alone without an error. For another host
    // the disconnect must come before the connect: with pc0 stored and pc1 asked for, "command0
    // disconnect 3" precedes "command0 connect pc1".
    const std::vector<Case> cases = {
        {"idle", false, false, "", "", false, {"command0 connect pc1"}, {"status \"Connecting to pc1\" 1"}},
        {"connecting", true, false, "", "", true, {}, {}},
        {"same host", false, true, "pc1", "", false, {}, {}},
        {"other host", false, true, "pc0", "", false,
         {"command0 disconnect 3", "command0 connect pc1"}, {"status \"Connecting to pc1\" 1"}},
        {"dispatch fails", false, false, "", "refused", true, {"command0 connect pc1"},
         {"status \"Connecting to pc1\" 1", "status \"Unable to Connect to Sender\" 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        create(1);
        session(0).connecting = c.connecting;
        session(0).connected = c.connected;
        if (*c.storedHost)
            director->setHostnames({c.storedHost});
        commands->connectError = c.error;
        log.clear();
        LogCapture capture(2);
        bool threw = false;
        try {
            director->connectToSender(&session(0), "pc1");
        } catch (const Utilities::ConnectionFailureException& e) {
            // The caller sees one general text for a busy session and for a failed dispatch alike;
            // the cause, such as "refused", goes to the log instead.
            threw = true;
            EXPECT_STREQ(e.what(), "Connection failed.");
        }
        // Statuses and the asynchronous error are read after settle(), so that those queued for
        // the GUI thread are in the log by then.
        settle();
        EXPECT_EQ(threw, c.throws);
        EXPECT_EQ(log.texts("command"), c.commands);
        EXPECT_EQ(log.texts("status"), c.statuses);
        if (*c.error) {
            EXPECT_TRUE(capture.contains("UIDirector::connectToSender - Unable to connect to Sender. Error: refused"));
            EXPECT_TRUE(log.has("error 1 async"));
            EXPECT_EQ(director->hostnameOf(0).toStdString(), "pc1"); // the new host stays
            EXPECT_EQ(window(0).title.toStdString(), "pc1");
        }
        startOver();
    }
}

// The slot wraps connectToSender() for callers that cannot catch, since an exception must not
// leave a slot into Qt's signal delivery. Both refusals, no session at all and a session already
// connecting, end as a log line.
TEST_F(DirectorConnectTest, SlotConnectToSenderNeverThrows)
{
    {
        LogCapture capture(2);
        create(0);
        director->slotConnectToSender("pc1");
        EXPECT_TRUE(capture.contains("ERROR - UIDirector::connectToSender: no sessions exist, cannot connect"));
        destroy();
    }
    create(2);
    session(0).connecting = true;
    // Level 3 is needed here for the WARN line, while the ERROR line above is caught at level 2.
    LogCapture capture(3);
    director->slotConnectToSender("pc1");
    EXPECT_TRUE(capture.contains("WARN  - UIDirector::slotConnectToSender: Connection failed."));
    EXPECT_TRUE(log.texts("command").empty());
}

TEST_F(DirectorConnectTest, ConnectAllByMode)
{
    struct Case
    {
        const char* name;
        bool directory, esdir, automation, renewFails;
        // Session 1 is connected before the call, so the lists jump from command0 to command2.
        std::vector<std::string> commands;
    };
    // Host names are set in all five cases, yet without one of the three modes connectAll() sends
    // nothing. A failed renewal in enterprise mode stops it before the first connect.
    const std::vector<Case> cases = {
        {"single session", false, false, false, false, {}},
        {"directory", true, false, false, false, {"command0 connect a", "command2 connect c"}},
        {"automation", false, false, true, false, {"command0 connect a", "command2 connect c"}},
        {"enterprise", false, true, false, false, {"command0 connect a", "command2 connect c"}},
        {"enterprise renewal fails", false, true, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver::StartupOptions& options = Receiver::StartupOptions::instance();
        // The options and the global credentials are shared by the whole program and outlast a
        // director, so each case starts by clearing them.
        options.reset();
        SecurityNS::ReceiverSecurityContext::clearGlobalCredentials();
        int renewals = 0;
        auto p = parts();
        // The hook refers to this round's counter and case. The director holding it must not call
        // it after the round ends, which is why startOver() closes the loop body.
        p.renewEnterpriseSession = [&] {
            ++renewals;
            if (c.renewFails)
                throw std::runtime_error("directory down");
        };
        // Built by hand instead of through create(), because the renewal hook has to be in the
        // parts the director is given.
        director = Receiver::UIDirector::createInstance(3, nullptr, &app, false, p);
        options.useDirectoryFile = c.directory;
        options.useEnterpriseDirectory = c.esdir;
        options.automationMode = c.automation;
        director->setHostnames({"a", "b", "c"});
        session(1).connected = true;
        log.clear();
        director->connectAll();
        EXPECT_EQ(log.texts("command"), c.commands);
        // One renewal serves the whole call, not one per session: three sessions still give a
        // count of 1. The count is raised before the throw, so the failing case expects 1 too.
        EXPECT_EQ(renewals, c.esdir ? 1 : 0);
        startOver();
    }
}

TEST_F(DirectorConnectTest, ConnectAllGoesOnAfterAFailureAndTheCredentialsTimerClearsGlobalCredentials)
{
    Receiver::StartupOptions::instance().useEnterpriseDirectory = true;
    SecurityNS::ReceiverSecurityContext::setGlobalCredentials("DOM", "user", "secret");
    realHandlers = true; // they connect the credentials timer
    create(2);
    director->activate();
    director->setHostnames({"a", "b"});
    commands->connectError = "refused";
    LogCapture capture(3);
    director->connectAll();
    // Both connects are refused, yet command1 is still sent: the first failure is logged and the
    // loop goes on to the next session.
    EXPECT_EQ(log.texts("command"), (std::vector<std::string>{"command0 connect a", "command1 connect b"}));
    EXPECT_TRUE(capture.contains("WARN  - UIDirector::connectAll: Connection failed."));
    // While a session is still connecting it may need the global credentials, so a direct call of
    // the slot must leave them in place.
    session(1).connecting = true;
    director->slotDisableGlobalUsernamePassword();
    EXPECT_TRUE(SecurityNS::ReceiverSecurityContext::hasGlobalCredentials());
    session(1).connecting = false;
    // The slot is not called by hand again. The credentials have to go through the timer, whose
    // event is processed here once no session is connecting.
    EXPECT_TRUE(QxTest::processEventsUntil([] { return !SecurityNS::ReceiverSecurityContext::hasGlobalCredentials(); }));
}

TEST_F(DirectorConnectTest, DisconnectAllAndDisconnectDisplayWindowUseReasonThree)
{
    create(0);
    director->disconnectAll(); // nothing to do
    destroy();
    create(2);
    director->disconnectAll();
    director->disconnectDisplayWindow(&window(1));
    director->disconnectDisplayWindow(nullptr);
    // Two lines come from disconnectAll(), in session order, and the third from window 1. The null
    // window adds none.
    EXPECT_EQ(log.texts("command"),
              (std::vector<std::string>{"command0 disconnect 3", "command1 disconnect 3", "command1 disconnect 3"}));
}

TEST_F(DirectorConnectTest, StatusTextsWithoutHostKeepTheirBlank)
{
    create(1);
    // Without a host the text is "Disconnected " with its trailing blank and no "from"; compare
    // "Disconnected from pc0" further down.
    QCoreApplication::postEvent(director.get(), new Receiver::DisconnectedEvent(0, QString()));
    settle();
    EXPECT_TRUE(log.has("status \"Disconnected \" 0"));
}

using DirectorEventTest = DirectorFixture;

TEST_F(DirectorEventTest, EachEventForAKnownAndAnUnknownSession)
{
    struct Case
    {
        const char* name;
        // A factory rather than an event, because Qt takes ownership of a posted event and deletes
        // it after delivery. Each case needs two, one for id 0 and one for id 7.
        std::function<QEvent*(int id)> make;
        std::vector<std::string> known; // log lines expected for id 0, in order
        const char* unknownDebug;       // DEBUG line for id 7, or empty
    };
    // The disconnect reasons differ by origin: 4 when the Sender ends the session and 5 after a
    // connection error, against 3 for the director's own disconnects above. A codec change must
    // refresh the value before the lock.
    const std::vector<Case> cases = {
        {"disconnect by Sender", [](int id) { return new Receiver::DisconnectBySenderEvent(id, "pc"); },
         {"command0 disconnect 4"}, "UIDirector::handleDisconnectBySenderEvent: Session not found!"},
        {"reconnect", [](int id) { return new Receiver::ReconnectEvent(id, "cookie-1"); },
         {"command0 reconnect cookie-1"}, "UIDirector::handleReconnectEvent: Session not found!"},
        {"disconnecting", [](int id) { return new Receiver::DisconnectingEvent(id, "pc"); },
         {"status \"Disconnecting from pc\" 0"}, ""},
        {"connection error", [](int id) { return new Receiver::ConnectionErrorEvent(id, "pc"); },
         {"command0 disconnect 5", "error 0 async"}, "UIDirector::handleConnectionErrorEvent: Session not found!"},
        {"codec changed", [](int id) { return new Receiver::CodecChangedEvent(id); },
         {"value ExperienceModeHandler Experience.Mode", "lock ExperienceIsMutableHandler on"}, ""},
        {"experience mode not supported", [](int id) { return new Receiver::ExperienceModeNotSupportedEvent(id); },
         {"lock ExperienceModeHandler on"}, ""},
    };
    create(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        QCoreApplication::postEvent(director.get(), c.make(0));
        settle();
        std::vector<std::string> got;
        // The whole log is compared, not one kind of line, so an unexpected side effect fails the
        // case. Each entry must also have been made on the GUI thread.
        for (const auto& e : log.entries()) {
            EXPECT_TRUE(e.gui) << e.text;
            got.push_back(e.text);
        }
        EXPECT_EQ(got, c.known);

        log.clear();
        LogCapture capture(5);
        QCoreApplication::postEvent(director.get(), c.make(7));
        settle();
        // These two events refresh settings handlers rather than a session, so an unknown id is
        // not required to leave the log empty for them.
        const bool sessionEvent = std::string(c.name) != "codec changed" &&
                                  std::string(c.name) != "experience mode not supported";
        if (sessionEvent)
            EXPECT_TRUE(log.entries().empty());
        if (*c.unknownDebug)
            EXPECT_TRUE(capture.contains(std::string("DEBUG - ") + c.unknownDebug));
    }
}

TEST_F(DirectorEventTest, DisconnectedEventForTheLastSessionAgainstOneStillConnected)
{
    Receiver::StartupOptions::instance().useDirectoryFile = true;
    create(2);
    // With session 1 still up, the end of session 0 must reset its own window, view and input but
    // leave the panel's disconnect-all alone.
    session(1).connected = true;
    QCoreApplication::postEvent(director.get(), new Receiver::DisconnectedEvent(0, "pc0"));
    settle();
    EXPECT_EQ(log.texts("status"), std::vector<std::string>{"status \"Disconnected from pc0\" 0"});
    EXPECT_TRUE(log.has("window0 slotDisconnected"));
    EXPECT_TRUE(log.has("view disconnected 0"));
    EXPECT_TRUE(log.has("input0 disconnected"));
    EXPECT_TRUE(log.has("panel connectAll on"));
    EXPECT_FALSE(log.has("panel disconnectAll off"));
    EXPECT_TRUE(log.has("panel connectOnReturn off"));
    EXPECT_TRUE(log.has("hideStickyGestures"));

    log.clear();
    // The director goes by the sessions' state to tell whether this was the last one, so the flag
    // has to drop before the event is handled. Only then are disconnect-all switched off and the
    // timeouts and USB locks refreshed.
    session(1).connected = false;
    QCoreApplication::postEvent(director.get(), new Receiver::DisconnectedEvent(1, "pc1"));
    settle();
    EXPECT_TRUE(log.has("panel disconnectAll off"));
    EXPECT_TRUE(log.has("panel timeouts on"));
    EXPECT_TRUE(log.has("lock UsbIsMutableHandler on"));
    EXPECT_TRUE(log.has("lock UsbActiveSessionHandler on"));
}

TEST_F(DirectorEventTest, ControlPanelEventsShowAndHideTheMainWindowAndSetTheFlag)
{
    create(0);
    Receiver::StartupOptions& options = Receiver::StartupOptions::instance();
    // Called from another thread to show that the window calls need not start on the GUI thread.
    // The join comes before settle(), so that the request is queued by the time events are
    // processed.
    std::thread([&] { director->hideControlPanel(); }).join();
    settle();
    EXPECT_FALSE(options.controlPanelShown.load());
    EXPECT_EQ(log.texts("main"), (std::vector<std::string>{"main lower", "main hide"}));
    log.clear();
    std::thread([&] { director->showControlPanel(); }).join();
    settle();
    EXPECT_TRUE(options.controlPanelShown.load());
    EXPECT_EQ(log.texts("main"), (std::vector<std::string>{"main showNormal", "main raise", "main activateWindow"}));
    // These two only set a flag, which is read back without processing events.
    director->hideErrorDialogs();
    EXPECT_FALSE(options.errorDialogsShown.load());
    director->showErrorDialogs();
    EXPECT_TRUE(options.errorDialogsShown.load());
}

TEST_F(DirectorEventTest, AFailingCommandInAnEventIsLoggedAndDoesNotReachTheEventLoop)
{
    // Only the reconnect command fails; the rest behaves as in FakeCommands, whose constructor is
    // taken over so that the same log is used.
    class ThrowingCommands : public FakeCommands
    {
    public:
        using FakeCommands::FakeCommands;
        std::shared_ptr<Receiver::ICommand> createReconnectCommand(Receiver::IReceiverSession&,
                                                                   const std::string&) override
        {
            throw std::runtime_error("no reconnect thread");
        }
    };
    // Replaced before create(), because the director gets its commands when it is built.
    commands = std::make_shared<ThrowingCommands>(log);
    create(1);
    LogCapture capture(2);
    QCoreApplication::postEvent(director.get(), new Receiver::ReconnectEvent(0, "cookie"));
    settle();
    // The event handler catches the exception and logs its text. Qt does not support exceptions
    // passing through its event delivery.
    EXPECT_TRUE(capture.contains("ERROR - UIDirector::customEvent: no reconnect thread"));
}

TEST_F(DirectorEventTest, WorkQueuedForARemovedSessionIsDropped)
{
    create(2);
    // There is no settle() after this on purpose: the work for the connected signal must still be
    // queued when the session is removed.
    session(1).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
    Receiver::IReceiverSession* removed = director->getSession(1);
    // Removing a session does not delete it, so the test does that itself, and only after the
    // director has let go of the pointer. The queued work must then be dropped without touching
    // the deleted session.
    director->removeSession(removed);
    delete removed;
    log.clear();
    settle();
    EXPECT_FALSE(log.has("view connected 1"));
    EXPECT_TRUE(log.texts("window1").empty());
}
