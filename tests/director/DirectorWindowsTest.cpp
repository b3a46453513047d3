// The main window's close question, window positions, cycling, selection,
// the setup-mode keys, and the sessions' notices to their windows.
#include "DirectorFixture.h"
#include "session/SessionCallGate.h"
#include "support/HandledEvents.h"

#include <QCloseEvent>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace DirectorTest;

using DirectorWindowsTest = DirectorFixture;

TEST_F(DirectorWindowsTest, ClosingAsksWithConnectedSessionsAndRespectsTheAnswer)
{
    struct Case
    {
        const char* name;
        int connected;
        bool answer;
        const char* questionStart; // empty: no question
        bool closes;
    };
    const std::vector<Case> cases = {
        {"none connected", 0, false, "", true},
        {"one, accepted", 1, true, "There is one active QXS session.\n\n", true},
        {"two, cancelled", 2, false, "There are 2 active QXS sessions.\n\n", false},
    };
    Receiver::StartupOptions::instance().useDirectoryFile = true;
    create(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of connected sessions is spread over the two: 1 connects only the first, 2
        // connects both.
        session(0).connected = c.connected > 0;
        session(1).connected = c.connected > 1;
        // With no session connected the answer is set to no, yet the window must close: without a
        // question the answer has no say.
        ui->answer = c.answer;
        ui->question.clear();
        log.clear();
        // The application's counters run on through all cases, so each case compares with their
        // values at its start.
        const int stops = app.stops, exits = app.exits;
        QCloseEvent event;
        // A QCloseEvent starts out accepted, so a cancelled close shows only if the handler calls
        // ignore() on it. The signal is emitted directly and the event, which lives on the stack,
        // is read right after.
        Q_EMIT ui->mainWindow->closed(&event);
        EXPECT_EQ(log.has("question"), *c.questionStart != 0);
        if (*c.questionStart) {
            EXPECT_TRUE(ui->question.startsWith(QString::fromUtf8(c.questionStart))) << ui->question.toStdString();
            EXPECT_TRUE(ui->question.endsWith(c.connected == 1 ? "Do you want to disconnect the session?"
                                                               : "Do you want to disconnect the sessions?"));
            EXPECT_TRUE(ui->question.contains("Your programs will continue to run even though you will be disconnected."));
        }
        EXPECT_EQ(event.isAccepted(), c.closes);
        EXPECT_EQ(app.stops - stops, c.closes ? 1 : 0);
        EXPECT_EQ(app.exits - exits, c.closes ? 1 : 0);
        EXPECT_EQ(log.has("panel disconnectedState"), c.closes);
    }
}

TEST_F(DirectorWindowsTest, SetupModeKeys)
{
    struct Case
    {
        int key;
        bool panelShown;
        std::vector<std::string> expected; // window/panel/command lines
    };
    // Window 1 is the active one, so the keys for a single window act on it, while H reaches all
    // three. Digits count from 1: 3 selects window2, and 0 and 9 have no window among three. With
    // the panel hidden, M does nothing.
    const std::vector<Case> cases = {
        {'c', true, {"window1 confirmDisconnect", "command1 disconnect 3"}},
        {'H', true, {"window0 toggleMenubar", "window1 toggleMenubar", "window2 toggleMenubar"}},
        {'m', true, {"window1 toggleSettings", "panel hotkeys", "window1 quasi off"}},
        {'M', false, {}},
        {'n', true, {"window1 showMinimized"}},
        {'3', true, {"window2 showNormal", "window2 raise", "window2 activateWindow"}},
        {'0', true, {}},
        {'9', true, {}},
        {'G', true, {}},
    };
    create(3);
    for (int i = 0; i < 3; ++i)
        session(i).connected = true;
    window(1).active = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.key)));
        Receiver::StartupOptions::instance().controlPanelShown = c.panelShown;
        log.clear();
        director->slotQuasiKey(c.key);
        std::vector<std::string> got;
        // Keeps the lines that begin with one of the three words, in their order, so other log
        // entries do not disturb the comparison. rfind with position 0 looks only at the start of
        // the text.
        for (const std::string& t : log.texts())
            if (t.rfind("window", 0) == 0 || t.rfind("panel", 0) == 0 || t.rfind("command", 0) == 0)
                got.push_back(t);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(DirectorWindowsTest, SetupModeReachesEveryConnectedSession)
{
    create(2);
    session(1).connected = true;
    director->slotQuasiMode(true);
    // Switched on twice on purpose. The whole list is compared below, so a second enterSetup, or
    // one for the session that is not connected, would fail the test.
    director->slotQuasiMode(true);
    EXPECT_EQ(log.texts("input"), std::vector<std::string>{"input1 enterSetup"});
    EXPECT_TRUE(log.has("view highlight 1 on"));
    EXPECT_TRUE(log.has("window1 quasi on"));
    EXPECT_FALSE(log.has("window0 quasi on"));
    director->slotQuasiMode(false);
    EXPECT_TRUE(log.has("input1 leaveSetup"));
}

TEST_F(DirectorWindowsTest, CyclingNeedsTwoSessionsAndACancelledSelectionLeavesTheWindows)
{
    create(1);
    Q_EMIT window(0).signalCycleSessionWindows();
    EXPECT_TRUE(ui->selector.isNull());
    // The first director has to go before create() can build one with two sessions.
    startOver();

    create(2);
    Q_EMIT window(0).signalCycleSessionWindows();
    ASSERT_FALSE(ui->selector.isNull());
    EXPECT_TRUE(ui->selector->shown);
    log.clear();
    LogCapture capture(3);
    Q_EMIT ui->selector->signalWindowSelected(nullptr);
    EXPECT_FALSE(ui->selector.isNull()); // still inside its own signal
    EXPECT_TRUE(capture.contains("WARN  - UIDirector::slotSelectWindow: no DisplayView specified"));
    // Delivers just the pending deletions. The selector is deleted later rather than at once
    // because the signal that ends it is emitted by the selector itself, and deleting it there
    // would return into a destroyed object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ui->selector.isNull());
    EXPECT_TRUE(log.texts("window").empty());

    // The first selector is gone, so cycling has to make a new one, and this time a view is
    // chosen.
    Q_EMIT window(0).signalCycleSessionWindows();
    Q_EMIT ui->selector->signalWindowSelected(sessions->views[1]);
    EXPECT_EQ(log.texts("window1"), (std::vector<std::string>{"window1 showNormal", "window1 raise",
                                                              "window1 activateWindow"}));
}

TEST_F(DirectorWindowsTest, PositionsAndSizesAreStoredForEveryWindow)
{
    create(2);
    Receiver::UserProperties& properties = *store;
    for (int id : {0, 1}) {
        properties.addSessionPropertyIfAbsent("Session.#.RemoteDisplayWindow.X", "0", id, 1);
        properties.addSessionPropertyIfAbsent("Session.#.RemoteDisplayWindow.Y", "0", id, 1);
        Receiver::setIntProperty(key(id, "RemoteDisplayWindow.X"), 10 + id);
        Receiver::setIntProperty(key(id, "RemoteDisplayWindow.Y"), 20 + id);
    }
    window(1).w = 800;
    window(1).h = 600;
    // One signal from each window, and still both strings hold both windows in session order: x
    // and y of window 0, then of window 1, and likewise width and height. Window 0 keeps the size
    // it was created with.
    Q_EMIT window(0).signalMoveEvent();
    Q_EMIT window(1).signalOnResize();
    EXPECT_EQ(Receiver::getStringProperty("RecentWindowPositions"), "10 20 11 21");
    EXPECT_EQ(Receiver::getStringProperty("RecentWindowSize"), "640 480 800 600");
}

TEST_F(DirectorWindowsTest, CtrlAltDeleteWithoutAKeyboardSessionSendsNothingAndWarns)
{
    create(1);
    input->systems[0]->canSend = false;
    LogCapture capture(3);
    director->sendCtrlAltDel(&window(0));
    // Without a window there is no session to send to. The input log below holds a single line,
    // the attempt for window 0, so this call reached no input system.
    director->sendCtrlAltDel(nullptr);
    EXPECT_EQ(log.texts("input0"), std::vector<std::string>{"input0 ctrlAltDel"});
    EXPECT_TRUE(capture.contains("WARN  - UIDirector::sendCtrlAltDel: session 0 has no keyboard/mouse device session"));
}

TEST_F(DirectorWindowsTest, HostnamesFillOnlyTheSessionsThereAreTextsFor)
{
    create(3);
    director->setHostnames({"a", "b"});
    EXPECT_EQ(director->getHostname(0).toStdString(), "a");
    EXPECT_EQ(director->getHostname(1).toStdString(), "b");
    // Two texts for three sessions: the third name stays empty, and nothing is read past the end
    // of the list.
    EXPECT_EQ(director->getHostname(2).toStdString(), "");
    EXPECT_TRUE(log.has("panel fillUsbSenderList"));
}

TEST_F(DirectorWindowsTest, LensAndCodecNoticesOfAThreadReachTheWindowOnTheGuiThreadWhileItIsThere)
{
    // The Sender's lens and codec notices come on the threads of its calls.
    const auto lens = [](ScriptedSession& s) { Q_EMIT s.signalLensModified(s); };
    const auto codec = [](ScriptedSession& s) { Q_EMIT s.signalCodecChanged(s); };
    create(2);
    session(0).emitFromThread(lens);
    session(1).emitFromThread(codec);
    settle();
    for (const char* notice : {"window0 lens off", "window1 codec lossy"}) {
        bool gui = false;
        // Looks up the notice in the log and reports the thread it was made on. It is an ASSERT
        // because the flag means nothing if the notice is not there.
        ASSERT_TRUE(log.madeOnGui(notice, &gui)) << notice;
        EXPECT_TRUE(gui) << notice;
    }

    // A notice still on its way when the session's window goes (an
    // automation client destroyed the session) reaches nothing; the session
    // retired, letting no later call in, before the window went.
    log.clear();
    // destroySession() leaves the session object to its caller. The test holds it here, so it can
    // still look at the call gate afterwards, and deletes it at the end.
    std::unique_ptr<ScriptedSession> destroyed(&session(1));
    destroyed->retired = [this] { log.add("session1 retired"); };
    destroyed->emitFromThread(lens);
    // No settle() comes between the notice and this call, so the lens notice is still waiting when
    // the window is deleted.
    director->destroySession(destroyed.get());
    EXPECT_TRUE(destroyed->callGate()->isClosed());
    settle();
    std::vector<std::string> ends;
    // Only these two lines are kept, in the order they were logged. The other way round, a late
    // call could reach a window that is already deleted.
    for (const std::string& text : log.texts())
        if (text == "session1 retired" || text == "window1 deleted")
            ends.push_back(text);
    EXPECT_EQ(ends, (std::vector<std::string>{"session1 retired", "window1 deleted"}));
    EXPECT_TRUE(log.texts("window1 lens").empty());
}

// A Sender that switches codecs and the lens as fast as it can: the session's
// threads report every change. Each session leaves one codec and one lens job
// waiting for the GUI thread however many notices came, and its window reads
// the last state when the job runs.
TEST_F(DirectorWindowsTest, AFloodOfCodecAndLensNoticesLeavesOneGuiJobOfEachAndTheWindowShowsTheLastState)
{
    struct Case
    {
        bool lossless;
        bool lensEnabled;
    };
    // The loop below ends with n = 19999, which leaves lossy and lens on. Session 0 then changes
    // both once more and session 1 keeps them, so a window that showed an earlier state of session
    // 0 would be noticed.
    const Case lastStates[] = {{true, false}, {false, true}};
    create(2);
    // Works off whatever create() left waiting, so that the depth below counts the flood alone.
    settle();
    constexpr int kNotices = 20000;
    for (int id : {0, 1}) {
        const Case last = lastStates[id];
        session(id).emitFromThread([last](ScriptedSession& s) {
            for (int n = 0; n < kNotices; ++n) {
                s.lossless = n % 2 == 0;
                Q_EMIT s.signalCodecChanged(s);
                s.lensEnabled = n % 2 == 1;
                Q_EMIT s.signalLensModified(s);
            }
            s.lossless = last.lossless;
            Q_EMIT s.signalCodecChanged(s);
            s.lensEnabled = last.lensEnabled;
            Q_EMIT s.signalLensModified(s);
        });
    }
    const Utilities::GuiMailbox& mailbox = director->mailbox();
    // Nothing was handled on the GUI thread since the flood began. Two sessions with two kinds of
    // notice leave 4 jobs, although each session emitted 40002 signals.
    EXPECT_EQ(mailbox.depth(), 4u) << "one codec and one lens job per session";
    EXPECT_LE(mailbox.deepest(), mailbox.bound());

    {
        // Every event the GUI thread handles while it works the notices off.
        QxTest::HandledEvents handled;
        settle();
        // The bound is a small fixed number and does not grow with the notices: 2 sessions, 2
        // signals and 20000 rounds make the 80000 in the message.
        EXPECT_LE(handled.count(), 16) << "events handled for " << 4 * kNotices << " notices";
    }

    // The whole list is compared, so each window must have been told exactly once, and with the
    // final state.
    EXPECT_EQ(log.texts("window0 codec"), std::vector<std::string>{"window0 codec lossless"});
    EXPECT_EQ(log.texts("window0 lens"), std::vector<std::string>{"window0 lens off"});
    EXPECT_EQ(log.texts("window1 codec"), std::vector<std::string>{"window1 codec lossy"});
    EXPECT_EQ(log.texts("window1 lens"), std::vector<std::string>{"window1 lens on"});
    // The experience-mode settings follow the codec once per session too.
    EXPECT_EQ(log.texts("value ExperienceModeHandler").size(), 2u);
    EXPECT_EQ(director->mailbox().depth(), 0u);
}

// An automation client that shows and hides the control panel on and on,
// faster than the GUI thread turns: one change waits, the last, and the main
// window ends as the last call left it.
TEST_F(DirectorWindowsTest, ShowAndHideOfTheControlPanelRepeatedLeaveTheLastWaiting)
{
    create(0);
    settle();
    log.clear();
    constexpr int kRounds = 5000;
    // The calls come from another thread while this one sits in join() and handles no events, so
    // whatever they post has to wait.
    std::thread client([this] {
        for (int i = 0; i < kRounds; ++i) {
            director->showControlPanel();
            director->hideControlPanel();
        }
    });
    client.join();
    EXPECT_LE(director->mailbox().depth(), 1u);
    settle();
    // Each show was replaced by the hide after it before the GUI thread came round, so the window
    // never appears, and the 5000 hides become one.
    EXPECT_EQ(log.texts("main showNormal").size(), 0u);
    EXPECT_EQ(log.texts("main hide").size(), 1u);
    EXPECT_FALSE(Receiver::StartupOptions::instance().controlPanelShown.load());
    // A change asked for after the waiting one was handled must be posted anew and not be taken
    // for a repetition.
    director->showControlPanel();
    settle();
    EXPECT_EQ(log.texts("main showNormal").size(), 1u);
    EXPECT_TRUE(Receiver::StartupOptions::instance().controlPanelShown.load());
}

// Sessions made and destroyed, each with status texts still waiting: what
// they left for the GUI thread goes with them, and the mailbox's bound counts
// the sessions there are, not those there were.
TEST_F(DirectorWindowsTest, WhatASessionLeftForTheGuiThreadGoesWithIt)
{
    create(0);
    settle();
    // The bound without any session, which the mailbox has to come back to after all rounds.
    const size_t boundWithout = director->mailbox().bound();
    for (int round = 0; round < 20; ++round) {
        // createSession() returns a plain pointer and the caller owns the session, so this deletes
        // it at the end of each round, after destroySession() has let go of it.
        std::unique_ptr<ScriptedSession> made(static_cast<ScriptedSession*>(director->createSession()));
        made->emitFromThread([](ScriptedSession& s) {
            Q_EMIT s.signalAuthenticating(s);
            Q_EMIT s.signalLensModified(s);
        });
        // Called without settle(), so the status text and the lens notice are still waiting when
        // the session goes.
        director->destroySession(made.get());
    }
    // The list still points to the 20 deleted sessions, so it is emptied before anything can
    // follow those pointers.
    sessions->sessions.clear(); // deleted above
    EXPECT_EQ(director->sessionsWithStatusTexts(), 0u);
    EXPECT_EQ(director->mailbox().depth(), 0u);
    // If sessions that are gone still counted, 20 rounds would have raised the bound.
    EXPECT_LE(director->mailbox().bound(), boundWithout);
    settle();
    // Asked again after the events were handled, because a late job could otherwise bring back an
    // entry for a deleted session.
    EXPECT_EQ(director->sessionsWithStatusTexts(), 0u);
}
