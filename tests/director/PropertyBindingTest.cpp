// Binding the director's property handlers to the settings when the director
// is activated: nothing acts before or after, every value is shown once at
// activation in its order, and new display windows get the window settings.
#include "DirectorFixture.h"

#include <algorithm>

using namespace DirectorTest;

namespace {

class PropertyBindingTest : public DirectorFixture
{
protected:
    // The flag has to be set before create(), which the tests call themselves.
    PropertyBindingTest() { realHandlers = true; }

    // Gives the position of the first matching call, or the number of calls if there is none. A
    // caller must therefore rule out the missing case before comparing two positions.
    std::size_t indexOf(const std::string& call)
    {
        const std::vector<std::string>& calls = settingsPanel().calls;
        return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
    }
};

TEST_F(PropertyBindingTest, SettingsActOnlyWhileTheDirectorIsActive)
{
    create(2);
    session(1).connected = true;
    // Delivers what construction has posted before the records are cleared, so that late calls are
    // not taken for effects of the writes below.
    settle();
    settingsPanel().calls.clear();
    session(1).clearSettingsCalls();
    EXPECT_EQ(0u, propertyHandlers().boundConnectionCount());

    // The quality goes from 41 to 42 to 43 in the course of this test: writing the value a setting
    // already holds sends no notification, so a repeated number would prove nothing.
    Receiver::setIntProperty("ImageCodec.Quality", 41);
    Receiver::setBoolProperty("IsAlwaysPromptCredentialsEnabled.IsMutable", false);
    settle();
    EXPECT_TRUE(settingsPanel().calls.empty());
    EXPECT_TRUE(session(1).settingsCalls().empty());

    director->activate();
    // An exact total over the whole handler set, so adding or removing a bound property means
    // changing it here.
    EXPECT_EQ(93u, propertyHandlers().boundConnectionCount());
    // Activation applies the stored values. They are delivered and cleared first, leaving the
    // write of 42 as the one recorded change.
    settle();
    session(1).clearSettingsCalls();
    settingsPanel().calls.clear();
    Receiver::setIntProperty("ImageCodec.Quality", 42);
    settle();
    EXPECT_EQ(settingsPanel().calls, std::vector<std::string>{"setImageQuality(42)"});
    // One write reaches both sides: the panel shows the number and the session receives it as its
    // codec quality.
    EXPECT_EQ(session(1).settingsCalls(), std::vector<std::string>{"slotSetCodecQuality(42)"});

    director->deactivate();
    EXPECT_EQ(0u, propertyHandlers().boundConnectionCount());
    settingsPanel().calls.clear();
    session(1).clearSettingsCalls();
    log.clear();
    Receiver::setIntProperty("ImageCodec.Quality", 43);
    // The lock was set to false above, so this is a real change and would be noticed if a binding
    // were left.
    Receiver::setBoolProperty("IsAlwaysPromptCredentialsEnabled.IsMutable", true);
    Receiver::setStringProperty("ConnectionWarningColor", "0x123456");
    settle();
    EXPECT_TRUE(settingsPanel().calls.empty());
    EXPECT_TRUE(session(1).settingsCalls().empty());
    EXPECT_TRUE(log.texts("view color").empty());
}

TEST_F(PropertyBindingTest, ActivationShowsEveryValueOnce)
{
    // The values are stored before the director exists, so the calls counted below come from
    // activation and not from a later change.
    Receiver::setBoolProperty("IsAlwaysPromptCredentialsEnabled", true);
    Receiver::setBoolProperty("IsMatchReceiverResolutionEnabled", true);
    Receiver::setBoolProperty("IsMatchReceiverPhysicalDisplaysEnabled", true);
    Receiver::setIntProperty("ImageCodec.Quality", 77);
    Receiver::setBoolProperty("ImageCodec.IsBoostEnabled", true);
    Receiver::setBoolProperty("ImageCodec.IsH264Enabled", false);
    Receiver::setBoolProperty("Network.KvTarvo.Enabled", true);
    Receiver::setIntProperty("Experience.MinImageQuality", 33);
    Receiver::setIntProperty("Experience.MinUpdateRate", 12);
    Receiver::setQStringProperty("Experience.Mode", "AdjustImageQuality");
    Receiver::setBoolProperty("Audio.IsEnabled", false);
    Receiver::setBoolProperty("Audio.IsInStereo", true);
    Receiver::setBoolProperty("Audio.IsFollowsFocusEnabled", true);
    Receiver::setIntProperty("Audio.Quality", 1);
    Receiver::setBoolProperty("Usb.IsEnabled", true);
    create(2);
    settle();
    settingsPanel().calls.clear();
    for (int id : {0, 1})
        session(id).clearSettingsCalls();

    director->activate();

    // What is counted here is the operation's name, cut off at the bracket: "setImageQuality(77)"
    // becomes "setImageQuality" and must have been called once, with whatever argument. A name
    // without a bracket, such as fillUsbSenderList, is used whole.
    for (const char* call :
         {"setAlwaysPromptCredentialsEnabled(true)", "setMatchReceiverResolutionEnabled(true)",
          "setMatchReceiverPhysicalDisplaysEnabled(true)", "setImageQuality(77)", "setBoostEnabled(true)",
          "setReduceBandwidthEnabled(false)", "setKvTarvoEnabled(true)", "setMinImageQuality(33)",
          "setMinUpdateRate(12)", "setExperienceMode(AdjustImageQuality)", "setAudioEnabled(true)",
          "setAudioInStereo(true)", "setAudioFollowsFocusEnabled(true)", "setAudioQuality(1)",
          "setUsbEnabled(true)", "fillUsbSenderList", "setUsbActiveSession(0)"})
        EXPECT_EQ(1u,
                  settingsPanel().callsOf(std::string(call).substr(0, std::string(call).find('('))).size())
            << call;
    // For these three the argument has to match as well.
    for (const char* call : {"setImageQuality(77)", "setMinImageQuality(33)", "setAudioQuality(1)"})
        EXPECT_TRUE(settingsPanel().called(call)) << call;
    // The sessions are compared by the full text. There is no settle() after activate(), so the
    // values must have arrived by the time it returns.
    for (int id : {0, 1})
        for (const char* call : {"setMinimumImageQuality(33)", "setMinimumUpdateRate(12)",
                                 "setExperienceMode(AdjustImageQuality)", "enableMatchReceiverResolution",
                                 "enableMatchReceiverPhysicalDisplays", "suspendDisplayUpdates"}) {
            // One local vector supplies both ends of the range that is counted.
            const std::vector<std::string> calls = session(id).settingsCalls();
            EXPECT_EQ(1, std::count(calls.begin(), calls.end(), call)) << id << " " << call;
        }
}

TEST_F(PropertyBindingTest, OnlyThePhysicalDisplaysLockComesBeforeItsValue)
{
    create(1);
    settle();
    settingsPanel().calls.clear();
    director->activate();

    struct Case
    {
        const char* first;
        const char* second;
    };
    // The physical-displays lock comes ahead of its value; the other settings listed with their
    // own lock show the value first. The codec group's enabler still precedes the quality, and the
    // last row orders two values. The texts contain the values of a director whose settings this
    // test has not touched.
    const Case cases[] = {
        {"enableMatchReceiverPhysicalDisplaysUi(false)", "setMatchReceiverPhysicalDisplaysEnabled(false)"},
        {"setAlwaysPromptCredentialsEnabled(false)", "enableAlwaysPromptCredentialsUi(true)"},
        {"setMatchReceiverResolutionEnabled(false)", "enableMatchReceiverResolutionUi(true)"},
        {"enableImageCodecSettingsUi(true)", "setImageQuality(65)"},
        {"setImageQuality(65)", "enableImageQualityUi(true)"},
        {"setBoostEnabled(true)", "enableBoostUi(true)"},
        {"setAudioQuality(1)", "enableAudioQualityUi(true)"},
        {"setUsbEnabled(true)", "enableUsbEnabledUi(true)"},
        {"setMinUpdateRate(30)", "setExperienceMode(FixedImageQuality)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " before " + c.second);
        const std::size_t first = indexOf(c.first), second = indexOf(c.second);
        // A missing call gets the index calls.size(). Without these checks a missing second call
        // would count as coming after the first.
        ASSERT_LT(first, settingsPanel().calls.size());
        ASSERT_LT(second, settingsPanel().calls.size());
        EXPECT_LT(first, second);
    }
}

TEST_F(PropertyBindingTest, TheWarningColourReachesEveryViewOnceBound)
{
    Receiver::setStringProperty("ConnectionWarningColor", "0x00ff00");
    create(2);
    // The view has the colour before activation, so it is handed over at creation. The leading
    // zeros are gone: 0x00ff00 is recorded as ff00.
    EXPECT_TRUE(log.has("view color 0 ff00"));
    director->activate();
    log.clear();
    // Written without the 0x prefix, which is accepted too.
    Receiver::setStringProperty("ConnectionWarningColor", "ff0000");
    settle();
    EXPECT_TRUE(log.has("view color 0 ff0000"));
    EXPECT_TRUE(log.has("view color 1 ff0000"));
    log.clear();
    // Created before the bad value is written, since the message is logged while that value is
    // applied.
    LogCapture capture(5);
    Receiver::setStringProperty("ConnectionWarningColor", "red");
    settle();
    // A text that is no colour is applied as 0 and does not leave the previous ff0000 in place.
    EXPECT_TRUE(log.has("view color 1 0"));
    EXPECT_TRUE(capture.contains("DEBUG - ConnectionWarningColor conversion failed for string: red"));
}

TEST_F(PropertyBindingTest, ANewDisplayWindowGetsTheWindowSettings)
{
    struct Case
    {
        bool on;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {false,
         {"window1 borders off", "window1 bordersButton off", "window1 snap off", "window1 menubar off",
          "window1 qualitySlider off", "window1 startAnimations"}},
        {true,
         {"window1 borders on", "window1 bordersButton on", "window1 snap on", "window1 menubar on",
          "window1 qualitySlider on", "window1 startAnimations"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on ? "on" : "off");
        // The two lock settings count as well: IsBordersEnabled.IsMutable controls the borders
        // button and ImageCodec.IsMutable the quality slider.
        for (const char* key : {"IsBordersEnabled", "IsBordersEnabled.IsMutable", "IsSnapEnabled",
                                "IsMenubarEnabled", "ImageCodec.IsMutable"})
            Receiver::setBoolProperty(key, c.on);
        create(1);
        director->activate();
        settle();
        log.clear();
        // The director already has window 0, so the new session brings window 1, whose entries are
        // examined.
        director->createSession();
        // Keeps the entries that are expected and drops other calls on the window. Order and
        // repetition are still checked, and a setting with the wrong state is dropped, which
        // leaves the list too short.
        std::vector<std::string> calls;
        for (const std::string& call : log.texts("window1 "))
            if (std::find(c.calls.begin(), c.calls.end(), call) != c.calls.end())
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
        // Done at the end of the pass because the next one writes its settings before it creates a
        // director.
        startOver();
    }
}

TEST_F(PropertyBindingTest, TheImageQualityReachesEveryWindowSlider)
{
    create(2);
    director->activate();
    settle();
    // Activation applies the stored quality too, so its entries are removed before the write of
    // 23.
    log.clear();
    Receiver::setIntProperty("ImageCodec.Quality", 23);
    settle();
    EXPECT_EQ(log.texts("window"), (std::vector<std::string>{"window0 quality 23", "window1 quality 23"}));
}

} // namespace
