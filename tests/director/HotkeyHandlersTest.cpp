// The hot-key settings' handlers on the director's own handler set: the
// setup-mode sequence check, what every input system and display view gets,
// and the group lock.
#include "HandlerFixture.h"

using namespace DirectorTest;

namespace {

// Spelled out here and not taken from the handler, so a change of the fallback sequence makes the
// cases below fail.
const char* const kDefaultSetupSequence = "Shift Down, Space Down, Space Up";

class HotkeyHandlersTest : public HandlerFixture
{
};

// The two locks decide what becomes of a sequence that fails the check. With both true the default
// takes its place and error 22 is reported. With either one false the text stays on show, an empty
// sequence is installed and error 23 is reported. An empty setting fails the check too, as the
// last case shows.
TEST_F(HotkeyHandlersTest, AnInvalidSetupSequenceIsReportedAndReplacedByTheLocks)
{
    struct Case
    {
        const char* sequence;
        // Written to the lock of the whole hot-key group; ownLock goes to the lock of the sequence
        // setting itself.
        bool groupLock;
        bool ownLock;
        // The complete list of error entries, so an empty list demands that nothing is reported.
        std::vector<std::string> errors;
        // Kept apart from the installed text because the two differ when a lock is off: "Shift
        // Down" stays in the field while the input systems get an empty sequence.
        std::string shown;
        std::string installed;
        // Text that has to occur in the captured log; an empty string skips that check.
        std::string logLine;
    };
    const Case cases[] = {
        {"LShift Down, Space Down, Space Up",
         true,
         true,
         {},
         "LShift Down, Space Down, Space Up",
         "LShift Down, Space Down, Space Up",
         ""},
        {"Shift Down",
         true,
         true,
         {"error 22 async"},
         kDefaultSetupSequence,
         kDefaultSetupSequence,
         "WARN  - Invalid setup mode sequence: Shift Down\n    Using default sequence"},
        {"Shift Down",
         false,
         true,
         {"error 23 async"},
         "Shift Down",
         "",
         "ERROR - Invalid setup mode sequence: Shift Down\n    Setup mode inaccessible via hotkey"},
        {"Shift Down",
         true,
         false,
         {"error 23 async"},
         "Shift Down",
         "",
         "ERROR - Invalid setup mode sequence: Shift Down\n    Setup mode inaccessible via hotkey"},
        {"",
         true,
         true,
         {"error 22 async"},
         kDefaultSetupSequence,
         kDefaultSetupSequence,
         "Using default sequence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.sequence << "\" locks " << c.groupLock << c.ownLock);
        startOver();
        // build() ends by clearing the panel's calls and the log, so the exact comparisons below
        // see nothing from the director's construction.
        build(2);
        // The director is not activated in this test, so these writes do not reach the handler by
        // themselves. All three must be in place before applyValue, which runs the handler on
        // them.
        Receiver::setBoolProperty("Hotkeys.IsMutable", c.groupLock);
        Receiver::setBoolProperty("Hotkeys.SetupModeSequence.IsMutable", c.ownLock);
        Receiver::setStringProperty("Hotkeys.SetupModeSequence", c.sequence);
        // The capture has to exist before the handler runs, or the warning would be logged unseen.
        LogCapture capture;
        propertyHandlers().applyValue("HotkeysSetupModeSequenceHandler", "Hotkeys.SetupModeSequence");

        EXPECT_EQ(log.texts("error"), c.errors);
        EXPECT_EQ(settingsPanel().calls, std::vector<std::string>{"setSetupModeSequence(" + c.shown + ")"});
        // The setup sequence goes in under number 0. With nothing to install the entry still
        // appears, ending in the blank after the 0.
        EXPECT_EQ(log.texts("input"), (std::vector<std::string>{"input0 addSequence 0 " + c.installed,
                                                                "input1 addSequence 0 " + c.installed}));
        // The replacement is shown and installed but not written back: the setting keeps the
        // invalid text.
        EXPECT_EQ(Receiver::getStringProperty("Hotkeys.SetupModeSequence"), c.sequence);
        if (!c.logLine.empty()) {
            EXPECT_TRUE(capture.contains(c.logLine)) << capture.all();
        }
    }
}

TEST_F(HotkeyHandlersTest, AnEditedSequenceIsStoredAsTyped)
{
    build(1);
    auto* handler = handlerAs<Receiver::UIDirectorHandlerString>("HotkeysSetupModeSequenceHandler");
    // handlerAs gives null both for an unknown name and for a handler of another class, so this
    // also checks that the handler takes strings.
    ASSERT_NE(nullptr, handler);
    handler->slotUiHandler(QStringLiteral("LShift Down, Space Down, Space Up"));
    EXPECT_EQ(Receiver::getStringProperty("Hotkeys.SetupModeSequence"), "LShift Down, Space Down, Space Up");
    // The edit ends at the setting. Without activation the changed property is not bound to the
    // handler, so no input system hears of it.
    EXPECT_TRUE(log.texts("input").empty());
}

TEST_F(HotkeyHandlersTest, KeySettingsReachEveryInputSystemInSessionOrder)
{
    struct Case
    {
        const char* handler;
        const char* key;
        bool value;
        std::vector<std::string> perSystem; // what each input system gets, in order
        std::string shown;
    };
    const Case cases[] = {
        {"HotkeysIsKeyRepeatEnabledHandler",
         "Hotkeys.IsKeyRepeatEnabled",
         true,
         {"keyRepeat on"},
         "setKeyRepeatEnabled(true)"},
        {"HotkeysIsKeyRepeatEnabledHandler",
         "Hotkeys.IsKeyRepeatEnabled",
         false,
         {"keyRepeat off"},
         "setKeyRepeatEnabled(false)"},
        {"HotkeysIsSendFirstKeyInSequenceEnabledHandler",
         "Hotkeys.IsSendFirstKeyInSequenceEnabled",
         true,
         {"sendFirstKey on"},
         "setSendFirstKeyInSequenceEnabled(true)"},
        {"HotkeysIsSendFirstKeyInSequenceEnabledHandler",
         "Hotkeys.IsSendFirstKeyInSequenceEnabled",
         false,
         {"sendFirstKey off"},
         "setSendFirstKeyInSequenceEnabled(false)"},
        {"HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler",
         "Hotkeys.IsSendCtrlAltEndAsCtrlAltDeleteEnabled",
         true,
         {"addSequence 1 Ctrl Down, Alt Down, End Down", "addSequence 2 Alt Down, Ctrl Down, End Down"},
         "setSendCtrlAltEndAsCtrlAltDeleteEnabled(true)"},
        {"HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler",
         "Hotkeys.IsSendCtrlAltEndAsCtrlAltDeleteEnabled",
         false,
         {"removeSequence 1", "removeSequence 2"},
         "setSendCtrlAltEndAsCtrlAltDeleteEnabled(false)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.handler << " " << c.value);
        startOver();
        build(2);
        Receiver::setBoolProperty(c.key, c.value);
        propertyHandlers().applyValue(c.handler, c.key);
        std::vector<std::string> expected;
        // The system is the outer loop: one system gets its whole list before the next one starts.
        // For the Ctrl-Alt-End case that is input0 with 1 and 2, then input1 with 1 and 2.
        for (int id : {0, 1})
            for (const std::string& call : c.perSystem)
                expected.push_back("input" + std::to_string(id) + " " + call);
        EXPECT_EQ(log.texts("input"), expected);
        EXPECT_EQ(settingsPanel().calls, std::vector<std::string>{c.shown});

        auto* handler = handlerAs<Receiver::UIDirectorHandlerBool>(c.handler);
        ASSERT_NE(nullptr, handler);
        // The edit uses the opposite value, because writing the value already stored would pass
        // even if the slot did nothing.
        handler->slotUiHandler(!c.value);
        EXPECT_EQ(Receiver::getBoolProperty(c.key), !c.value);
    }
}

TEST_F(HotkeyHandlersTest, GameModeReachesEveryDisplayView)
{
    build(2);
    for (bool on : {true, false}) {
        // Both rounds share one director, so the entries of the "on" round must go before "off" is
        // compared.
        log.clear();
        Receiver::setBoolProperty("Hotkeys.IsGameModeEnabled", on);
        propertyHandlers().applyValue("HotkeysGameModeHandler", "Hotkeys.IsGameModeEnabled");
        const std::string state = on ? " on" : " off";
        EXPECT_EQ(log.texts("view"), (std::vector<std::string>{"view game mode setting 0" + state,
                                                               "view game mode setting 1" + state}));
    }
    // The calls are not cleared between the rounds, so this covers both: game mode has nothing to
    // show on the settings panel.
    EXPECT_TRUE(settingsPanel().calls.empty());
}

TEST_F(HotkeyHandlersTest, MembersFollowTheirLocksOnlyWhileTheGroupLockIsSet)
{
    struct Member
    {
        const char* handler;
        // The panel operation without its argument; the loop below adds "(false)".
        const char* enabler;
    };
    const Member members[] = {
        {"HotkeysIsKeyRepeatEnabledHandler", "enableKeyRepeatUi"},
        {"HotkeysIsSendFirstKeyInSequenceEnabledHandler", "enableSendFirstKeyInSequenceUi"},
        {"HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler", "enableSendCtrlAltEndAsCtrlAltDeleteUi"},
        {"HotkeysSetupModeSequenceHandler", "enableSetupModeSequenceUi"},
    };
    build(1);
    for (bool group : {true, false}) {
        Receiver::setBoolProperty("Hotkeys.IsMutable", group);
        for (const Member& m : members) {
            SCOPED_TRACE(testing::Message() << m.handler << " group " << group);
            settingsPanel().calls.clear();
            // Each member is told to disable itself. With the group lock true that reaches its own
            // enabler; with it false the handler makes no panel call at all.
            propertyHandlers().enableUi(m.handler, false);
            std::vector<std::string> expected;
            if (group)
                expected.push_back(std::string(m.enabler) + "(false)");
            EXPECT_EQ(settingsPanel().calls, expected);
        }
        settingsPanel().calls.clear();
        // The group's own handler passes its value on in either state, so false still gives
        // "enableHotkeySettingsUi(false)".
        propertyHandlers().enableUi("HotkeysIsMutableHandler", group);
        EXPECT_EQ(settingsPanel().calls, std::vector<std::string>{std::string("enableHotkeySettingsUi(") +
                                                                  (group ? "true" : "false") + ")"});
    }
    // The log is not cleared inside the loops, so no lock change in either round may have touched
    // an input system.
    EXPECT_TRUE(log.texts("input").empty());
}

} // namespace
