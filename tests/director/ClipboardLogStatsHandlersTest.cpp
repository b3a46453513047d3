// The clipboard, logging and statistics settings' handlers on the director's
// own handler set: availability and group locks, what the clipboard
// sub-sessions and display views get, and the logging defaults.
#include "HandlerFixture.h"

using namespace DirectorTest;

namespace {

// Runs the director's own property handlers by name and checks what reaches the recorded settings
// panel and the log of sub-sessions and views. A test writes a property to the store first, then
// calls applyValue() to push the value out or enableUi() to pass on a lock, because the handlers
// read the store while they work. Exact call lists are compared, so an extra or reordered call
// fails as well. The logging test goes the other way, from a handler's default slot into the store
// and back to the panel through the change notification.
class ClipboardLogStatsHandlersTest : public HandlerFixture
{
protected:
    // The flag is set before the signal goes out, so that a slot run by the signal already finds
    // the session connected. settle() then lets work queued for the GUI thread finish before the
    // caller reads or clears a log.
    void connect(int index)
    {
        session(index).connected = true;
        session(index).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
        settle();
    }
};

TEST_F(ClipboardLogStatsHandlersTest, ClipboardWidgetsFollowAvailabilityAndTheGroupLock)
{
    struct Case
    {
        bool supported;
        bool groupLock;
        std::vector<std::string> expected;
    };
    // With support, the group lock decides whether the checkbox gets its own enable call: lock on
    // gives three calls, lock off drops enableClipboardEnabledUi. Without support the lock makes
    // no difference, and both rows expect the same three calls with false.
    const Case cases[] = {
        {true,
         true,
         {"enableClipboardSettingsUi(true)", "enableClipboardEnabledUi(true)", "setClipboardEnabled(true)"}},
        {true, false, {"enableClipboardSettingsUi(true)", "setClipboardEnabled(true)"}},
        {false,
         true,
         {"enableClipboardSettingsUi(false)", "enableClipboardEnabledUi(false)",
          "setClipboardEnabled(false)"}},
        {false,
         false,
         {"enableClipboardSettingsUi(false)", "enableClipboardEnabledUi(false)",
          "setClipboardEnabled(false)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "supported " << c.supported << " lock " << c.groupLock);
        startOver();
        // Support is set between the reset and the build, so that the director is built with this
        // case's answer.
        devices->clipboard = c.supported;
        build(1);
        Receiver::setBoolProperty("Clipboard.IsMutable", c.groupLock);
        // The stored value is true in all four cases. A setClipboardEnabled(false) can therefore
        // come only from the missing support, not from the property.
        Receiver::setBoolProperty("Clipboard.IsEnabled", true);
        propertyHandlers().enableUi("ClipboardIsMutableHandler", true);
        propertyHandlers().enableUi("ClipboardIsEnabledHandler", true);
        propertyHandlers().applyValue("ClipboardIsEnabledHandler", "Clipboard.IsEnabled");
        EXPECT_EQ(settingsPanel().calls, c.expected);
    }
}

TEST_F(ClipboardLogStatsHandlersTest, ClipboardSettingsReachEveryClipboardSubSession)
{
    Receiver::setBoolProperty("Clipboard.IsEnabled", true);
    build(3);
    // Session 1 stays unconnected on purpose: the expected log below has lines for clipboard0 and
    // clipboard2 but none for clipboard1.
    connect(0);
    connect(2);
    log.clear();

    Receiver::setBoolProperty("Clipboard.IsEnabled", false);
    propertyHandlers().applyValue("ClipboardIsEnabledHandler", "Clipboard.IsEnabled");
    // The last character is one letter but two UTF-8 bytes, C3 A4. The log must show the same two
    // bytes, so a conversion through a single-byte character set on the way would fail here.
    Receiver::setQStringProperty("Clipboard.FilterString", QString::fromUtf8("*.exe;Bild \xC3\xA4"));
    propertyHandlers().applyValue("ClipboardFilterStringHandler", "Clipboard.FilterString");
    EXPECT_EQ(log.texts("clipboard"), (std::vector<std::string>{"clipboard0 off", "clipboard2 off",
                                                                "clipboard0 filter *.exe;Bild \xC3\xA4",
                                                                "clipboard2 filter *.exe;Bild \xC3\xA4"}));

    auto* enabled = qobject_cast<Receiver::UIDirectorHandlerBool*>(
        propertyHandlers().handler("ClipboardIsEnabledHandler"));
    ASSERT_NE(nullptr, enabled);
    // This is the direction from the widget to the store. The property was set to false above, so
    // reading true afterwards shows that the slot itself wrote it.
    enabled->slotUiHandler(true);
    EXPECT_TRUE(Receiver::getBoolProperty("Clipboard.IsEnabled"));
}

// Connects the setting's change notification to the handler, as the
// director's binding does.
void bindLoggingValue(QObject* handler, const char* key)
{
    // The connection is made by text and checked at run time only. A changed signature would still
    // compile but leave the handler unbound, and the test would then miss its setter call.
    QObject::connect(Receiver::getQProperty(key), SIGNAL(signalModified(const Utilities::QProperty&)),
                     handler, SLOT(slotPropertyHandler(const Utilities::QProperty&)));
}

TEST_F(ClipboardLogStatsHandlersTest, LoggingDefaultsAreStoredLikeAnEditAndShownThroughTheNotification)
{
    struct Case
    {
        const char* handler;
        const char* key;
        // A null pointer marks the boolean setting, whose unlike value is worked out from its
        // default in the loop.
        const char* other; // a value unlike the default
        const char* setter;
        const char* enabler;
    };
    const Case cases[] = {
        {"LogIsFileLoggerEnabledHandler", "Log.IsFileLoggerEnabled", nullptr, "setFileLoggerEnabled",
         "enableFileLoggerUi"},
        {"LogFilenameHandler", "Log.Filename", "/nonexistent/elsewhere.log", "setLogFilename",
         "enableLogFilenameUi"},
        {"LogMaxFileSizeHandler", "Log.MaxFileSize", "7", "setLogMaxFileSize", "enableLogMaxFileSizeUi"},
        {"LogLevelHandler", "Log.Level", "DEBUG", "setLogLevel", "enableLogLevelUi"},
    };
    build(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        QObject* handler = propertyHandlers().handler(c.handler);
        ASSERT_NE(nullptr, handler);
        Utilities::QProperty* property = Receiver::getQProperty(c.key);
        const std::string defaultText = property->getDefaultValue();
        // For the boolean, a default of true gives "0" and a default of false gives "1", so
        // restoring the default is a real change whatever the default is.
        std::string other = c.other ? c.other : (Receiver::getDefaultBoolProperty(c.key) ? "0" : "1");
        property->slotSetValue(other);
        settle();
        // Bound only after the unlike value has been stored and settled. Otherwise that
        // preparation would reach the panel as well and spoil the count of one setter call.
        bindLoggingValue(handler, c.key);
        settingsPanel().calls.clear();

        ASSERT_TRUE(QMetaObject::invokeMethod(handler, "slotDefaultUiHandler"));
        // The store holds the default as soon as the slot returns, while the panel waits for the
        // notification, which settle() delivers.
        EXPECT_EQ(property->slotGetValue(), defaultText);
        EXPECT_TRUE(settingsPanel().callsOf(c.setter).empty()) << "shown before the notification";
        settle();
        ASSERT_EQ(settingsPanel().callsOf(c.setter).size(), 1u);

        // The group lock decides whether a member follows its own lock.
        for (bool group : {true, false}) {
            // With the group lock on, the member's own lock of false reaches the panel; with it
            // off, no call is made at all.
            Receiver::setBoolProperty("Log.IsMutable", group);
            settingsPanel().calls.clear();
            propertyHandlers().enableUi(c.handler, false);
            EXPECT_EQ(settingsPanel().calls,
                      group ? std::vector<std::string>{std::string(c.enabler) + "(false)"}
                            : std::vector<std::string>{});
        }
        // The loop above leaves the group lock off, so it is put back for the next handler.
        Receiver::setBoolProperty("Log.IsMutable", true);
    }
    settingsPanel().calls.clear();
    propertyHandlers().enableUi("LogIsMutableHandler", false);
    EXPECT_EQ(settingsPanel().calls, std::vector<std::string>{"enableLogSettingsUi(false)"});
}

TEST_F(ClipboardLogStatsHandlersTest, TheColorizerReachesEveryDisplayViewAndFollowsTheStatisticsLock)
{
    build(2);
    for (bool on : {true, false}) {
        log.clear();
        settingsPanel().calls.clear();
        Receiver::setBoolProperty("Stats.IsColorizerEnabled", on);
        propertyHandlers().applyValue("StatsIsColorizerEnabledHandler", "Stats.IsColorizerEnabled");
        const std::string state = on ? " on" : " off";
        // Views 0 and 1 both get the state although the test connects neither session, unlike the
        // clipboard settings, which skip an unconnected one.
        EXPECT_EQ(log.texts("view"),
                  (std::vector<std::string>{"view colorizer 0" + state, "view colorizer 1" + state}));
        EXPECT_EQ(settingsPanel().calls, std::vector<std::string>{std::string("setColorizerEnabled(") +
                                                                  (on ? "true" : "false") + ")"});
    }
    for (bool group : {true, false}) {
        Receiver::setBoolProperty("Stats.IsMutable", group);
        settingsPanel().calls.clear();
        propertyHandlers().enableUi("StatsIsColorizerEnabledHandler", true);
        propertyHandlers().enableUi("StatsIsMutableHandler", group);
        // A group lock of true gives the colorizer's call and then the group's. A group lock of
        // false gives the group's call alone, although the colorizer's own lock is passed as true
        // both times.
        std::vector<std::string> expected;
        if (group)
            expected.push_back("enableColorizerUi(true)");
        expected.push_back(std::string("enableStatsSettingsUi(") + (group ? "true" : "false") + ")");
        EXPECT_EQ(settingsPanel().calls, expected);
    }
}

} // namespace
