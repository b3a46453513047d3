// The audio sub-session of a connected receiver session, with the real audio
// device session, against the scripted Sender's virtual audio device.
#include "ModelWaveOut.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"
#include "devices/PhysicalAudioDeviceSessionIce.h"
#include "devices/Player.h"
#include "session/AudioSession.h"
#include "session/ConnectTestSupport.h"
#include "session/NullDeviceSessionFactory.h"
#include "session/ReceiverSessionException.h"
#include "session/ReceiverSessionIce.h"

namespace QxDevicesTest {
namespace {

using QxAppTest::LogCapture;
using QxTest::RecorderFormat;
using QxTest::ScriptedSender;
using namespace std::chrono_literals;

// The null devices, but a real audio device session playing into memory.
class AudioDeviceFactory : public KvrCore::NullDeviceSessionFactory
{
public:
    KvrCore::SessionIcePtr createPhysicalAudioDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                            const Ice::ObjectAdapterPtr& adapter) override
    {
        std::shared_ptr<ModelWaveOut::Shared> shared = output;
        return KvrAudio::createPhysicalAudioDeviceSession(communicator, adapter, 0, [shared] {
            return std::make_shared<KvrAudio::Player>(
                KvrAudio::Player::DefaultDevice, [shared] { return std::make_unique<ModelWaveOut>(shared); });
        });
    }

    std::shared_ptr<ModelWaveOut::Shared> output = std::make_shared<ModelWaveOut::Shared>();
};

class AudioSessionTest : public QxSessionTest::ConnectFixture
{
protected:
    AudioSessionTest()
    {
        // Like a real Sender, it takes the calls of one connection in order:
        // the formats, sent oneway, arrive in the order they were sent.
        sender =
            std::make_unique<ScriptedSender>(QxTest::IceProperties{{"Ice.ThreadPool.Server.Serialize", "1"}});
        KvrCore::IDeviceSessionFactory::setInstance(factory);
    }
    ~AudioSessionTest() override { KvrCore::IDeviceSessionFactory::setInstance(nullptr); }

    Receiver::ReceiverSession& connected()
    {
        Receiver::ReceiverSession& session = makeSession();
        connectAndSettle(session);
        EXPECT_TRUE(session.isConnected());
        return session;
    }

    std::shared_ptr<AudioDeviceFactory> factory = std::make_shared<AudioDeviceFactory>();
};

TEST_F(AudioSessionTest, TheUsersSettingsAnnounceOneFormatAndThenOnlyChanges)
{
    sender->offerAudio();
    Receiver::ReceiverSession& session = connected();
    Receiver::AudioSession* audio = session.createAudioSession();
    ASSERT_NE(nullptr, audio);
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::audioName, "connectRemoteSession", 1, 60s));

    // The director's order: enabled, stereo, quality.
    audio->setEnabled(true);
    audio->setStereo(true);
    audio->setQuality(1);
    ASSERT_TRUE(sender->audio().waitForFormats(1, 60s));
    EXPECT_EQ((std::vector<RecorderFormat>{{2, 16, 22050}}), sender->audio().formats());
    EXPECT_TRUE(sender->log().waitFor(ScriptedSender::audioName, "enable", 1, 60s));

    // Unchanged values announce nothing; the next change comes right after the first.
    audio->setQuality(1);
    audio->setStereo(true);
    audio->setStereo(false);
    ASSERT_TRUE(sender->audio().waitForFormats(2, 60s));
    EXPECT_EQ((std::vector<RecorderFormat>{{2, 16, 22050}, {1, 16, 22050}}), sender->audio().formats());

    // An unknown quality is logged twice and announced as 22050 Hz, although unchanged.
    {
        LogCapture log(TRACE_ERROR);
        audio->setQuality(5);
        ASSERT_EQ(2u, log.lines().size());
        EXPECT_EQ(
            1, log.count("ERROR - AudioSession::setQuality: invalid audio quality setting specified: 5\n"));
        EXPECT_EQ(1, log.count("ERROR -     using default setting of 22KHz\n"));
    }
    audio->setQuality(0);
    ASSERT_TRUE(sender->audio().waitForFormats(4, 60s));
    EXPECT_EQ((std::vector<RecorderFormat>{{2, 16, 22050}, {1, 16, 22050}, {1, 16, 22050}, {1, 16, 11025}}),
              sender->audio().formats());
    EXPECT_EQ(1, audio->channels());
    EXPECT_EQ(11025, audio->sampleRate());

    // Going away removes the device session from the session's devices.
    const std::string id = audio->device()->getSessionId();
    session.destroyDeviceSessions();
    for (const KvrCore::SessionIntfPtr& device : session.getReceiverSessionIce()->getDeviceSessions())
        EXPECT_NE(id, device->getSessionId());
}

TEST_F(AudioSessionTest, FormatsWaitForBothChannelsAndRate)
{
    sender->offerAudio();
    Receiver::ReceiverSession& session = connected();
    Receiver::AudioSession* audio = session.createAudioSession();
    ASSERT_NE(nullptr, audio);
    audio->setStereo(true); // no rate yet: nothing
    audio->setStereo(false);
    audio->setQuality(2);
    ASSERT_TRUE(sender->audio().waitForFormats(1, 60s));
    EXPECT_EQ((std::vector<RecorderFormat>{{1, 16, 44100}}), sender->audio().formats());
}

TEST_F(AudioSessionTest, ASenderWithoutSoundRefusesTheAudioSessionUnlogged)
{
    Receiver::ReceiverSession& session = connected();
    LogCapture log(TRACE_ERROR);
    try {
        session.createAudioSession();
        FAIL() << "no exception";
    } catch (const KvrCore::ReceiverSessionException& e) {
        EXPECT_STREQ("unable to create virtual audio device", e.what());
    }
    EXPECT_EQ(0, log.count("AudioSession::AudioSession()"));
}

} // namespace
} // namespace QxDevicesTest
