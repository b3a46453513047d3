// The director's own property handlers of the general, experience, image
// codec, audio and USB settings, bound to the real settings store: what each
// setting change does to the scripted sessions, their audio and the settings
// pages.
#include "DirectorFixture.h"

#include "director/ParentProcessMonitorThread.h"
#include "director/handlers/ExperienceMinImageQualityHandler.h"
#include "director/handlers/ExperienceModeHandler.h"
#include "director/handlers/ImageCodecQualityHandler.h"
#include "director/handlers/UsbActiveSessionHandler.h"
#include "director/handlers/UsbIsMutableHandler.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

// POSIX leaves the declaration of environ to the program. The last test passes it to posix_spawnp
// so that the child gets this process's environment, PATH included.
extern char** environ;

using namespace DirectorTest;

namespace {

// Settings written before activate() are the starting state of a test, and writes after it are the
// change under test. settle() has to run between a write and its checks, because part of the work
// is queued. Table tests end each case with startOver(), which keeps the stored settings and
// start-up options, so a case writes for itself those it depends on.
class DirectorHandlersTest : public DirectorFixture
{
protected:
    // parts() reads the flag only when create() runs, so setting it in the constructor body, after
    // the base has initialised it to false, is early enough.
    DirectorHandlersTest() { realHandlers = true; }

    // A director with its handlers bound, the given sessions connected, and
    // the calls of the first application forgotten.
    void activate(int sessionCount, std::vector<int> connected = {})
    {
        // The sessions must exist before session(id) can index them. Only the connected flag is
        // set here and no signalConnected is emitted, so tests that need the connect's own steps,
        // such as making audio, use connectSession() instead.
        create(sessionCount);
        for (int id : connected)
            session(id).connected = true;
        director->activate();
        settle();
        // This has to follow settle(): calls of the first application that are still queued would
        // otherwise be recorded as results of the test's own change.
        forget();
    }

    // Clears only what the doubles have recorded. Stored settings, connected flags and the
    // director's state stay as they are.
    void forget()
    {
        log.clear();
        settingsPanel().calls.clear();
        for (ScriptedSession* s : sessions->sessions)
            s->clearSettingsCalls();
    }

    // The session's calls of one operation ("setExperienceMode" gives every
    // "setExperienceMode(...)").
    std::vector<std::string> callsOf(int id, const std::string& name)
    {
        // The prefix match also accepts a name with its argument: "setUsbEnabled" finds both
        // states, "setUsbEnabled(true)" only the enabling calls. The calls keep the order in which
        // they were made.
        std::vector<std::string> out;
        for (const std::string& call : session(id).settingsCalls())
            if (call.compare(0, name.size(), name) == 0)
                out.push_back(call);
        return out;
    }

    // Connects the session from its own thread, so the director creates its
    // device sub-sessions.
    void connectSession(int id)
    {
        // The flag goes first, so that a slot which asks the session during the signal already
        // finds it connected.
        session(id).connected = true;
        session(id).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
        settle();
    }
};

// Covers the store, the log and the sessions: the rejected number must be reported once the
// handler runs, and 4 must take its place in the property as well as in the connected sessions.
TEST_F(DirectorHandlersTest, ARejectedMaxImageUpdateRequestsIsReplacedByTheDefaultEverywhere)
{
    // 0 is the nearest value below the valid ones and -1 a negative one. The first pass leaves 4
    // in the store, so writing -1 in the second is again a change.
    for (int rejected : {0, -1}) {
        SCOPED_TRACE(rejected);
        activate(3, {0, 1});
        // Made after activate(), so lines logged during start-up cannot satisfy the checks. Level
        // 3 is enough here because the expected lines are errors.
        LogCapture capture(3);
        Receiver::setIntProperty("MaxImageUpdateRequests", rejected);
        settle();

        EXPECT_TRUE(capture.contains(
            "ERROR - MaxImageUpdateRequestsHandler::updateProperty: invalid value specified: " +
            std::to_string(rejected)));
        EXPECT_TRUE(capture.contains("ERROR -     using default value of 4"));
        EXPECT_EQ(4, Receiver::getIntProperty("MaxImageUpdateRequests"));
        for (int id : {0, 1}) {
            const std::vector<std::string> calls = callsOf(id, "setMaxImageUpdateRequests");
            // How often the handler applies the value is left open. There must be at least one
            // call and each must carry 4, so a rejected number that slips through to a session
            // even briefly fails the test.
            ASSERT_FALSE(calls.empty()) << id;
            for (const std::string& call : calls)
                EXPECT_EQ("setMaxImageUpdateRequests(4)", call) << id;
        }
        EXPECT_TRUE(callsOf(2, "setMaxImageUpdateRequests").empty()); // not connected
        startOver();
    }
}

TEST_F(DirectorHandlersTest, ANegativeActiveUsbSessionHoldsTheDefaultWithoutASecondNotification)
{
    // Directory mode makes Usb.ActiveSession decide which session has USB. With session 1 active
    // at the start, the fall back to 0 shows as a move from one session to the other.
    Receiver::StartupOptions::instance().useDirectoryFile = true;
    Receiver::setBoolProperty("Usb.IsEnabled", true);
    Receiver::setIntProperty("Usb.ActiveSession", 1);
    activate(2, {0, 1});
    EXPECT_EQ(1, director->getUsbActiveSessionHandler()->activeSessionId());
    int notifications = 0;
    // Connected after activate(), so that only writes made by the test itself are counted.
    QObject::connect(Receiver::getQProperty("Usb.ActiveSession"), &Utilities::QProperty::signalModified,
                     [&] { ++notifications; });
    LogCapture capture(3);

    Receiver::setIntProperty("Usb.ActiveSession", -5);
    settle();

    // The store already holds 0 although signalModified came only once: the handler's correction
    // changes the value without notifying, so it does not set off another round of updates.
    EXPECT_EQ(0, Receiver::getIntProperty("Usb.ActiveSession"));
    EXPECT_EQ(1, notifications); // the write of -5 only
    EXPECT_TRUE(
        capture.contains("ERROR - UsbActiveSessionHandler::updateProperty: invalid value specified: -5"));
    EXPECT_TRUE(capture.contains("ERROR -     using default value of 0"));
    // The move is exactly one call on each side: session 1 loses USB and session 0 gains it.
    EXPECT_EQ(callsOf(1, "setUsbEnabled"), std::vector<std::string>{"setUsbEnabled(false)"});
    EXPECT_EQ(callsOf(0, "setUsbEnabled"), std::vector<std::string>{"setUsbEnabled(true)"});
    EXPECT_EQ(0, director->getUsbActiveSessionHandler()->activeSessionId());
    EXPECT_EQ(settingsPanel().callsOf("setUsbActiveSession"),
              std::vector<std::string>{"setUsbActiveSession(0)"});
}

TEST_F(DirectorHandlersTest, UsbIsEnabledReachesTheSessionTheModeChooses)
{
    struct Case
    {
        const char* name;
        bool directory;
        bool automation;
        int activeSession;
        int target; // -1: none
    };
    // There are two sessions, so the last id is 1. An active session of 7 becomes 1 in directory
    // mode, while automation mode leaves it at 7, which matches neither session, hence the target
    // -1. In single session mode the stored 1 is ignored and session 0 is chosen.
    const Case cases[] = {
        {"single session mode takes the first", false, false, 1, 0},
        {"directory mode takes the active one", true, false, 1, 1},
        {"directory mode lowers it to the last", true, false, 7, 1},
        {"automation mode keeps it", false, true, 7, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // startOver() leaves the start-up options alone, so without this the mode of the previous
        // case would carry over.
        Receiver::StartupOptions::instance().reset();
        Receiver::StartupOptions::instance().useDirectoryFile = c.directory;
        if (c.automation)
            Receiver::StartupOptions::instance().enterAutomationMode();
        // Stored as off before activation, so that the later write of true is a real change and
        // the enabling calls can come only from it.
        Receiver::setBoolProperty("Usb.IsEnabled", false);
        Receiver::setIntProperty("Usb.ActiveSession", c.activeSession);
        activate(2, {0, 1});
        Receiver::setBoolProperty("Usb.IsEnabled", true);
        settle();
        // Compares for equality on both sessions, so a case also fails when a session other than
        // the target is given USB.
        for (int id : {0, 1})
            EXPECT_EQ(!callsOf(id, "setUsbEnabled(true)").empty(), id == c.target) << id;
        startOver();
    }
}

TEST_F(DirectorHandlersTest, TheUsbGroupStaysDisabledWhileASessionIsConnected)
{
    struct Case
    {
        bool connected;
        bool usb;
        const char* call;
    };
    // The group is enabled only when USB is available and no session is connected. The second and
    // third cases each break one of these conditions.
    const Case cases[] = {
        {false, true, "enableUsbSettingsUi(true)"},
        {true, true, "enableUsbSettingsUi(false)"},
        {false, false, "enableUsbSettingsUi(false)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        devices->usb = c.usb;
        // One connected session out of two is enough to hold the group disabled.
        activate(2, c.connected ? std::vector<int>{1} : std::vector<int>{});
        // Locking and then unlocking gives two calls. The first is false in every case, and the
        // second shows whether the unlock was allowed to take effect.
        Receiver::setBoolProperty("Usb.IsMutable", false);
        settle();
        Receiver::setBoolProperty("Usb.IsMutable", true);
        settle();
        EXPECT_EQ(settingsPanel().callsOf("enableUsbSettingsUi"),
                  (std::vector<std::string>{"enableUsbSettingsUi(false)", c.call}));
        startOver();
    }
}

TEST_F(DirectorHandlersTest, ALosslessSessionIsGivenTheFixedImageQualityMode)
{
    activate(2, {0, 1});
    // Set after activate(), so the session becomes lossless without any settings call, and the
    // write of the mode below is what brings out the substitution.
    session(0).lossless = true;
    Receiver::setQStringProperty("Experience.Mode", "AdjustImageQuality");
    settle();
    EXPECT_EQ(callsOf(0, "setExperienceMode"),
              std::vector<std::string>{"setExperienceMode(FixedImageQuality)"});
    EXPECT_EQ(callsOf(1, "setExperienceMode"),
              std::vector<std::string>{"setExperienceMode(AdjustImageQuality)"});
    // The replacement is made for each session separately: the settings page shows the mode that
    // was chosen, not the one the lossless session was given.
    EXPECT_EQ(settingsPanel().callsOf("setExperienceMode"),
              std::vector<std::string>{"setExperienceMode(AdjustImageQuality)"});
}

TEST_F(DirectorHandlersTest, TheExperienceWidgetsFollowTheGroupLockLossySessionsAndTheMode)
{
    // The mode box needs the group unlocked and at least one lossy session. The two minimum
    // widgets also need the AdjustImageQuality mode and the page's consent, and get no call when
    // the first two conditions fail.
    struct Case
    {
        const char* name;
        bool groupLock;
        bool lossy;
        const char* mode;
        bool pageAllows; // the settings page's adjust-image-quality box
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"group locked", false, true, "AdjustImageQuality", true, {"enableExperienceModeUi(false)"}},
        {"only lossless sessions",
         true,
         false,
         "AdjustImageQuality",
         true,
         {"enableExperienceModeUi(false)"}},
        {"adjusting the quality",
         true,
         true,
         "AdjustImageQuality",
         true,
         {"enableExperienceModeUi(true)", "enableMinImageQualityUi(true)", "enableMinUpdateRateUi(true)"}},
        {"fixed quality",
         true,
         true,
         "FixedImageQuality",
         true,
         {"enableExperienceModeUi(true)", "enableMinImageQualityUi(false)", "enableMinUpdateRateUi(false)"}},
        {"the page does not allow it",
         true,
         true,
         "AdjustImageQuality",
         false,
         {"enableExperienceModeUi(true)", "enableMinImageQualityUi(false)", "enableMinUpdateRateUi(false)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver::setBoolProperty("Experience.IsMutable", c.groupLock);
        Receiver::setQStringProperty("Experience.Mode", c.mode);
        activate(1);
        session(0).lossless = !c.lossy;
        settingsPanel().adjustImageQualityEnabledAnswer = c.pageAllows;
        // Each member lock is turned off and on in turn, which makes its handler recompute its
        // widget twice under otherwise unchanged conditions.
        for (const char* key : {"Experience.Mode.IsMutable", "Experience.MinImageQuality.IsMutable",
                                "Experience.MinUpdateRate.IsMutable"}) {
            Receiver::setBoolProperty(key, false);
            settle();
            Receiver::setBoolProperty(key, true);
            settle();
        }
        // The mode box follows its lock (off, then on as the case allows).
        EXPECT_EQ(settingsPanel().callsOf("enableExperienceModeUi"),
                  (std::vector<std::string>{"enableExperienceModeUi(false)", c.calls.front()}));
        // In the case "adjusting the quality", enableMinImageQualityUi(true) is expected twice,
        // once for each write of its lock. In "group locked" the case lists no call for the
        // member, so expected stays empty and the widget must not be touched.
        for (const char* member : {"enableMinImageQualityUi", "enableMinUpdateRateUi"}) {
            std::vector<std::string> expected;
            for (const std::string& call : c.calls)
                if (call.compare(0, std::string(member).size(), member) == 0)
                    expected = {call, call}; // the member ignores its own lock
            EXPECT_EQ(settingsPanel().callsOf(member), expected) << member;
        }
        startOver();
    }
}

TEST_F(DirectorHandlersTest, AnUnknownExperienceModeIsNotStored)
{
    activate(1);
    LogCapture capture(3);
    // Enters through the handler's UI slot instead of writing the property, so the store can still
    // be checked for the old mode: an unknown name must be refused before it is stored.
    director->getExperienceModeHandler()->slotUiHandler("Fastest");
    settle();
    EXPECT_EQ("FixedImageQuality", Receiver::getQStringProperty("Experience.Mode"));
    EXPECT_TRUE(
        capture.contains("ERROR - ExperienceModeHandler::updateProperty - invalid experience mode Fastest"));
    EXPECT_TRUE(session(0).settingsCalls().empty());
}

TEST_F(DirectorHandlersTest, TheMinimumImageQualityNeverStaysAboveTheImageQuality)
{
    struct Case
    {
        const char* name;
        int quality, minimum; // stored before the edit
        bool editMinimum;     // else the image quality is edited
        int edit;
        int quality2, minimum2; // stored after it
    };
    // The value being edited decides which side gives way. With quality 50, a minimum of 70 is cut
    // to 50. With minimum 40, a quality of 30 is accepted and pulls the minimum down to 30.
    // Raising the quality to 80 leaves the minimum at 40.
    const Case cases[] = {
        {"minimum above the quality", 50, 20, true, 70, 50, 50},
        {"minimum below the quality", 50, 20, true, 40, 50, 40},
        {"quality below the minimum", 60, 40, false, 30, 30, 30},
        {"quality above the minimum", 60, 40, false, 80, 80, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are stored in a valid relation before activation, so that any correction
        // seen later comes from the edit.
        Receiver::setIntProperty("ImageCodec.Quality", c.quality);
        Receiver::setIntProperty("Experience.MinImageQuality", c.minimum);
        activate(1, {0});
        if (c.editMinimum)
            director->getExperienceMinImageQualityHandler()->slotUiHandler(c.edit);
        else
            director->getImageCodecQualityHandler()->slotUiHandler(c.edit);
        settle();
        EXPECT_EQ(c.quality2, Receiver::getIntProperty("ImageCodec.Quality"));
        EXPECT_EQ(c.minimum2, Receiver::getIntProperty("Experience.MinImageQuality"));
        const std::vector<std::string> shown = settingsPanel().callsOf("setMinImageQuality");
        // The page is told only when the minimum really changes. Calls with intermediate values
        // are tolerated, but the last one must show what is stored.
        if (c.minimum2 == c.minimum) {
            EXPECT_TRUE(shown.empty());
        } else {
            // The ASSERT ends the test here on an empty list, since back() on an empty vector is
            // undefined.
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ("setMinImageQuality(" + std::to_string(c.minimum2) + ")", shown.back());
        }
        // The session receives the edited quality once, also when the minimum is lowered along
        // with it.
        if (!c.editMinimum)
            EXPECT_EQ(callsOf(0, "slotSetCodecQuality"),
                      std::vector<std::string>{"slotSetCodecQuality(" + std::to_string(c.edit) + ")"});
        startOver();
    }
}

TEST_F(DirectorHandlersTest, SessionSettingsReachEverySessionAndTheirBoxes)
{
    struct Case
    {
        const char* key;
        bool on;
        std::vector<std::string> sessionCalls; // of each session, connected or not
        std::vector<std::string> panelCalls;
    };
    // Both call lists are compared whole, so an empty one means that no call at all is allowed. As
    // the first two rows show, IsGlobalImageUpdateEnabled suspends the display updates when on and
    // resumes them when off.
    const Case cases[] = {
        {"IsGlobalImageUpdateEnabled", false, {"resumeDisplayUpdates"}, {}},
        {"IsGlobalImageUpdateEnabled", true, {"suspendDisplayUpdates"}, {}},
        {"IsMatchReceiverResolutionEnabled",
         true,
         {"enableMatchReceiverResolution"},
         {"setMatchReceiverResolutionEnabled(true)", "enableMatchReceiverPhysicalDisplaysUi(true)"}},
        {"IsMatchReceiverResolutionEnabled",
         false,
         {"disableMatchReceiverResolution"},
         {"setMatchReceiverResolutionEnabled(false)", "enableMatchReceiverPhysicalDisplaysUi(false)"}},
        {"IsMatchReceiverPhysicalDisplaysEnabled",
         true,
         {"enableMatchReceiverPhysicalDisplays"},
         {"setMatchReceiverPhysicalDisplaysEnabled(true)"}},
        {"IsAlwaysPromptCredentialsEnabled", true, {}, {"setAlwaysPromptCredentialsEnabled(true)"}},
    };
    // One director serves all the cases. Session 0 stays unconnected to show that these settings
    // do not depend on a connection.
    activate(2, {1});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.on ? " on" : " off"));
        // Writing the opposite value first makes the write under test a change whatever the store
        // held, and forget() then drops the calls this preparation caused.
        Receiver::setBoolProperty(c.key, !c.on);
        settle();
        forget();
        Receiver::setBoolProperty(c.key, c.on);
        settle();
        for (int id : {0, 1})
            EXPECT_EQ(session(id).settingsCalls(), c.sessionCalls) << id;
        EXPECT_EQ(settingsPanel().calls, c.panelCalls);
    }
}

// Compares a setting that skips unconnected sessions with the lock rules of its group: the member
// locks are written while the group lock is off.
TEST_F(DirectorHandlersTest, BoostReachesOnlyConnectedSessionsAndTheGroupLockHoldsItsBox)
{
    Receiver::setBoolProperty("ImageCodec.IsBoostEnabled", false);
    activate(2, {1});
    Receiver::setBoolProperty("ImageCodec.IsBoostEnabled", true);
    settle();
    EXPECT_TRUE(callsOf(0, "slotSetQualityBoost").empty());
    EXPECT_EQ(callsOf(1, "slotSetQualityBoost"), std::vector<std::string>{"slotSetQualityBoost(true)"});
    EXPECT_EQ(settingsPanel().callsOf("setBoostEnabled"), std::vector<std::string>{"setBoostEnabled(true)"});

    // With the group locked first, the boost lock causes no call for its box. The quality lock
    // still causes one call for each of its two writes, and both say false, because the group's
    // lock outweighs the member's own true.
    Receiver::setBoolProperty("ImageCodec.IsMutable", false);
    Receiver::setBoolProperty("ImageCodec.IsBoostEnabled.IsMutable", false);
    Receiver::setBoolProperty("ImageCodec.Quality.IsMutable", false);
    Receiver::setBoolProperty("ImageCodec.Quality.IsMutable", true);
    settle();
    EXPECT_EQ(settingsPanel().callsOf("enableImageCodecSettingsUi"),
              std::vector<std::string>{"enableImageCodecSettingsUi(false)"});
    EXPECT_TRUE(settingsPanel().callsOf("enableBoostUi").empty());
    EXPECT_EQ(settingsPanel().callsOf("enableImageQualityUi"),
              (std::vector<std::string>{"enableImageQualityUi(false)", "enableImageQualityUi(false)"}));
}

TEST_F(DirectorHandlersTest, AudioOnAndOffFollowsTheFocusOnlyWithSeveralSessions)
{
    struct Case
    {
        const char* name;
        int sessions;
        bool followsFocus;
        int focus; // -1: no window holds the audio focus
        std::vector<std::string> audio;
    };
    // With one session the focus plays no part. With two sessions and following on, focus on
    // session 1 means that only audio1 is switched, and no focused window means that none is. With
    // following off, both are switched.
    const Case cases[] = {
        {"one session ignores the focus", 1, true, -1, {"audio0 off"}},
        {"no focus window", 2, true, -1, {}},
        {"the focused session only", 2, true, 1, {"audio1 off"}},
        {"not following the focus", 2, false, 1, {"audio0 off", "audio1 off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver::setBoolProperty("Audio.IsEnabled", true);
        Receiver::setBoolProperty("Audio.IsFollowsFocusEnabled", c.followsFocus);
        activate(c.sessions);
        // A real connect is needed here, as the audio belongs to the device sub-sessions that the
        // director creates in response to it.
        for (int id = 0; id < c.sessions; ++id)
            connectSession(id);
        if (c.focus >= 0)
            director->slotFocusIn(sessions->views.at(c.focus));
        // Drops the audio calls made by the connects and the focus change, leaving only the effect
        // of the write below.
        forget();
        Receiver::setBoolProperty("Audio.IsEnabled", false);
        settle();
        std::vector<std::string> audio = log.texts("audio");
        // Sorted because the order in which the sessions are switched is not part of what is
        // tested.
        std::sort(audio.begin(), audio.end());
        EXPECT_EQ(audio, c.audio);
        EXPECT_EQ(settingsPanel().callsOf("setAudioEnabled"),
                  std::vector<std::string>{"setAudioEnabled(true)"});
        startOver();
    }
}

TEST_F(DirectorHandlersTest, FollowingTheFocusLeavesOnlyTheFocusedSessionPlaying)
{
    Receiver::setBoolProperty("Audio.IsEnabled", true);
    Receiver::setBoolProperty("Audio.IsFollowsFocusEnabled", false);
    activate(3);
    for (int id = 0; id < 3; ++id)
        connectSession(id);
    // The focus is on session 2 while following is still off, so turning it on has to use the
    // focus recorded earlier and not a new focus event.
    director->slotFocusIn(sessions->views.at(2));
    forget();
    Receiver::setBoolProperty("Audio.IsFollowsFocusEnabled", true);
    settle();
    std::vector<std::string> audio = log.texts("audio");
    std::sort(audio.begin(), audio.end());
    // The focused session is switched on explicitly as well, not merely left alone while the
    // others go off.
    EXPECT_EQ(audio, (std::vector<std::string>{"audio0 off", "audio1 off", "audio2 on"}));
    EXPECT_EQ(settingsPanel().callsOf("setAudioFollowsFocusEnabled"),
              std::vector<std::string>{"setAudioFollowsFocusEnabled(true)"});
}

TEST_F(DirectorHandlersTest, AudioMadeAfterTheConnectsGuiStepFollowsTheWindowWithTheFocus)
{
    // The device sub-sessions come from the session's Sender-call thread,
    // after the connect's GUI step has run: the audio made then plays only
    // in the window that has the focus.
    Receiver::setBoolProperty("Audio.IsEnabled", true);
    Receiver::setBoolProperty("Audio.IsFollowsFocusEnabled", true);
    activate(2);
    // The focus is settled before either session connects, so no later focus event can correct
    // audio that started in the wrong state.
    director->slotFocusIn(sessions->views.at(1));
    for (int id : {0, 1}) {
        // Must be set before the connect, which would otherwise let the device calls through
        // before the check that no audio exists yet.
        session(id).holdDeviceCalls = true;
        connectSession(id);
    }
    EXPECT_TRUE(log.texts("audio").empty()); // the Sender has not answered yet
    for (int id : {0, 1})
        ASSERT_EQ(1u, session(id).runHeldDeviceCalls());
    settle();
    // The last switch of each session's audio.
    auto last = [this](int id) {
        // Stays empty when the audio was never switched, which fails the comparisons below. Other
        // audio calls are passed over by keeping only texts that end in " on" or " off"; the size
        // check keeps both subtractions from wrapping below zero.
        std::string state;
        for (const std::string& text : log.texts("audio" + std::to_string(id)))
            if (text.size() > 3 && (text.compare(text.size() - 3, 3, " on") == 0 ||
                                    text.compare(text.size() - 4, 4, " off") == 0))
                state = text;
        return state;
    };
    EXPECT_EQ(last(0), "audio0 off");
    EXPECT_EQ(last(1), "audio1 on");
}

TEST_F(DirectorHandlersTest, WithoutAnAudioDeviceTheAudioGroupShowsOffAndDisabled)
{
    // Stereo and quality 2 are stored on purpose: when the page shows false and 0, those values
    // come from the missing device and not from the settings.
    devices->audioDevice = false;
    Receiver::setBoolProperty("Audio.IsInStereo", true);
    Receiver::setIntProperty("Audio.Quality", 2);
    // Uses create() and the director directly, because the activate() helper would forget the very
    // calls of the first application that are checked here.
    create(2);
    director->activate();
    settle();
    for (const char* call :
         {"enableAudioSettingsUi(false)", "enableAudioEnabledUi(false)", "enableAudioInStereoUi(false)",
          "enableAudioQualityUi(false)", "enableAudioFollowsFocusUi(false)", "setAudioInStereo(false)",
          "setAudioQuality(0)"})
        EXPECT_TRUE(settingsPanel().called(call)) << call;
    // The panel keeps every call since creation, so this also rules out a widget that is enabled
    // for a moment and then disabled again.
    for (const char* call : {"enableAudioSettingsUi(true)", "enableAudioEnabledUi(true)",
                             "enableAudioInStereoUi(true)", "enableAudioQualityUi(true)"})
        EXPECT_FALSE(settingsPanel().called(call)) << call;
}

// The first accepted id is final for a director: a repeat is only logged, a different one is
// refused with an error, and outside automation mode no id is taken at all.
TEST_F(DirectorHandlersTest, ParentProcessIdStartsTheMonitorOnceAndOnlyInAutomationMode)
{
    // Processes that outlive the test: this one and its parent.
    const int self = static_cast<int>(::getpid());
    const int parent = static_cast<int>(::getppid());
    struct Case
    {
        const char* name;
        bool automation;
        int second; // written after the own id; 0: the own id is applied again
        int monitored;
        std::string line;
    };
    const Case cases[] = {
        {"not in automation mode", false, 0, 0, ""},
        {"the same id again", true, 0, self,
         "DEBUG - ParentProcessIdHandler::updateDomain - ignoring duplicate request to set parent process id "
         "to: " +
             std::to_string(self)},
        {"a different id", true, parent, self,
         "ERROR - ParentProcessIdHandler::updateDomain - parent process id has already been set to " +
             std::to_string(self)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver::StartupOptions::instance().reset();
        if (c.automation)
            Receiver::StartupOptions::instance().enterAutomationMode();
        activate(0);
        // Level 5 is needed because the duplicate request is logged as DEBUG, unlike the errors in
        // the other tests.
        LogCapture capture(5);
        Receiver::setIntProperty("ParentProcessId", self);
        settle();
        // To repeat the same id, the handler is applied directly to the stored value, so the test
        // does not depend on a notification for a write that changes nothing.
        if (c.second)
            Receiver::setIntProperty("ParentProcessId", c.second);
        else
            propertyHandlers().applyValue("ParentProcessIdHandler", "ParentProcessId");
        settle();
        // In the last case the property holds the parent's id by now, but the monitor must still
        // watch the test's own process.
        EXPECT_EQ(c.monitored, director->parentProcessMonitor()->getParentProcessId());
        if (!c.line.empty())
            EXPECT_TRUE(capture.contains(c.line)) << capture.all();
        EXPECT_FALSE(capture.contains("OpenProcess failed"));
        // The setting outlives startOver(), so it is put back to 0 to make the next case's write
        // of the same id a change again.
        Receiver::setIntProperty("ParentProcessId", 0);
        startOver();
    }
}

TEST_F(DirectorHandlersTest, TheReceiverStopsWhenItsParentProcessEnds)
{
    // Outside automation mode the parent process id would be ignored and nothing would be
    // monitored.
    Receiver::StartupOptions::instance().enterAutomationMode();
    pid_t child = 0;
    // The argument vector of posix_spawnp holds non-const char pointers, which string literals
    // cannot supply, hence the arrays. The 60 seconds also bound the child's life if the test
    // stops before killing it.
    char sleepName[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(0, ::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ));
    activate(0);
    Receiver::setIntProperty("ParentProcessId", child);
    settle();
    // The child must be under watch before it is killed, or the wait below could only time out.
    ASSERT_EQ(child, director->parentProcessMonitor()->getParentProcessId());
    EXPECT_EQ(0, app.stops.load());

    // Reaped only afterwards: the monitor may open the process after it ended.
    ::kill(child, SIGTERM);
    // The child has ended but is not yet reaped, so the monitor has to notice the end in that
    // state. Events are processed while waiting, until exactly one stop is counted.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return app.stops.load() == 1; }));
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace
