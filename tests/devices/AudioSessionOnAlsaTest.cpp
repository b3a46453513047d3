// The whole audio path as the program builds it: the receiver session's audio
// sub-session with the audio device session on ALSA's "default" PCM (the file
// PCM of a test HOME), fed by the scripted Sender's virtual audio device.
#include "AlsaTestHome.h"
#include "AudioDeviceTestSupport.h"
#include "ToneRecording.h"

#include "devices/PhysicalAudioDeviceSessionIce.h"
#include "devices/Player.h"
#include "session/AudioSession.h"
#include "session/ConnectTestSupport.h"
#include "session/NullDeviceSessionFactory.h"

namespace QxDevicesTest {
namespace {

using QxTest::RecorderFormat;
using QxTest::ScriptedSender;

constexpr unsigned leadInFrames = QxTest::deviceLeadInFrames;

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
        // Like a real Sender, it takes the calls of one connection in order.
        sender =
            std::make_unique<ScriptedSender>(QxTest::IceProperties{{"Ice.ThreadPool.Server.Serialize", "1"}});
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
        ASSERT_TRUE(sender->audio().waitForFormats(1, 60s));
        device = KvrAudio::PhysicalAudioDeviceSessionIcePtr::dynamicCast(audio->device());
        ASSERT_TRUE(device);
        player = std::dynamic_pointer_cast<KvrAudio::Player>(device->player());
        ASSERT_TRUE(player);
        // The session connects to the Sender oneway: the Sender's threads may
        // take the format before they bind the peer.
        ASSERT_TRUE(waitUntil([this] { return bool(sender->audio().peer()); }));
        stream = sender->audio().receiverPlayer();
        ASSERT_TRUE(stream);
    }

    // Streams `chunks` chunks of 10 ms of the tone, each handed to the device
    // before the next, and returns the WAV the stream made.
    QxAlsaTest::Wav play(unsigned rate, unsigned channels, unsigned chunks, double volume, bool leadIn = true)
    {
        QxTest::streamTone(stream, rate, channels, chunks, volume, leadIn,
                           [this](unsigned c, uint64_t frames) {
                               const bool written = player->waitForFramesWritten(frames, 60s);
                               EXPECT_TRUE(written) << "chunk " << c;
                               return written;
                           });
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
    ASSERT_NO_FATAL_FAILURE(setUpAudio());
    EXPECT_EQ((std::vector<RecorderFormat>{{2, 16, 22050}}), sender->audio().formats());

    // 10 ms chunks (220.5 frames rounded down).
    EXPECT_EQ(
        "", QxAlsaTest::doubledToneRecordingFaults(play(22050, 2, 200, 1.0), leadInFrames, 200, 220, 22050));
}

TEST_F(AudioSessionOnAlsaTest, FullRateIsBitExactMonoFillsBothSidesAndHalfVolumeHalves)
{
    ASSERT_TRUE(home.isValid());
    ASSERT_NO_FATAL_FAILURE(setUpAudio());

    EXPECT_EQ("", QxAlsaTest::fullRateToneFaults(play(44100, 2, 20, 1.0, false), 20, 441));
    EXPECT_EQ("", QxAlsaTest::monoRecordingFaults(play(11025, 1, 20, 1.0), leadInFrames + 20u * 110 * 4));
    const QxAlsaTest::Wav full = play(22050, 2, 20, 1.0);
    EXPECT_EQ("", QxAlsaTest::halvedRecordingFaults(full, play(22050, 2, 20, 0.5)));
}

} // namespace
} // namespace QxDevicesTest
