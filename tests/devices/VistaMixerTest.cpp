// The endpoint mixer and the process-wide system volume over ALSA's simple
// mixer, against the test control plug-in.
#include "AlsaModelHome.h"

#include "app/LogCapture.h"

#include "core/Exception.h"
#include "devices/IMixer.h"
#include "devices/SystemVolume.h"
#include "devices/VistaMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>

namespace {

using QxDevicesTest::AlsaModelHome;

// The volume slider's scale: 0 is silence, 99 full volume.
int sliderValue()
{
    // Rounds instead of truncating, because the mixer stores whole raw steps. Slider 50 is stored
    // as 33098 of 65535, which reads back as 49.9993; cutting it off would show 49.
    return static_cast<int>(std::lround(KvrAudio::getSystemVolume() * 99.0));
}

// The system mixer is shared by the whole process, so it is released on both sides of each test.
// One left open would still belong to the control of an earlier test.
class SystemVolume : public ::testing::Test
{
protected:
    void SetUp() override { KvrAudio::releaseSystemMixer(); }
    void TearDown() override { KvrAudio::releaseSystemMixer(); }
};

// Front left and right of "Master" as amixer prints them: raw value and on/off.
struct AmixerReading
{
    // The -1 values mean that the channel was not found in the output, which keeps ok false even
    // when amixer itself succeeded.
    bool ok = false;
    long left = -1;
    long right = -1;
    bool leftOn = false;
    bool rightOn = false;
};

AmixerReading readWithAmixer(const AlsaModelHome& home)
{
    AmixerReading reading;
    int status = 0;
    const std::string output = home.amixer(&status);
    // Matches text such as "Front Left: Playback 32768 [50%] [off]" and captures the channel, the
    // raw value and the switch. The percentage is matched but not captured, being too coarse to
    // compare.
    const std::regex channel("(Front Left|Front Right): Playback ([0-9]+) \\[[0-9]+%\\] \\[(on|off)\\]");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), channel); it != std::sregex_iterator();
         ++it) {
        const bool left = (*it)[1] == "Front Left";
        (left ? reading.left : reading.right) = std::stol((*it)[2]);
        (left ? reading.leftOn : reading.rightOn) = (*it)[3] == "on";
    }
    reading.ok = status == 0 && reading.left >= 0 && reading.right >= 0;
    return reading;
}

bool amixerAvailable()
{
    return std::system("command -v amixer >/dev/null 2>&1") == 0;
}

TEST_F(SystemVolume, SliderRoundTripsEveryValueThroughTheEndpointMixer)
{
    AlsaModelHome home;
    for (int v = 0; v <= 99; ++v) {
        KvrAudio::setSystemVolume(v / 99.0);
        EXPECT_EQ(v, sliderValue()) << "slider value " << v;
    }
    ASSERT_TRUE(KvrAudio::systemMixer());
    // The cast gives null for any other kind of mixer, so this proves that the round trips above
    // went through the endpoint mixer.
    EXPECT_NE(dynamic_cast<KvrAudio::VistaMixer*>(KvrAudio::systemMixer().get()), nullptr);
    // Released here and not left to TearDown(), which runs only after home, a local of this test,
    // has been destroyed. The mixer must let go of the control while it still exists.
    KvrAudio::releaseSystemMixer();
}

TEST_F(SystemVolume, WithoutAControlTheSliderShowsFullVolumeAndSettingDoesNothing)
{
    AlsaModelHome home(AlsaModelHome::Control::None);
    QxAppTest::LogCapture log;
    EXPECT_EQ(99, sliderValue());
    KvrAudio::setSystemVolume(0.25);
    EXPECT_EQ(99, sliderValue());
    // This query comes before the count below, which still expects three lines for the two reads
    // and one write. So it must report the missing mixer without trying to make one.
    EXPECT_FALSE(KvrAudio::systemMixer());
    // Each call tried again, and said so.
    EXPECT_EQ(3, log.count("ERROR - VistaMixer::ctor: GetDefaultAudioEndpoint failed"));
    try {
        KvrAudio::VistaMixer mixer;
        ADD_FAILURE() << "the endpoint mixer was made without a control";
    } catch (const Utilities::Exception& e) {
        EXPECT_STREQ("VistaMixer::ctor: GetDefaultAudioEndpoint failed", e.what());
    }
}

TEST(VistaMixer, VolumeAndMuteReachMasterAsAmixerReadsIt)
{
    if (!amixerAvailable()) {
        GTEST_SKIP() << "amixer is not installed (package alsa-utils)";
    }
    AlsaModelHome home;
    KvrAudio::VistaMixer mixer;

    ASSERT_EQ(0, mixer.setVolume(0, 0.5));
    // Mute and switch are opposites: mute 1 is written to the control as switch 0. The volume must
    // stay at 32768 while muted, which the readings below confirm.
    ASSERT_EQ(0, mixer.setMute(0, 1));
    AmixerReading reading = readWithAmixer(home);
    ASSERT_TRUE(reading.ok) << "amixer could not read Master";
    EXPECT_EQ(32768, reading.left); // the nearest raw value on 0..65535
    EXPECT_EQ(32768, reading.right);
    EXPECT_FALSE(reading.leftOn);
    EXPECT_FALSE(reading.rightOn);
    EXPECT_EQ("32768 32768", home.lastWrite("Master Playback Volume"));
    EXPECT_EQ("0 0", home.lastWrite("Master Playback Switch"));
    // Starts at a value that getMute() should not produce, so a call that succeeds without storing
    // a result is noticed.
    int muted = -1;
    EXPECT_EQ(0, mixer.getMute(0, &muted));
    EXPECT_EQ(1, muted);

    ASSERT_EQ(0, mixer.setMute(0, 0));
    ASSERT_EQ(0, mixer.setVolume(0, 1.0));
    reading = readWithAmixer(home);
    ASSERT_TRUE(reading.ok);
    EXPECT_EQ(65535, reading.left);
    EXPECT_TRUE(reading.leftOn);
    EXPECT_TRUE(reading.rightOn);
    EXPECT_EQ(0, mixer.getMute(0, &muted));
    EXPECT_EQ(0, muted);
    EXPECT_EQ("65535 65535", home.lastWrite("Master Playback Volume"));
    EXPECT_EQ("1 1", home.lastWrite("Master Playback Switch"));
}

TEST(VistaMixer, OutOfRangeVolumesAreClampedToTheElementsRange)
{
    AlsaModelHome home;
    KvrAudio::VistaMixer mixer;
    struct Case
    {
        double volume;
        double expected;
    };
    // A volume reads back as the stored raw step, not as the number given: 0.25 of 65535 is
    // 16383.75, stored as 16384, which returns about 0.250004. NaN must end as silence.
    const Case cases[] = {{-1.0, 0.0}, {2.0, 1.0}, {1e9, 1.0}, {std::nan(""), 0.0}, {0.25, 16384.0 / 65535.0}};
    for (const Case& c : cases) {
        ASSERT_EQ(0, mixer.setVolume(0, c.volume)) << c.volume;
        double read = -1.0;
        ASSERT_EQ(0, mixer.getVolume(0, &read));
        EXPECT_DOUBLE_EQ(c.expected, read) << c.volume;
    }
}

TEST(VistaMixer, KnowsOnlyThePlaybackMaster)
{
    AlsaModelHome home;
    KvrAudio::VistaMixer mixer;
    double volume = 0.0;
    int muted = 0;
    // In this interface 0 means success and 1 failure. Lines other than 0 must be refused by reads
    // and writes alike, though all the arguments are otherwise valid.
    for (unsigned line = 1; line <= 4; ++line) {
        EXPECT_EQ(1, mixer.getVolume(line, &volume)) << line;
        EXPECT_EQ(1, mixer.setVolume(line, 0.5)) << line;
        EXPECT_EQ(1, mixer.getMute(line, &muted)) << line;
        EXPECT_EQ(1, mixer.setMute(line, 1)) << line;
        EXPECT_EQ(1, mixer.selectRecordingSource(line)) << line;
    }
    EXPECT_EQ(1, mixer.getVolume(0, nullptr));
    EXPECT_EQ(1, mixer.getMute(0, nullptr));
    EXPECT_EQ(1, mixer.setPlaybackMixerMode(0));
    EXPECT_EQ(1, mixer.setRecordingMixerMode(2));
    EXPECT_EQ(1, mixer.selectRecordingSource(0));
    // No line write reached the control.
    EXPECT_EQ("", home.log());
}

} // namespace
