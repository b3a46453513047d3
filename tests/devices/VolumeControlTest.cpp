// The volume slider's control over the process-wide system volume, against
// the test control plug-in (a "Master" of 65536 steps), and the slider's
// scale against a mixer that keeps the fractions it is given.
#include "AlsaModelHome.h"
#include "RecordingMixer.h"

#include "devices/SystemVolume.h"
#include "devices/VolumeControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using QxDevicesTest::AlsaModelHome;

class VolumeControlTest : public ::testing::Test
{
protected:
    void SetUp() override { KvrAudio::releaseSystemMixer(); }
    void TearDown() override { KvrAudio::releaseSystemMixer(); }

    Receiver::VolumeControl control;
};

TEST_F(VolumeControlTest, EverySliderValueReadsBackAsSet)
{
    AlsaModelHome home;
    for (int v = 0; v <= 99; ++v) {
        control.setVolume(v);
        EXPECT_EQ(v, control.getVolume()) << "slider value " << v;
        // What the control holds for "Master" (and amixer reads) follows the slider.
        const long raw = std::lround(v / 99.0 * 65535);
        EXPECT_EQ(std::to_string(raw) + " " + std::to_string(raw), home.lastWrite("Master Playback Volume"))
            << "slider value " << v;
    }
    // Half the system volume is half way up the slider, rounded.
    KvrAudio::setSystemVolume(0.5);
    EXPECT_EQ(50, control.getVolume());
    KvrAudio::setSystemVolume(0.0);
    EXPECT_EQ(0, control.getVolume());
}

TEST_F(VolumeControlTest, WithoutAMixerTheSliderReadsFullAndSettingDoesNothing)
{
    AlsaModelHome home(AlsaModelHome::Control::None);
    EXPECT_EQ(99, control.getVolume());
    control.setVolume(10);
    EXPECT_EQ(99, control.getVolume());
    control.playBeep();
}

} // namespace

namespace {

TEST(VolumeControlScaleTest, TheSliderRangeMapsIntoFullVolumeAndNeverBeyond)
{
    struct Case
    {
        int slider;
        double fraction;
    };
    // The slider runs from 0 to 100 over a scale of 99 steps: its top sets
    // full volume, not a little more.
    const Case cases[] = {{0, 0.0},  {1, 1 / 99.0}, {49, 49 / 99.0}, {98, 98 / 99.0},
                          {99, 1.0}, {100, 1.0},    {-1, 0.0}};
    for (const Case& c : cases) {
        auto mixer = std::make_shared<QxDevicesTest::RecordingMixer>(0.25);
        Receiver::VolumeControl control(mixer);
        control.setVolume(c.slider);
        ASSERT_EQ(1u, mixer->writes.size()) << "slider " << c.slider;
        EXPECT_DOUBLE_EQ(c.fraction, mixer->writes.back()) << "slider " << c.slider;
        EXPECT_LE(mixer->writes.back(), 1.0) << "slider " << c.slider;
    }
}

TEST(VolumeControlScaleTest, TheVolumeReadsOnTheSameScaleRounded)
{
    struct Case
    {
        double volume;
        int slider;
    };
    const Case cases[] = {{0.0, 0}, {0.5, 50}, {1.0, 99}, {49 / 99.0, 49}, {0.004, 0}, {0.006, 1}, {1.5, 99}};
    for (const Case& c : cases) {
        auto mixer = std::make_shared<QxDevicesTest::RecordingMixer>(c.volume);
        Receiver::VolumeControl control(mixer);
        EXPECT_EQ(c.slider, control.getVolume()) << "volume " << c.volume;
    }
}

} // namespace
