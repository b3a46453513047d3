// The volume slider's control over the process-wide system volume, against
// the test control plug-in (a "Master" of 65536 steps).
#include "AlsaModelHome.h"

#include "devices/SystemVolume.h"
#include "devices/VolumeControl.h"

#include <gtest/gtest.h>

#include <cmath>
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
