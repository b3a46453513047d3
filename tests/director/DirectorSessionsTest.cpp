// The director's life and its sessions with their display windows.
#include "DirectorFixture.h"

#include "app/UserProperties.h"
#include "core/Exception.h"
#include "core/RegistryNotFoundException.h"

#include <QSplashScreen>

using namespace DirectorTest;

using DirectorLifeTest = DirectorFixture;

// The registry holds the director under one fixed name, which lets other code reach it as a
// message display without knowing its class. A second creation must fail and not replace the
// first.
TEST_F(DirectorLifeTest, IsTheOneRegistryObjectAndASecondCreationThrows)
{
    create(0);
    auto found = Zindra::ZindraRegistry::instance()->get<Utilities::IDisplayMessage>("UIDirector");
    // Compared as the same base type, because the address of a base part can differ from that of
    // the whole object.
    EXPECT_EQ(found.get(), static_cast<Utilities::IDisplayMessage*>(director.get()));
    try {
        Receiver::UIDirector::createInstance(0, nullptr, &app, false, parts());
        FAIL() << "a second director was created";
    } catch (const Zindra::RegistryNotFoundException& e) {
        // The exception's type speaks of something not found, while here the object is already
        // present. Only the text tells the two apart, so it is checked as well.
        EXPECT_NE(std::string(e.what()).find("UIDirector::create - object already in registry."), std::string::npos);
    }
}

// startPluginController() is not called here, so the director's end must also cope with a plug-in
// thread that was never started.
TEST_F(DirectorLifeTest, BuildsTheMainWindowAndControlPanelAndDestroysWithoutAPluginThread)
{
    create(0);
    ASSERT_NE(ui->mainWindow, nullptr);
    ASSERT_NE(ui->controlPanel, nullptr);
    EXPECT_EQ(director->controlPanel(), ui->controlPanel);
    EXPECT_TRUE(log.has("panel focusHostField"));
    // A QPointer turns null when its object is deleted, so it can be asked after destroy(), when a
    // plain pointer would dangle.
    QPointer<Receiver::IMainWindow> mainWindow(ui->mainWindow);
    destroy();
    EXPECT_TRUE(mainWindow.isNull());
}

// The splash screen is shown when asked for and not in automation mode. The signal that the main
// window shows is sent in all three cases, so it must also do no harm when there is no splash
// screen.
TEST_F(DirectorLifeTest, SplashScreenOnlyWhenAskedAndNotInAutomationAndGoesWhenTheMainWindowShows)
{
    struct Case
    {
        bool asked;
        bool automation;
        bool shown;
    };
    for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        SCOPED_TRACE(std::to_string(c.asked) + std::to_string(c.automation));
        // The options are one object shared by the whole program, so automation mode would
        // otherwise stay on for later cases.
        Receiver::StartupOptions::instance().reset();
        if (c.automation)
            Receiver::StartupOptions::instance().enterAutomationMode();
        create(0, c.asked);
        EXPECT_EQ(director->splashScreen() != nullptr, c.shown);
        Q_EMIT ui->mainWindow->onShow();
        EXPECT_EQ(director->splashScreen(), nullptr);
        director->destroySplashScreen(); // harmless a second time
        destroy();
    }
}

// Both calls may be repeated: the second activate() must not bind again, and the second
// deactivate() must not unbind what is already gone.
TEST_F(DirectorLifeTest, ActivatingTwiceBindsOnceAndDeactivateUnbinds)
{
    create(0);
    director->activate();
    director->activate();
    director->deactivate();
    director->deactivate();
    EXPECT_EQ(log.texts("bind").size(), 1u);
    EXPECT_EQ(log.texts("unbind").size(), 1u);
}

using DirectorSessionsTest = DirectorFixture;

// Adding and removing sessions must keep several things in step: the list, the window of each
// session, the stored session count and the number of views the input systems were last given,
// here 2 and then 1.
TEST_F(DirectorSessionsTest, SessionsGetWindowsIdsAndTheSessionCountSetting)
{
    create(2);
    EXPECT_EQ(director->sessionCount(), 2);
    EXPECT_EQ(Receiver::getIntProperty("Session.NumSessions"), 2);
    ASSERT_EQ(director->getSessions().size(), 2u);
    EXPECT_EQ(director->getSessions()[0]->getSessionNumber(), 0);
    EXPECT_EQ(director->getSessions()[1]->getSessionNumber(), 1);
    EXPECT_EQ(director->getDisplayViewWindow(1), &window(1));
    EXPECT_EQ(window(1).view, sessions->views[1]);
    EXPECT_TRUE(log.has("window1 hide"));
    EXPECT_EQ(input->lastViewCount, 2u);

    // The pointer is fetched first, since getSession(1) throws once the session is removed.
    // Removal does not delete the session: the caller does that, and only after the director has
    // let go of it.
    Receiver::IReceiverSession* removed = director->getSession(1);
    director->removeSession(removed);
    delete removed;
    EXPECT_EQ(director->sessionCount(), 1);
    EXPECT_EQ(Receiver::getIntProperty("Session.NumSessions"), 1);
    EXPECT_TRUE(log.has("removeAdapter 1"));
    EXPECT_TRUE(log.has("window1 deleted"));
    EXPECT_EQ(input->lastViewCount, 1u);
    EXPECT_THROW(director->getDisplayViewWindow(1), Utilities::Exception);
    EXPECT_THROW(director->getSession(1), Utilities::Exception);
    // Unlike the two lookups above, asking for a host name with an unknown id does not throw but
    // gives a text.
    EXPECT_EQ(director->getHostname(1).toStdString(), "Invalid session");
}

// The user name is stored before the director exists. Creating the session adds its settings only
// where they are absent, so "alice" stays while the others get their defaults. The store uses full
// names with the "Qxreceiver." prefix, the getters names without it.
TEST_F(DirectorSessionsTest, RegistersPerSessionSettingsWithoutOverwritingStoredValues)
{
    Receiver::UserProperties& properties = *store;
    properties.addSessionPropertyIfAbsent("Session.#.Username", "", 0, 2);
    properties.setProperty("Qxreceiver.Session.0.Username", "alice");
    create(1);
    EXPECT_EQ(Receiver::getStringProperty(key(0, "Username")), "alice");
    EXPECT_EQ(Receiver::getStringProperty(key(0, "PasswordFormat")), "Encrypted");
    EXPECT_TRUE(Receiver::getBoolProperty(key(0, "Clipboard.IsEnabled")));
    EXPECT_TRUE(properties.hasProperty("Qxreceiver.Session.0.VirtualDisplay.PreferredResolutionWidth"));
}

TEST_F(DirectorSessionsTest, WindowTitleIsTheCaptionOrTheConnectingHost)
{
    sessions->nextId = 0;
    create(2);
    // A caption set for session 1 wins over the host.
    Receiver::setStringProperty(key(1, "RemoteDisplayWindow.Caption"), "Lab PC");
    session(0).connected = false;
    director->connectToSender(&session(0), "PC-ONE");
    director->connectToSender(&session(1), "PC-TWO");
    EXPECT_EQ(window(0).title.toStdString(), "PC-ONE");
    EXPECT_EQ(window(1).title.toStdString(), "Lab PC");
}

// Session 0 is idle, 1 is connected and 2 is connecting. In single-session mode the counts look at
// session 0 alone and give 0 and 0, while isAnySessionConnected() looks at all of them. With a
// directory file the counts cover all sessions and give 1 and 1.
TEST_F(DirectorSessionsTest, CountsFollowTheMode)
{
    create(3);
    session(1).connected = true;
    session(2).connecting = true;
    // Single-session mode asks the session with the lowest id only.
    EXPECT_EQ(director->connectedSessionCount(), 0);
    EXPECT_EQ(director->connectingSessionCount(), 0);
    EXPECT_TRUE(director->isAnySessionConnected());
    Receiver::StartupOptions::instance().useDirectoryFile = true;
    EXPECT_EQ(director->connectedSessionCount(), 1);
    EXPECT_EQ(director->connectingSessionCount(), 1);
    Receiver::StartupOptions::instance().useDirectoryFile = false;
    session(0).connected = true;
    // Sessions 0 and 1 are both connected now, yet the count is 1 and not 2, because only session
    // 0 is asked.
    EXPECT_EQ(director->connectedSessionCount(), 1);
}

// The connects run while the director is being made, so the settings, the scripted error and the
// log capture must all be in place before create().
TEST_F(DirectorSessionsTest, ConnectOnStartupConnectsAndAFailingHostOnlyWarns)
{
    Receiver::UserProperties& properties = *store;
    for (int id : {0, 1}) {
        properties.addSessionPropertyIfAbsent("Session.#.IsConnectOnStartup", "0", id, 0);
        properties.addSessionPropertyIfAbsent("Session.#.Hostname", "", id, 2);
        properties.setProperty("Qxreceiver." + key(id, "IsConnectOnStartup"), "1");
        properties.setProperty("Qxreceiver." + key(id, "Hostname"), id == 0 ? "10.0.0.1" : "10.0.0.2");
    }
    commands->connectError = "no route to host";
    LogCapture capture(3);
    create(2); // the failures do not end the construction
    EXPECT_EQ(director->sessionCount(), 2);
    EXPECT_TRUE(log.has("command0 connect 10.0.0.1"));
    // Session 1 is still tried after session 0 has failed, and each uses its own host.
    EXPECT_TRUE(log.has("command1 connect 10.0.0.2"));
    EXPECT_TRUE(capture.contains("WARN  - UIDirector::addSession: Connection failed."));
    // The session itself is told of the failure too, once.
    EXPECT_EQ(session(0).unableToConnectCalls.load(), 1);
}

// The program is ending (a termination signal came while the director was
// being made): neither the connect at start-up nor a later one, nor the
// reconnect a Sender asks for, goes out.
TEST_F(DirectorSessionsTest, NothingConnectsOnceTheProgramIsEnding)
{
    Receiver::UserProperties& properties = *store;
    properties.addSessionPropertyIfAbsent("Session.#.IsConnectOnStartup", "0", 0, 0);
    properties.addSessionPropertyIfAbsent("Session.#.Hostname", "", 0, 2);
    properties.setProperty("Qxreceiver." + key(0, "IsConnectOnStartup"), "1");
    properties.setProperty("Qxreceiver." + key(0, "Hostname"), "10.0.0.1");
    // Set before create(), as the start-up connect runs inside it. With these same settings and no
    // stop request the session would connect, as the test above shows, so an empty command list is
    // the work of the stop request.
    app.stopRequested = true;
    create(1);
    director->slotConnectToSender("10.0.0.2");
    session(0).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalReconnect(s, "c00k1e"); });
    settle();
    EXPECT_TRUE(log.texts("command").empty());
}

TEST_F(DirectorSessionsTest, ConnectOnStartupIsSkippedWithADirectory)
{
    Receiver::UserProperties& properties = *store;
    properties.addSessionPropertyIfAbsent("Session.#.IsConnectOnStartup", "0", 0, 0);
    properties.setProperty("Qxreceiver." + key(0, "IsConnectOnStartup"), "1");
    // The mode has to be on before create(), because whether to connect at start-up is decided
    // during construction.
    Receiver::StartupOptions::instance().useDirectoryFile = true;
    create(1);
    EXPECT_TRUE(log.texts("command").empty());
}
