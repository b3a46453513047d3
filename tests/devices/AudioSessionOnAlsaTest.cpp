// The whole audio path as the program builds it: the receiver session's audio
// sub-session with the audio device session on ALSA's "default" PCM (the file
// PCM of a test HOME), fed by the scripted Sender's virtual audio device.
#include "AlsaTestHome.h"
#include "AudioDeviceTestSupport.h"

#include "devices/PhysicalAudioDeviceSessionIce.h"
#include "devices/Player.h"
#include "session/AudioSession.h"
#include "session/ConnectTestSupport.h"
#include "session/NullDeviceSessionFactory.h"

#include <cmath>

namespace QxDevicesTest {
namespace {

using QxTest::RecorderFormat;
using QxTest::ScriptedSender;

constexpr unsigned leadInFrames = 1764; // 40 ms at 44100 Hz

// The null devices, but the audio device session the program makes.
class ProgramAudioFactory : public KvrCore::NullDeviceSessionFactory
{
public:
    KvrCore::SessionIcePtr createPhysicalAudioDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                            const Ice::ObjectAdapterPtr& adapter) override
    {
        return KvrAudio::createPhysicalAudioDeviceSession(communicator, adapter, 0);
    }
};

class AudioSessionOnAlsaTest : public QxSessionTest::ConnectFixture
{
protected:
    AudioSessionOnAlsaTest()
    {
        KvrCore::IDeviceSessionFactory::setInstance(std::make_shared<ProgramAudioFactory>());
        home.useFilePcm();
        sender->offerAudio();
    }
    ~AudioSessionOnAlsaTest() override { KvrCore::IDeviceSessionFactory::setInstance(nullptr); }

    // A connected session with its audio sub-session set up as the director
    // does (on, stereo, 22050 Hz).
    void setUpAudio()
    {
        Receiver::ReceiverSession& session = makeSession();
        connectAndSettle(session);
        ASSERT_TRUE(session.isConnected());
        audio = session.createAudioSession();
        ASSERT_NE(nullptr, audio);
        audio->setEnabled(true);
        audio->setStereo(true);
        audio->setQuality(1);
        ASSERT_TRUE(sender->audio().waitForFormats(1, 10s));
        device = KvrAudio::PhysicalAudioDeviceSessionIcePtr::dynamicCast(audio->device());
        ASSERT_TRUE(device);
        player = std::dynamic_pointer_cast<KvrAudio::Player>(device->player());
        ASSERT_TRUE(player);
        stream = sender->audio().receiverPlayer();
        ASSERT_TRUE(stream);
    }

    // Streams `chunks` chunks of 10 ms of the tone, each handed to the device
    // before the next, and returns the WAV the stream made.
    QxAlsaTest::Wav play(unsigned rate, unsigned channels, unsigned chunks, double volume, bool leadIn = true)
    {
        const unsigned frames = rate / 100;
        const double ratio = 44100.0 / rate;
        stream->setStreamVolume(volume);
        stream->openStream(static_cast<short>(channels), 16, static_cast<int>(rate));
        uint64_t expected = 0;
        if (leadIn) {
            stream->startStream();
            expected = leadInFrames;
        }
        for (unsigned c = 0; c < chunks; ++c) {
            stream->appendToStream(tone(frames, channels, rate, c * frames));
            expected += static_cast<uint64_t>(std::lround(frames * ratio));
            EXPECT_TRUE(player->waitForFramesWritten(expected, 10s)) << "chunk " << c;
        }
        stream->closeStream();
        return QxAlsaTest::readWav(home.path("out.wav"));
    }

    QxAlsaTest::AlsaTestHome home;
    Receiver::AudioSession* audio = nullptr;
    KvrAudio::PhysicalAudioDeviceSessionIcePtr device;
    std::shared_ptr<KvrAudio::Player> player;
    KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx stream;
};

TEST_F(AudioSessionOnAlsaTest, TwoSecondsAt22050HzBecomeTheToneAt44100HzWithoutGaps)
{
    ASSERT_TRUE(home.isValid());
    setUpAudio();
    EXPECT_EQ((std::vector<RecorderFormat>{{2, 16, 22050}}), sender->audio().formats());

    const unsigned chunks = 200, frames = 220; // 10 ms chunks (220.5 frames rounded down)
    const double rate = 22050.0;
    stream->openStream(2, 16, 22050);
    stream->startStream();
    for (unsigned c = 0; c < chunks; ++c) {
        stream->appendToStream(tone(frames, 2, 22050, c * frames));
        ASSERT_TRUE(player->waitForFramesWritten(leadInFrames + 2ull * frames * (c + 1), 10s))
            << "chunk " << c;
    }
    stream->closeStream();
    const QxAlsaTest::Wav wav = QxAlsaTest::readWav(home.path("out.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(44100u, wav.rate);
    EXPECT_EQ(2u, wav.channels);
    EXPECT_EQ(16u, wav.bits);
    ASSERT_EQ(leadInFrames + 2u * chunks * frames, wav.frames());
    for (std::size_t i = 0; i < leadInFrames * 2; ++i)
        ASSERT_EQ(0, wav.samples[i]) << "sample " << i;

    // Output frame k stands for input position k / 2 - 1.5; skip the first
    // frames, made against the silent history.
    double signal = 0, noise = 0;
    for (std::size_t k = 8; k < 2u * chunks * frames; ++k) {
        const double position = k / 2.0 - 1.5;
        const double ideal = static_cast<int16_t>(16383.0 * std::sin(2 * M_PI * 1000.0 * position / rate));
        for (unsigned ch = 0; ch < 2; ++ch) {
            const double got = wav.samples[(leadInFrames + k) * 2 + ch];
            signal += ideal * ideal;
            noise += (got - ideal) * (got - ideal);
        }
    }
    const double snr = 10.0 * std::log10(signal / noise);
    EXPECT_GE(snr, 60.0);
}

TEST_F(AudioSessionOnAlsaTest, FullRateIsBitExactMonoFillsBothSidesAndHalfVolumeHalves)
{
    ASSERT_TRUE(home.isValid());
    setUpAudio();

    const QxAlsaTest::Wav exact = play(44100, 2, 20, 1.0, false);
    ASSERT_EQ(20u * 441, exact.frames());
    for (unsigned c = 0; c < 20; ++c) {
        const Ice::ByteSeq chunk = tone(441, 2, 44100, c * 441);
        ASSERT_EQ(0, std::memcmp(chunk.data(), &exact.samples[c * 441 * 2], chunk.size())) << "chunk " << c;
    }

    const QxAlsaTest::Wav mono = play(11025, 1, 20, 1.0);
    ASSERT_EQ(leadInFrames + 20u * 110 * 4, mono.frames());
    for (std::size_t f = 0; f < mono.frames(); ++f)
        ASSERT_EQ(mono.samples[2 * f], mono.samples[2 * f + 1]) << "frame " << f;

    const QxAlsaTest::Wav full = play(22050, 2, 20, 1.0);
    const QxAlsaTest::Wav half = play(22050, 2, 20, 0.5);
    ASSERT_EQ(full.samples.size(), half.samples.size());
    for (std::size_t i = 0; i < full.samples.size(); ++i)
        ASSERT_NEAR(full.samples[i] / 2.0, half.samples[i], 1.0) << "sample " << i;
}

} // namespace
} // namespace QxDevicesTest
