// Reactions to session signals emitted from a session's own thread, and the
// device sub-sessions started when a session connects.
#include "DirectorFixture.h"

#include <algorithm>
#include <memory>
#include <set>

#include "director/DisconnectedEvent.h"

using namespace DirectorTest;

namespace {

using Emission = std::function<void(ScriptedSession&)>;

// Log texts made on the GUI thread and off it.
std::vector<std::string> textsOn(const CallLog& log, bool gui, const std::string& prefix = "")
{
    // The texts come back in log order, so callers can compare the whole list and catch a wrong
    // order or an extra entry as well as a missing one. With no prefix given, the comparison
    // covers zero characters and each entry of the chosen thread matches.
    std::vector<std::string> out;
    for (const auto& e : log.entries())
        if (e.gui == gui && e.text.compare(0, prefix.size(), prefix) == 0)
            out.push_back(e.text);
    return out;
}

} // namespace

using DirectorReactionsTest = DirectorFixture;

// Each case emits one failure signal and looks at the log twice. Before settle() only the error
// report may be there, made off the GUI thread; after it come the two GUI steps, the button reset
// and then the status. A slot that waited for the GUI thread would hang in emitFromThread(), as
// the event loop does not run meanwhile.
TEST_F(DirectorReactionsTest, FailureSlotsResetPostAndReportWithoutBlockingTheSessionThread)
{
    struct Case
    {
        const char* name;
        Emission emit;
        const char* status;
        int code;
    };
    using S = ScriptedSession;
    // Codes are not unique: "unable" and "closed" both report 1, and only the status text tells
    // them apart.
    const std::vector<Case> cases = {
        {"unable", [](S& s) { Q_EMIT s.signalUnableToConnect(s); }, "Unable to Connect to Sender", 1},
        {"not authenticated", [](S& s) { Q_EMIT s.signalNotAuthenticatedException(s); }, "Authentication Failed", 2},
        {"not authorized", [](S& s) { Q_EMIT s.signalNotAuthorizedException(s); }, "Authorization Failed", 6},
        {"console", [](S& s) { Q_EMIT s.signalVantorConsoleEnabledException(s); },
         "Unable to Connect to Sender (Vantor Console Enabled)", 24},
        {"dns", [](S& s) { Q_EMIT s.signalDnsLookupFailed(s); },
         "Unable to Connect to Sender (DNS Lookup of Hostname Failed)", 29},
        {"timeout", [](S& s) { Q_EMIT s.signalConnectTimeout(s); }, "Unable to Connect to Sender (Connect Timeout)",
         30},
        {"closed", [](S& s) { Q_EMIT s.signalConnectionClosedBySender(s); },
         "Unable to Connect to Sender (Connection Closed by Sender)", 1},
    };
    create(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One director and one session serve all the cases, so the log is emptied each time; the
        // exact comparisons below would otherwise see the lines of the case before.
        log.clear();
        session(0).emitFromThread(c.emit);
        // The session thread has returned before the GUI thread did anything.
        EXPECT_TRUE(textsOn(log, true).empty());
        EXPECT_EQ(textsOn(log, false), std::vector<std::string>{"error " + std::to_string(c.code) + " async"});
        settle();
        EXPECT_EQ(textsOn(log, true), (std::vector<std::string>{"panel resetConnectButton",
                                                                std::string("status \"") + c.status + "\" 0"}));
    }
}

// A cancelled authentication puts the connect button back as a failure does, but it is the user's
// choice and not a fault: no error may be reported.
TEST_F(DirectorReactionsTest, AuthenticationProgressAndCancel)
{
    create(1);
    // All three signals go out in one run on one thread, before any posted status is handled. The
    // list below therefore also checks that each status is kept as its own event and that they
    // arrive in the order of emission.
    session(0).emitFromThread([](ScriptedSession& s) {
        Q_EMIT s.signalAuthenticating(s);
        Q_EMIT s.signalAuthorizing(s);
        Q_EMIT s.signalAuthenticationCancelled(s);
    });
    settle();
    EXPECT_EQ(log.texts("status"), (std::vector<std::string>{"status \"Authenticating\" 1", "status \"Authorizing\" 1",
                                                             "status \"\" 0"}));
    EXPECT_TRUE(log.has("panel resetConnectButton"));
    EXPECT_TRUE(log.texts("error").empty());
}

// The checks before settle() cover what the slot does directly on the session's thread, and those
// after it cover what it hands over to the GUI thread. Moving a step from one side to the other
// breaks one of the two halves.
TEST_F(DirectorReactionsTest, ConnectedRunsSessionStepsThereAndWindowWorkOnTheGuiThreadInOrder)
{
    Receiver::setIntProperty("MaxImageUpdateRequests", 4);
    create(1);
    session(0).host = "pc1";
    session(0).udp = true;
    session(0).connected = true;
    // Drops what create() logged, so that the exact lists below hold only what the connection
    // caused.
    log.clear();
    session(0).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
    // Read before settle(), so the limit of 4 set above and the start of image updates must have
    // reached the session on its own thread, not through queued work.
    EXPECT_EQ(session(0).maxImageUpdateRequests.load(), 4);
    EXPECT_EQ(session(0).imageUpdatesStarted.load(), 1);
    // The comparison is exact: a further device, a missing one or a changed order fails. The order
    // matters to other tests too, which read from a later device's log line that an earlier one
    // did not end the round.
    EXPECT_EQ(textsOn(log, false, "create"),
              (std::vector<std::string>{"create audio 0", "create keybdMouse 0", "create pen 0", "create smartcard 0",
                                        "create usb 0", "create clipboard 0"}));
    EXPECT_TRUE(textsOn(log, true).empty()); // nothing waited for the GUI thread

    settle();
    const std::vector<std::string> gui = textsOn(log, true);
    // The input systems take the sub-sessions on the GUI thread.
    EXPECT_NE(std::find(gui.begin(), gui.end(), "attach 0"), gui.end());
    // The status event is posted to the control panel: it arrives after this work.
    const std::vector<std::string> head = {"view connected 0", "window0 senderName pc1", "window0 transport udp",
                                           "panel connectedState"};
    EXPECT_EQ(gui.back(), "status \"Connected to pc1\" 0");
    ASSERT_GE(gui.size(), head.size());
    // The USB and clipboard handler refreshes queued by the sub-sessions come first.
    auto start = std::find(gui.begin(), gui.end(), head.front());
    // Stops here when the first window line is missing, because the range built from start below
    // would then begin at gui.end() and run past it.
    ASSERT_NE(start, gui.end());
    // The four lines must stand next to each other, with no other GUI call logged between them.
    EXPECT_EQ(std::vector<std::string>(start, start + head.size()), head);
    // The search ends at start, and find() gives back start when nothing matches. "!= start"
    // therefore means that the line was logged, and before the window work.
    EXPECT_TRUE(std::find(gui.begin(), start, "value UsbActiveSessionHandler Usb.ActiveSession") != start);
    EXPECT_TRUE(std::find(gui.begin(), start, "value ClipboardFilterStringHandler Clipboard.FilterString") != start);
    // The gesture reload touches the view's recognizers: GUI thread, before the window work.
    EXPECT_TRUE(std::find(gui.begin(), start, "input0 gestures") != start);
    // What follows the four window lines, down to and including the closing status. The first
    // entry and the next to last are pinned by position; the ones between may come in any order.
    const std::vector<std::string> rest(start + head.size(), gui.end());
    EXPECT_EQ(rest.front(), "lock ImageCodecIsMutableHandler on");
    EXPECT_NE(std::find(rest.begin(), rest.end(), "value ExperienceModeHandler Experience.Mode"), rest.end());
    EXPECT_NE(std::find(rest.begin(), rest.end(), "panel disconnectAll on"), rest.end());
    EXPECT_NE(std::find(rest.begin(), rest.end(), "panel connectAll off"), rest.end());
    EXPECT_NE(std::find(rest.begin(), rest.end(), "panel timeouts off"), rest.end());
    // The last entry is the status checked above, so the experience lock is the one before it: in
    // a list of eight entries that is index 6. It is the last thing the connection work itself
    // does on the GUI thread.
    EXPECT_EQ(rest[rest.size() - 2], "lock ExperienceIsMutableHandler on");
}

// A reconnect repeats only part of the work of a first connect: the sender name and the image
// codec values are set again, while the steps named in the title must not run.
TEST_F(DirectorReactionsTest, ReconnectedLeavesStatusTransportGesturesAndExperienceAlone)
{
    create(1);
    session(0).host = "pc1";
    session(0).connected = true;
    session(0).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalReconnected(s); });
    settle();
    EXPECT_TRUE(log.has("window0 senderName pc1"));
    EXPECT_TRUE(log.has("value ImageCodecQualityHandler ImageCodec.Quality"));
    // The log is not cleared after create(), so these checks for absence also require that
    // building the director and its session logs none of these lines.
    EXPECT_FALSE(log.has("input0 gestures"));
    EXPECT_TRUE(log.texts("status").empty());
    EXPECT_TRUE(log.texts("window0 transport").empty());
    EXPECT_FALSE(log.has("value ExperienceModeHandler Experience.Mode"));
    EXPECT_FALSE(log.has("panel connectedState"));
}

// The input systems' answer to the attach decides the log level. The same session connects once
// per case, and only the scripted answer changes between the two.
TEST_F(DirectorReactionsTest, ConnectedWithoutKeyboardSessionOrTransportLogsAndAttachesNothing)
{
    create(1);
    struct Case
    {
        Receiver::IInputSystems::AttachResult result;
        const char* line;
    };
    // No keyboard/mouse device is "not available" (DEBUG); a device without
    // the view's transport is a fault.
    const Case cases[] = {
        {Receiver::IInputSystems::AttachResult::NoKeybdMouseSession,
         "DEBUG - UIDirector::slotConnected: session 0 has no keyboard/mouse session; nothing attached"},
        {Receiver::IInputSystems::AttachResult::NoTransportAdapter,
         "ERROR - UIDirector::slotConnected: session 0 has no input transport; nothing attached"},
    };
    for (const Case& c : cases) {
        input->attachResult = c.result;
        // A fresh capture per case keeps the lines of one from counting in the next. At level 5
        // DEBUG lines are captured too; at 4 they are not, as the test of refusals below shows.
        LogCapture capture(5);
        session(0).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
        settle();
        EXPECT_TRUE(capture.contains(c.line)) << capture.all();
        // Compares two booleans, so it checks both ways: an ERROR line must appear for the missing
        // transport and must not appear for the missing keyboard/mouse session.
        EXPECT_EQ(c.result == Receiver::IInputSystems::AttachResult::NoTransportAdapter,
                  capture.contains("ERROR - "))
            << capture.all();
    }
}

TEST_F(DirectorReactionsTest, DisconnectedPostsTheEventAndLogsUdpStatistics)
{
    create(2);
    // The UDP mark is on session 1 while session 0 is the one that disconnects; one logged
    // statistics entry is still expected.
    session(1).udp = true;
    int disconnects = 0;
    // A connection to a lambda without a context object runs on the emitting thread. The counter
    // is therefore already up when emitFromThread() returns, with no event loop needed.
    QObject::connect(director.get(), &Receiver::UIDirector::signalSessionDisconnected, [&] { ++disconnects; });
    session(0).host = "pc0";
    session(0).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalDisconnected(s); });
    // Both checks stand before settle(): the signal and the statistics belong to the session's
    // thread, while the input system and the status wait for the GUI thread.
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(udp->logged.load(), 1);
    settle();
    EXPECT_TRUE(log.has("input0 disconnected"));
    EXPECT_TRUE(log.has("status \"Disconnected from pc0\" 0"));
}

// Three signals become three commands for session 0, run only when the GUI thread handles its
// events. The two disconnects differ in their number, 4 when the Sender ends the session and 5
// after a connection error.
TEST_F(DirectorReactionsTest, SessionEventsArePostedForTheGuiThread)
{
    create(1);
    session(0).emitFromThread([](ScriptedSession& s) {
        Q_EMIT s.signalDisconnectBySender(s);
        Q_EMIT s.signalReconnect(s, "c00k1e");
        Q_EMIT s.signalConnectionError(s);
    });
    // Nothing may have run yet. A command carried out directly would do its work on the session's
    // thread.
    EXPECT_TRUE(log.texts("command").empty());
    settle();
    // The reconnect keeps its place between the two disconnects and carries the cookie of the
    // signal unchanged.
    EXPECT_EQ(log.texts("command"), (std::vector<std::string>{"command0 disconnect 4", "command0 reconnect c00k1e",
                                                              "command0 disconnect 5"}));
    EXPECT_TRUE(log.has("error 0 async"));
}

// A Sender that keeps changing codecs sends a flood of notices from the
// session's threads: each session has one event waiting on the GUI thread at
// most, and so one round of experience-mode calls, however many came.
TEST_F(DirectorReactionsTest, ACodecNoticeFloodLeavesOneEventWaitingPerSession)
{
    create(2);
    for (int i : {0, 1})
        session(i).emitFromThread([](ScriptedSession& s) {
            // The GUI thread handles no events during the loop, so without merging 5000 events per
            // session would pile up. The count after settle() has to be 2, one for each session,
            // and not 10000.
            for (int n = 0; n < 5000; ++n)
                Q_EMIT s.signalCodecChanged(s);
        });
    settle();
    EXPECT_EQ(2u, log.texts("value ExperienceModeHandler").size());

    // The first event has been handled by now, so a new notice must post a new one. If the note
    // that an event is waiting were never taken back, the count here would be 0.
    log.clear();
    session(1).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalCodecChanged(s); });
    settle();
    EXPECT_EQ(1u, log.texts("value ExperienceModeHandler").size()); // a later notice still counts
}

// Four signals are emitted before the GUI thread handles any of them. The warning is overtaken by
// the OK that follows and must not reach the view, while the connect and the disconnect both
// count.
TEST_F(DirectorReactionsTest, ConnectionStateReachesTheInputSystem)
{
    create(1);
    session(0).connected = true;
    session(0).emitFromThread([](ScriptedSession& s) {
        Q_EMIT s.signalConnected(s);
        Q_EMIT s.signalConnectionWarning(s);
        Q_EMIT s.signalConnectionOk(s);
        Q_EMIT s.signalDisconnected(s);
    });
    settle();
    // In the order the session reported them, and on the GUI thread, where
    // the view's controllers and gesture recognizers live; of the connection
    // states reported meanwhile the last one (OK) counts.
    const std::set<std::string> viewCalls{"input0 gestures", "input0 warning", "input0 ok", "input0 disconnected"};
    std::vector<std::string> calls;
    // The prefix also finds other calls logged for this input system, so only the four that matter
    // here are kept.
    for (const std::string& call : log.texts("input0"))
        if (viewCalls.count(call))
            calls.push_back(call);
    // Only the first three calls are compared. A warning that got through would stand among them
    // and fail the check. The min() keeps a shorter list from being filled up with empty strings.
    calls.resize(std::min<size_t>(calls.size(), 3));
    EXPECT_EQ(calls, (std::vector<std::string>{"input0 gestures", "input0 ok", "input0 disconnected"}));
    EXPECT_EQ(input->systems.at(0)->offGuiThreadCalls.load(), 0);
}

// With focus following on, only the session of the focused window plays. Moving from window 0 to
// window 1 turns audio0 off before audio1 goes on, so the two never sound together.
TEST_F(DirectorReactionsTest, AudioFollowsTheFocusedWindow)
{
    Receiver::setBoolProperty("Audio.IsEnabled", true);
    Receiver::setBoolProperty("Audio.IsFollowsFocusEnabled", true);
    create(2);
    for (int i : {0, 1}) {
        session(i).connected = true;
        session(i).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
    }
    settle();
    // Connecting may log audio lines of its own, and the list below is compared as a whole.
    log.clear();
    director->slotFocusIn(sessions->views[0]);
    director->slotFocusIn(sessions->views[0]); // same window: nothing
    director->slotFocusIn(sessions->views[1]);
    EXPECT_EQ(log.texts("audio"), (std::vector<std::string>{"audio0 on", "audio0 off", "audio1 on"}));
}

// Both calls come from a thread other than the test's, and the message must be there as soon as
// that thread is joined, without settle(). There are no sessions here: the 2 given to
// showForSession() is only added to the text and is not looked up.
TEST_F(DirectorReactionsTest, SenderNotificationsAreShownAsMessages)
{
    create(0);
    std::thread([&] { director->show(5, "Sender is shutting down"); }).join();
    EXPECT_TRUE(log.has("message 5 Sender is shutting down"));
    std::thread([&] { director->showForSession(2, 6, "Sender restarts"); }).join();
    EXPECT_TRUE(log.has("message 6 Sender restarts (session 2)"));
}

// The control panel's signal is emitted on the test's thread and the reload runs within the
// emission, so no settle() is needed. Session 0 comes before session 1.
TEST_F(DirectorReactionsTest, GestureMappingReloadsForEverySession)
{
    create(2);
    Q_EMIT ui->controlPanel->gestureMappingUpdated();
    EXPECT_EQ(log.texts("input"), (std::vector<std::string>{"input0 gestures", "input1 gestures"}));
}

using DirectorSubSessionTest = DirectorFixture;

// A sub-session is made when its device is there and the setting is either mutable or enabled,
// since a mutable one can still be switched on later. "Mutable and off" gives true and (true or
// false), so it is made; "locked and off" gives true and (false or false), so it is not. The
// clipboard also needs the session's own switch.
TEST_F(DirectorSubSessionTest, AudioUsbAndClipboardFollowProbeLockAndEnable)
{
    struct Case
    {
        const char* name;
        bool probe;
        bool mutableLock;
        bool enabled;
        bool sessionClipboard;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no device", false, true, true, true, false},
        {"locked and off", true, false, false, true, false},
        {"mutable and off", true, true, false, true, true},
        {"locked and on", true, false, true, true, true},
        {"session clipboard off", true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices->audioDevice = devices->usb = devices->clipboard = c.probe;
        for (const char* group : {"Audio", "Usb", "Clipboard"}) {
            Receiver::setBoolProperty(std::string(group) + ".IsMutable", c.mutableLock);
            Receiver::setBoolProperty(std::string(group) + ".IsEnabled", c.enabled);
        }
        create(1);
        // Set after create(), which registers this setting for the session, and before the
        // connect, which acts on it.
        Receiver::setBoolProperty(key(0, "Clipboard.IsEnabled"), c.sessionClipboard);
        session(0).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
        EXPECT_EQ(log.has("create audio 0"), c.expected);
        EXPECT_EQ(log.has("create usb 0"), c.expected);
        EXPECT_EQ(log.has("create clipboard 0"), c.expected && c.sessionClipboard);
        EXPECT_EQ(director->clipboardSession(0) != nullptr, c.expected && c.sessionClipboard);
        // A sub-session made while its setting is off must start switched off: the case "mutable
        // and off" expects "audio0 off", not a missing line.
        if (c.expected)
            EXPECT_TRUE(log.has(std::string("audio0 ") + (c.enabled ? "on" : "off")));
        settle();
        // The next case calls create() again, and a second director beside a living one is
        // refused.
        startOver();
    }
}

// The audio and clipboard sub-sessions come from the session's Sender-call
// thread, which a session's removal joins only after the director has
// forgotten the session: those made meanwhile are dropped, never kept past
// their session, while the other session's are kept.
TEST_F(DirectorSubSessionTest, SubSessionsMadeAfterTheirSessionWentAreDropped)
{
    for (const char* group : {"Audio", "Clipboard"}) {
        Receiver::setBoolProperty(std::string(group) + ".IsMutable", true);
        Receiver::setBoolProperty(std::string(group) + ".IsEnabled", true);
    }
    create(2);
    for (int id : {0, 1}) {
        // The session keeps its device calls back until runHeldDeviceCalls(), which lets the test
        // place the removal between the connect and the making of the sub-sessions.
        session(id).holdDeviceCalls = true;
        session(id).connected = true;
        session(id).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
    }
    settle();
    // removeSession() makes the director forget the session but does not delete it. The test owns
    // it from here, so it is still alive when its held call runs below.
    std::unique_ptr<Receiver::IReceiverSession> removed(&session(0));
    director->removeSession(removed.get());
    // One held call per session makes both its audio and its clipboard. The count is asserted
    // because with nothing held back the sub-sessions would have been made before the removal, and
    // the test would show nothing.
    ASSERT_EQ(1u, session(0).runHeldDeviceCalls());
    ASSERT_EQ(1u, session(1).runHeldDeviceCalls());
    settle();
    // The sub-sessions of the removed session really were made, so the null results below mean
    // that they were dropped, not that they never existed.
    ASSERT_TRUE(log.has("create audio 0"));
    ASSERT_TRUE(log.has("create clipboard 0"));
    EXPECT_EQ(director->audioSession(0), nullptr);
    EXPECT_EQ(director->clipboardSession(0), nullptr);
    EXPECT_NE(director->audioSession(1), nullptr);
    EXPECT_NE(director->clipboardSession(1), nullptr);
    EXPECT_EQ(director->audioSessions().size(), 1u);
    EXPECT_EQ(director->clipboardSessions().size(), 1u);
}

// A refused authorization is an expected answer and is logged at DEBUG; a session error is logged
// at ERROR. Neither may end the connect, which is why each case also looks for the attach.
TEST_F(DirectorSubSessionTest, RefusalsLogAtDebugAndFailuresGoOnWithTheNextSubSession)
{
    create(1);
    struct Case
    {
        const char* which;
        bool refused; // authorization refusal, else a session error
        const char* line;
    };
    const std::vector<Case> cases = {
        {"smartcard", true, "DEBUG - UIDirector::createSmartcardSession: smartcard session not authorized"},
        {"usb", true, "DEBUG - UIDirector::slotCreateUsbSession: USB session not authorized!"},
        {"clipboard", true, "DEBUG - UIDirector::createClipboardSession: Clipboard session not authorized!"},
        {"audio", false, "ERROR - UIDirector::createAudioSession: refused by the Sender"},
        {"clipboard", false, "ERROR - UIDirector::createClipboardSession: Unable to create clipboard refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        // One of the two is set and the other cleared, so a case does not inherit the refusal or
        // failure of the one before.
        devices->refuse = c.refused ? c.which : "";
        devices->failWithSessionError = c.refused ? "" : c.which;
        log.clear();
        LogCapture capture(5);
        session(0).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
        EXPECT_TRUE(capture.contains(c.line)) << capture.all();
        settle();
        EXPECT_TRUE(log.has("attach 0")); // the connection goes on
    }
    // The same refusal once more, captured one level lower: a user who does not log at DEBUG must
    // not see it.
    LogCapture quiet(4);
    devices->refuse = "usb";
    session(0).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
    EXPECT_FALSE(quiet.contains("USB session not authorized"));
    settle();
}

// A missing device is a normal state and not a fault. The pen is tried after the keyboard and
// mouse, so its line also shows that their absence did not end the round.
TEST_F(DirectorSubSessionTest, DevicesThatAreNotAvailableAreLoggedAtDebugOnly)
{
    devices->keybdMouse = false;
    devices->pen = false;
    create(1);
    LogCapture capture(5);
    session(0).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
    EXPECT_TRUE(capture.contains("DEBUG - UIDirector::createKeybdMouseSession: keyboard/mouse session not available"))
        << capture.all();
    EXPECT_TRUE(capture.contains("DEBUG - UIDirector::createPenSession: pen session not available"));
    EXPECT_FALSE(capture.contains("ERROR - ")) << capture.all();
    settle();
}
