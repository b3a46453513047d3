// The legacy line mixer over the in-memory line mixers, and over ALSA with the
// test control plug-in.
#include "AlsaModelHome.h"

#include "devices/Mixer.h"
#include "devices/MixerModel.h"
#include "devices/ModelMixerLineBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using KvrAudio::Mixer;
using KvrAudio::MixerLineDevice;
using KvrAudio::MixerModel;
using KvrAudio::ModelMixerLineBackend;
using Values = std::vector<uint32_t>;

constexpr unsigned MasterLine = 0;
constexpr unsigned WaveOutLine = 1;
constexpr unsigned LoopbackLine = 2;
constexpr unsigned MicrophoneLine = 3;

// A playback side: speakers with volume and mute, and a wave-out source with a volume.
struct PlaybackSide
{
    // The ids that addControl hands out. The tests pass them to model.values() to see what reached
    // a control, so they are of use only with the model that made them.
    uint32_t speakersVolume = 0;
    uint32_t speakersMute = 0;
    uint32_t waveOutVolume = 0;

    // Adds its lines to the caller's model and keeps just the ids, so a temporary PlaybackSide is
    // enough to equip a model.
    explicit PlaybackSide(MixerModel& model)
    {
        const uint32_t speakers = model.addDestination(MixerLineDevice::DstSpeakers, "Speakers");
        speakersVolume = model.addControl(speakers, MixerLineDevice::ControlVolume);
        speakersMute = model.addControl(speakers, MixerLineDevice::ControlMute);
        const uint32_t waveOut = model.addSource(speakers, MixerLineDevice::SrcWaveOut, "Wave");
        waveOutVolume = model.addControl(waveOut, MixerLineDevice::ControlVolume);
    }
};

// Builds a mixer over in-memory devices. Devices are added in the order of the vector, which
// matters where a mode takes the first match; backendOut lets a test keep the backend to count its
// opens.
std::unique_ptr<Mixer> mixerOver(const std::vector<std::shared_ptr<MixerModel>>& models,
                                 std::shared_ptr<ModelMixerLineBackend>* backendOut = nullptr)
{
    auto backend = std::make_shared<ModelMixerLineBackend>();
    for (const auto& model : models) {
        backend->addDevice(model);
    }
    if (backendOut != nullptr) {
        *backendOut = backend;
    }
    return std::unique_ptr<Mixer>(new Mixer(backend));
}

// Each row describes a recording side with a single source, and both recording lines are tried on
// it. A row thus shows which line claims the source and also that the other line does not.
TEST(Mixer, RecordingSourcesAreClassifiedByComponentTypeThenName)
{
    struct Case
    {
        uint32_t componentType;
        const char* name;
        int expectedLine; // -1: ignored
    };
    // Type 0x1003 is a microphone even when it is named "Stereo Mix", so the type is decided
    // before the name. The loopback names count for 0x1000, 0x1002, 0x1007 and 0x1008 but not for
    // 0x1004 to 0x1006. Names must match exactly: the quotation marks belong to "What U Hear", and
    // another case or a trailing blank makes the source ignored.
    const Case cases[] = {
        {0x1000, "Stereo Mix", LoopbackLine},
        {0x1008, "Stereo Mix", LoopbackLine},
        {0x1002, "Wave Out Mix", LoopbackLine},
        {0x1007, "Stereo Mix Volume", LoopbackLine},
        {0x1000, "\"What U Hear\"", LoopbackLine},
        {0x1004, "Stereo Mix", -1},
        {0x1005, "Wave Out Mix", -1},
        {0x1006, "Stereo Mix", -1},
        {0x1003, "Stereo Mix", MicrophoneLine},
        {0x1003, "Mic In", MicrophoneLine},
        {0x1004, "Microphone", MicrophoneLine},
        {0x1000, "Microphone", MicrophoneLine},
        {0x1000, "What U Hear", -1},
        {0x1000, "stereo mix", -1},
        {0x1000, "Stereo Mix ", -1},
        {0x1000, "Line In", -1},
    };
    for (const Case& c : cases) {
        // A new model for each row keeps the volume at 0 until this row's own setVolume, which the
        // last check of the loop relies on.
        auto model = std::make_shared<MixerModel>();
        const uint32_t in = model->addDestination(MixerLineDevice::DstWaveIn, "Recording");
        const uint32_t source = model->addSource(in, c.componentType, c.name);
        const uint32_t volume = model->addControl(source, MixerLineDevice::ControlVolume);
        auto mixer = mixerOver({model});
        for (unsigned line : {LoopbackLine, MicrophoneLine}) {
            const bool expected = c.expectedLine == static_cast<int>(line);
            // Mixer reports 0 for success and 1 for failure. There is no selector and no mute
            // here, so the result depends only on whether the line was found.
            EXPECT_EQ(expected ? 0 : 1, mixer->selectRecordingSource(line))
                << c.name << " type " << std::hex << c.componentType << " line " << line;
            // The found line's volume is the source's control; a line not found fails.
            EXPECT_EQ(expected ? 0 : 1, mixer->setVolume(line, 1.0)) << c.name << " line " << line;
        }
        // Full volume was asked of both lines, so 65535 means one of them reached this control,
        // and 0 means that neither did.
        EXPECT_EQ(Values{c.expectedLine >= 0 ? 65535u : 0u}, model->values(volume)) << c.name;
    }
}

// Four sources, the microphone at source 1: its selector item is 4 - 1 - 1 = 2.
TEST(Mixer, SelectingTheMicrophoneSetsItsItemUnmutesItAndMutesTheLoopback)
{
    auto model = std::make_shared<MixerModel>();
    const uint32_t in = model->addDestination(MixerLineDevice::DstWaveIn, "Recording");
    // The selector has one item for each of the four sources added below, and its items run in the
    // reverse order of the sources.
    const uint32_t selector = model->addControl(in, MixerLineDevice::ControlMultiplexer, 4);
    model->addSource(in, 0x1002, "Line In");
    const uint32_t mic = model->addSource(in, MixerLineDevice::SrcMicrophone, "Mic");
    const uint32_t loopback = model->addSource(in, 0x1000, "Stereo Mix");
    model->addSource(in, 0x1005, "CD Audio");
    const uint32_t micMute = model->addControl(mic, MixerLineDevice::ControlMute);
    const uint32_t loopbackMute = model->addControl(loopback, MixerLineDevice::ControlMute);
    auto mixer = mixerOver({model});

    ASSERT_EQ(0, mixer->selectRecordingSource(MicrophoneLine));
    const std::vector<MixerModel::Write> writes = model->writes();
    // The order is fixed: choose the source, unmute it, then mute the other line. The three checks
    // below depend on it, and a fourth write would fail here.
    ASSERT_EQ(3u, writes.size());
    EXPECT_EQ(selector, writes[0].controlId);
    // All four items are written in one go, with 1 at the chosen item and 0 elsewhere, so the
    // previous choice is cleared by the same write.
    EXPECT_EQ((Values{0, 0, 1, 0}), writes[0].values);
    EXPECT_EQ(micMute, writes[1].controlId);
    EXPECT_EQ(Values{0}, writes[1].values);
    EXPECT_EQ(loopbackMute, writes[2].controlId);
    EXPECT_EQ(Values{1}, writes[2].values);

    // The loopback at source 2 is item 1, and the mutes turn the other way.
    ASSERT_EQ(0, mixer->selectRecordingSource(LoopbackLine));
    // 4 - 2 - 1 = 1, so the second item is set and the microphone's item goes back to 0.
    EXPECT_EQ((Values{0, 1, 0, 0}), model->values(selector));
    EXPECT_EQ(Values{0}, model->values(loopbackMute));
    EXPECT_EQ(Values{1}, model->values(micMute));
}

TEST(Mixer, SelectionFailsWhenTheSelectorCannotBeWrittenAndIgnoresAFailedMuteOfTheOtherLine)
{
    auto model = std::make_shared<MixerModel>();
    const uint32_t in = model->addDestination(MixerLineDevice::DstWaveIn, "Recording");
    // A selector of type ControlMixer is driven like a multiplexer. Both sources have type 0 and
    // are recognised by their names alone.
    const uint32_t selector = model->addControl(in, MixerLineDevice::ControlMixer, 2);
    const uint32_t mic = model->addSource(in, 0, "Microphone");
    const uint32_t loopback = model->addSource(in, 0, "Stereo Mix");
    const uint32_t micMute = model->addControl(mic, MixerLineDevice::ControlMute);
    const uint32_t loopbackMute = model->addControl(loopback, MixerLineDevice::ControlMute);
    auto mixer = mixerOver({model});

    model->failWrites(loopbackMute);
    EXPECT_EQ(0, mixer->selectRecordingSource(MicrophoneLine)); // the muting's result is ignored
    // The microphone is source 0 of 2, so its item is 2 - 0 - 1 = 1. The choice stands although
    // muting the loopback failed.
    EXPECT_EQ((Values{0, 1}), model->values(selector));
    model->failWrites(micMute);
    EXPECT_EQ(1, mixer->selectRecordingSource(MicrophoneLine)); // the unmuting's result counts
    model->failWrites(selector);
    EXPECT_EQ(1, mixer->selectRecordingSource(LoopbackLine));
}

TEST(Mixer, PlaybackLinesAndLinesAboveThreeCannotBeRecordingSources)
{
    auto model = std::make_shared<MixerModel>();
    PlaybackSide playback(*model);
    const uint32_t in = model->addDestination(MixerLineDevice::DstWaveIn, "Recording");
    model->addSource(in, MixerLineDevice::SrcMicrophone, "Mic");
    auto mixer = mixerOver({model});
    EXPECT_EQ(1, mixer->selectRecordingSource(MasterLine));
    EXPECT_EQ(1, mixer->selectRecordingSource(WaveOutLine));
    EXPECT_EQ(1, mixer->selectRecordingSource(4));
    EXPECT_EQ(0, mixer->selectRecordingSource(MicrophoneLine));
    EXPECT_TRUE(model->writes().empty()); // one source: no selector; no mute control
}

TEST(Mixer, VolumeIsWrittenOn65535StepsTruncatedAndCapped)
{
    auto model = std::make_shared<MixerModel>();
    PlaybackSide playback(*model);
    auto mixer = mixerOver({model});
    struct Case
    {
        double volume;
        uint32_t written;
    };
    // The volume is multiplied by 65535 and its fraction dropped: 0.5 gives 32767.5, written as
    // 32767. Values above 1 end at 65535 and negative ones at 0. With 1e12 the product is far too
    // large for 32 bits, so the cap has to apply before the narrowing. The last row is the
    // smallest volume that still gives a step.
    const Case cases[] = {{0.5, 32767}, {1.0, 65535}, {1.5, 65535}, {1e12, 65535}, {0.0, 0}, {-0.5, 0},
                          {1.0 / 65535.0, 1}};
    for (const Case& c : cases) {
        ASSERT_EQ(0, mixer->setVolume(MasterLine, c.volume)) << c.volume;
        EXPECT_EQ(Values{c.written}, model->values(playback.speakersVolume)) << c.volume;
        // Starts outside the valid range, so a getVolume that returned 0 without storing a value
        // would be noticed.
        double read = -1.0;
        ASSERT_EQ(0, mixer->getVolume(MasterLine, &read));
        // Reading returns the stored step and not the volume that was set: after 0.5 it is 32767 /
        // 65535, slightly less than a half.
        EXPECT_DOUBLE_EQ(c.written / 65535.0, read) << c.volume;
    }
    ASSERT_EQ(0, mixer->setVolume(WaveOutLine, 0.25));
    // 0.25 * 65535 = 16383.75, truncated to 16383.
    EXPECT_EQ(Values{16383}, model->values(playback.waveOutVolume));

    // Mute values are written as 16-bit quantities.
    ASSERT_EQ(0, mixer->setMute(MasterLine, 0x10001));
    // Only the low 16 bits of 0x10001 remain, which is 1.
    EXPECT_EQ(Values{1}, model->values(playback.speakersMute));
    int muted = 0;
    ASSERT_EQ(0, mixer->getMute(MasterLine, &muted));
    EXPECT_EQ(1, muted);
    ASSERT_EQ(0, mixer->setMute(MasterLine, 0x10000));
    // The low 16 bits of 0x10000 are 0, so this nonzero argument unmutes the line.
    EXPECT_EQ(Values{0}, model->values(playback.speakersMute));
}

TEST(Mixer, MissingControlsReadAsFullVolumeAndNotMutedButCannotBeSet)
{
    auto model = std::make_shared<MixerModel>();
    model->addDestination(MixerLineDevice::DstSpeakers, "Speakers"); // no controls, no wave-out source
    auto mixer = mixerOver({model});
    // Both variables start as the opposite of the expected defaults, so the checks pass only if
    // the getters really store a value.
    double volume = 0.0;
    int muted = 1;
    EXPECT_EQ(0, mixer->getVolume(MasterLine, &volume));
    EXPECT_EQ(1.0, volume);
    EXPECT_EQ(0, mixer->getMute(MasterLine, &muted));
    EXPECT_EQ(0, muted);
    EXPECT_EQ(1, mixer->setVolume(MasterLine, 0.5));
    EXPECT_EQ(1, mixer->setMute(MasterLine, 1));
    // A null result pointer is refused even though the line itself can be read.
    EXPECT_EQ(1, mixer->getVolume(MasterLine, nullptr));
    EXPECT_EQ(1, mixer->getVolume(4, &volume));
    // No recording destination: the recording side cannot open.
    EXPECT_EQ(1, mixer->getVolume(MicrophoneLine, &volume));
    EXPECT_EQ(1, mixer->selectRecordingSource(MicrophoneLine));
}

TEST(Mixer, ModeFourTakesTheFirstDeviceNamedKvRemoteAudio)
{
    std::vector<std::shared_ptr<MixerModel>> models;
    std::vector<uint32_t> volumes;
    for (const char* name : {"Onboard Audio", "Kv Remote Audio", "Kv Remote Audio 2", "Kv Remote Aud"}) {
        models.push_back(std::make_shared<MixerModel>(name));
        // The PlaybackSide is gone after this statement, but its controls stay in the model and
        // the id stays in volumes.
        volumes.push_back(PlaybackSide(*models.back()).speakersVolume);
    }
    std::shared_ptr<ModelMixerLineBackend> backend;
    auto mixer = mixerOver(models, &backend);
    ASSERT_EQ(0, mixer->setPlaybackMixerMode(4));
    ASSERT_EQ(0, mixer->setVolume(MasterLine, 1.0));
    EXPECT_EQ(Values{0}, models[0]->values(volumes[0]));
    EXPECT_EQ(Values{65535}, models[1]->values(volumes[1]));
    EXPECT_EQ(Values{0}, models[2]->values(volumes[2]));

    // Without a match, and in an unknown mode, every operation on that side fails.
    auto unmatched = mixerOver({models[0], models[3]});
    // Setting the mode succeeds even though no device matches; the failure shows at the first
    // operation, because the device is opened only then.
    ASSERT_EQ(0, unmatched->setPlaybackMixerMode(4));
    double volume = 0.0;
    EXPECT_EQ(1, unmatched->getVolume(MasterLine, &volume));
    ASSERT_EQ(0, unmatched->setPlaybackMixerMode(3));
    EXPECT_EQ(1, unmatched->setVolume(MasterLine, 0.5));
    // Neither failing mode fell back on the first device of the list.
    EXPECT_TRUE(models[0]->writes().empty());
}

TEST(Mixer, EachSideOpensOnceUntilItsModeChanges)
{
    auto model = std::make_shared<MixerModel>();
    PlaybackSide playback(*model);
    const uint32_t in = model->addDestination(MixerLineDevice::DstWaveIn, "Recording");
    model->addSource(in, MixerLineDevice::SrcMicrophone, "Mic");
    std::shared_ptr<ModelMixerLineBackend> backend;
    auto mixer = mixerOver({model}, &backend);
    double volume = 0.0;
    EXPECT_EQ(0, mixer->getVolume(MasterLine, &volume));
    EXPECT_EQ(0, mixer->getVolume(WaveOutLine, &volume));
    // Nothing was opened before the first getVolume, and the wave-out line then used the device
    // opened for the master line.
    EXPECT_EQ(1, backend->openCount());
    EXPECT_EQ(0, mixer->getVolume(MicrophoneLine, &volume));
    EXPECT_EQ(0, mixer->getVolume(MicrophoneLine, &volume));
    EXPECT_EQ(2, backend->openCount());
    EXPECT_EQ(0, mixer->setPlaybackMixerMode(0));
    EXPECT_EQ(0, mixer->getVolume(MasterLine, &volume));
    // Setting the mode drops the open playback device, so the next read opens it again: 2 + 1 = 3.
    EXPECT_EQ(3, backend->openCount());
    EXPECT_EQ(0, mixer->setRecordingMixerMode(2));
    EXPECT_EQ(0, mixer->selectRecordingSource(MicrophoneLine));
    EXPECT_EQ(4, backend->openCount());
}

TEST(Mixer, OnAlsaTheMasterLineIsTheMasterElement)
{
    // Must come before the mixer: it provides the .asoundrc and makes ALSA read its configuration
    // again, so "default" means the test control when the mixer opens it. Being declared first, it
    // also outlives the mixer.
    QxDevicesTest::AlsaModelHome home;
    Mixer mixer;
    ASSERT_EQ(0, mixer.setVolume(MasterLine, 0.5));
    double volume = 0.0;
    ASSERT_EQ(0, mixer.getVolume(MasterLine, &volume));
    EXPECT_DOUBLE_EQ(32767.0 / 65535.0, volume);
    ASSERT_EQ(0, mixer.setMute(MasterLine, 1));
    int muted = 0;
    ASSERT_EQ(0, mixer.getMute(MasterLine, &muted));
    EXPECT_EQ(1, muted);
    // One value for each channel of the stereo element: 0.5 * 65535 truncated, the same step as on
    // the in-memory mixer.
    EXPECT_EQ("32767 32767", home.lastWrite("Master Playback Volume"));
    // An ALSA playback switch is on when sound passes, so muting writes 0 to both channels.
    EXPECT_EQ("0 0", home.lastWrite("Master Playback Switch"));
    // The control has no wave-out element and no capture elements.
    EXPECT_EQ(1, mixer.setVolume(WaveOutLine, 0.5));
    EXPECT_EQ(1, mixer.selectRecordingSource(MicrophoneLine));
}

} // namespace

namespace {

// On ALSA the recording sources are the elements that can capture; the
// exclusive "Capture Source" choice stands behind their capture switches.
TEST(Mixer, OnAlsaSelectingARecordingSourceSetsTheCaptureSource)
{
    QxDevicesTest::AlsaModelHome home(QxDevicesTest::AlsaModelHome::Control::ModelWithCapture);
    Mixer mixer;
    // The control starts with the microphone chosen.
    ASSERT_EQ(0, mixer.selectRecordingSource(LoopbackLine));
    // The log holds the index of the chosen item: 0 is "Microphone" and 1 is "Stereo Mix".
    EXPECT_EQ("1", home.lastWrite("Capture Source"));
    int muted = -1;
    ASSERT_EQ(0, mixer.getMute(MicrophoneLine, &muted));
    // No mute was set directly: the microphone reads as muted because the exclusive choice moved
    // to the loopback and turned its capture switch off.
    EXPECT_EQ(1, muted);
    ASSERT_EQ(0, mixer.getMute(LoopbackLine, &muted));
    EXPECT_EQ(0, muted);
    ASSERT_EQ(0, mixer.selectRecordingSource(MicrophoneLine));
    EXPECT_EQ("0", home.lastWrite("Capture Source"));
    ASSERT_EQ(0, mixer.getMute(LoopbackLine, &muted));
    EXPECT_EQ(1, muted);

    ASSERT_EQ(0, mixer.setVolume(MicrophoneLine, 0.5));
    EXPECT_EQ("32767 32767", home.lastWrite("Microphone Capture Volume"));
    double volume = 0.0;
    ASSERT_EQ(0, mixer.getVolume(LoopbackLine, &volume)); // no volume control: full
    EXPECT_EQ(1.0, volume);
    // The missing volume control reads as full, yet setting it fails, as on the in-memory mixer.
    EXPECT_EQ(1, mixer.setVolume(LoopbackLine, 0.5));
}

} // namespace
