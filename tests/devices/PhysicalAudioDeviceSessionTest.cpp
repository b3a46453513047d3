/*
 * Drives an audio device session through its Ice proxy, as a Sender would, while a model output
 * device in memory keeps what is played. Stream tests create the device, pair it with the scripted
 * Sender, then open, feed and close a stream through the proxy from stream(). Samples and
 * recording formats may turn up after the call that caused them has returned, so tests wait with
 * waitForFrames() or waitForFormats() before reading them. The model's state outlives a single
 * stream and adds up, so tests that examine one stream of several clear the samples first.
 */
#include "AudioDeviceTestSupport.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"
#include "support/Gate.h"
#include "support/OperationScript.h"

#include <Ice/OutputStream.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace QxDevicesTest {
namespace {

using QxAppTest::LogCapture;
using QxTest::RecorderFormat;
using QxTest::ScriptedSender;

class PhysicalAudioDeviceSessionTest : public AudioDeviceFixture
{
};

TEST_F(PhysicalAudioDeviceSessionTest, StartsSwitchedOffWithAPlayerOnlyWhenAnOutputDeviceExists)
{
    makeDevice();
    EXPECT_EQ("PhysicalAudioDeviceSessionIce", device->getSessionName());
    EXPECT_FALSE(device->isEnabled());
    EXPECT_TRUE(device->player());
    device->shutdown();

    // The player is chosen while the session is being made, so the output has to vanish before the
    // next makeDevice(); the device above has already been given its player.
    output->with([](ModelWaveOut::State& s) { s.present = false; });
    makeDevice();
    EXPECT_FALSE(device->player());
    device->shutdown();

    // Other modes keep the player without asking for a device.
    makeDevice(1);
    EXPECT_TRUE(device->player());
}

TEST_F(PhysicalAudioDeviceSessionTest, APlayerThatCannotBeMadeIsLoggedAndTheSessionGoesOnWithoutOne)
{
    LogCapture log(TRACE_ERROR);
    // Built here without makeDevice() so that the player factory can throw. The exception must not
    // leave the session's construction: a session still comes back, with a null player, and the
    // stream calls below have to succeed without one.
    device = KvrAudio::createPhysicalAudioDeviceSession(
        communicator, adapter, 0, []() -> std::shared_ptr<KvrAudio::IPlayer> { throw std::bad_alloc(); });
    EXPECT_EQ(1, log.count("ERROR - PhysicalAudioDeviceSessionIce::setMode: Memory allocation failed"));
    EXPECT_FALSE(device->player());
    pair();
    auto prx = stream();
    prx->openStream(2, 16, 22050);
    prx->startStream();
    prx->appendToStream(tone(441, 2, 22050));
    prx->closeStream();
    EXPECT_EQ(0, output->with([](ModelWaveOut::State& s) { return s.opens; }));
}

TEST_F(PhysicalAudioDeviceSessionTest, RecorderFormatGoesOutOnlyWhileBothEndsAreConnected)
{
    LogCapture log(TRACE_DEBUG);
    makeDevice();
    device->setRecorderFormat(2, 16, 22050); // not connected yet: nothing, flag unchanged
    EXPECT_FALSE(device->isRemoteSessionConnected());
    pair();
    device->setRecorderFormat(2, 16, 44100);
    // The format reaches the Sender separately from the call that sends it, so the test waits for
    // it. The list compared next must hold this format alone, which also proves that the call made
    // before pairing was dropped and not queued.
    ASSERT_TRUE(sender.audio().waitForFormats(1, 60s));
    EXPECT_EQ((std::vector<RecorderFormat>{{2, 16, 44100}}), sender.audio().formats());
    EXPECT_TRUE(device->isRemoteSessionConnected());

    // The Sender goes away: the first call that fails clears the peer flag
    // with one DEBUG line; later calls send nothing and log nothing.
    const std::string receiverProxy = communicator->proxyToString(device->getOwnProxy());
    sender.shutdown();
    // A call made just after the shutdown may still go out before the loss is noticed, so the call
    // is repeated until one fails and clears the flag.
    ASSERT_TRUE(waitUntil(
        [&] {
            device->setRecorderFormat(1, 16, 11025);
            return !device->isRemoteSessionConnected();
        },
        30s));
    EXPECT_EQ(1, log.count("DEBUG - PhysicalAudioDeviceSessionIce::setRecorderFormat: "));
    device->setRecorderFormat(1, 16, 11025);
    // The level is left out of the text here, so a second line at another level would be counted
    // too.
    EXPECT_EQ(1, log.count("PhysicalAudioDeviceSessionIce::setRecorderFormat: "));

    // Another Sender attaches its session over its own connection: formats
    // go there from now on.
    ScriptedSender second;
    // The proxy is rebuilt from its string in the second Sender's communicator, because a proxy
    // belongs to the communicator that made it. Twoway matters: connectRemoteSession() then
    // returns only after the device has handled it, and the flag can be checked at once.
    Ice::ObjectPrx receiver =
        second.communicator()->stringToProxy(receiverProxy)->ice_secure(false)->ice_twoway();
    // Makes the connection usable in both directions, so that the device's calls can come back
    // over it to the second Sender's objects. It has to happen before connectRemoteSession(),
    // after which the device may call back.
    receiver->ice_getConnection()->setAdapter(second.adapter());
    Ice::Identity identity;
    identity.name = ScriptedSender::audioName;
    KvrCore::SessionIceIntfPrx::uncheckedCast(receiver)->connectRemoteSession(identity);
    EXPECT_TRUE(device->isRemoteSessionConnected());
    device->setRecorderFormat(2, 16, 22050);
    ASSERT_TRUE(second.audio().waitForFormats(1, 60s));
    EXPECT_EQ((std::vector<RecorderFormat>{{2, 16, 22050}}), second.audio().formats());
    device->shutdown();
    device = nullptr;
    second.shutdown();
}

// A Sender that reads nothing more of the device's connection holds up
// neither the device's notices (enable and disable, the recording format)
// nor another thread that takes the device's lock meanwhile; once it reads
// again, the notices arrive in the order they were made.
TEST_F(PhysicalAudioDeviceSessionTest, ASenderThatReadsNothingHoldsUpNeitherTheNoticesNorTheDevicesLock)
{
    using Device = KvrAudio::PhysicalAudioDeviceSessionIcePtr;
    struct Case
    {
        const char* name;
        // The returned name is what the Sender's log should show at that place in the sequence, so
        // each notice function must make exactly one call and name that same one.
        std::function<std::string(const Device&, int)> notice; // makes the i-th notice, names its operation
    };
    const Case cases[] = {
        {"enable and disable",
         [](const Device& audio, int i) {
             if (i % 2 == 0) {
                 audio->enable();
                 return "enable";
             }
             audio->disable();
             return "disable";
         }},
        {"recording format",
         [](const Device& audio, int i) {
             // The rates rise by one with each notice, from 8001 to 10000, after the held call's
             // 8000. That lets the order be checked from the rates alone, which the operation
             // names, all alike in this case, could not show.
             audio->setRecorderFormat(2, 16, 8001 + i);
             return "setRecorderFormat";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Small socket buffers, so that a Sender that reads nothing fills
        // the connection soon; one dispatch at a time, so that a held call
        // stops the reading.
        ScriptedSender own({{"Ice.ThreadPool.Server.Serialize", "1"}, {"Ice.TCP.RcvSize", "4096"}});
        // The gate and the counter are shared pointers copied into the script, so they stay alive
        // for as long as the Sender keeps it, whatever happens to this scope.
        auto release = std::make_shared<QxTest::Gate>();
        auto arrived = std::make_shared<std::atomic<int>>(0);
        // Only the first call waits at the gate. Later ones pass straight through, so once the
        // gate opens the whole backlog can drain. The 60 s limit ends the hold even if nobody
        // opens the gate.
        own.script(ScriptedSender::audioName, "setRecorderFormat",
                   QxTest::OperationScript().onCall([release, arrived](const Ice::Current&) {
                       if (++*arrived == 1)
                           release->wait(60s);
                   }));
        const Ice::CommunicatorPtr receiver = QxTest::makeIceCommunicator({{"Ice.TCP.SndSize", "4096"}});
        std::shared_ptr<ModelWaveOut::Shared> shared = output;
        // Each case gets its own device on its own communicator, whose small send buffer works
        // with the Sender's small receive buffer. With larger ones the notices could fit into the
        // sockets and the test would pass without the connection ever filling.
        const Device audio = KvrAudio::createPhysicalAudioDeviceSession(receiver, nullptr, 0, [shared] {
            return std::make_shared<KvrAudio::Player>(
                KvrAudio::Player::DefaultDevice, [shared] { return std::make_unique<ModelWaveOut>(shared); });
        });
        audio->setTimeout(60000);
        audio->connect(own.proxyOn<KvrCore::SessionIceIntfPrx>(receiver, ScriptedSender::audioName), nullptr,
                       "", IceUtil::generateUUID(), IceUtil::generateUUID());
        ASSERT_TRUE(waitUntil([&] { return audio->isRemoteSessionConnected(); }));
        audio->setRecorderFormat(2, 16, 8000); // held: the Sender reads no more
        // The flood must not start until the Sender has the first call in hand; otherwise it might
        // still be reading and the connection would not be stuck.
        ASSERT_TRUE(own.log().waitFor(ScriptedSender::audioName, "setRecorderFormat", 1, 30s));

        constexpr int notices = 2000;
        // Starts with the held call, which comes before the 2000 notices, so 2001 operations are
        // expected. The sending thread appends to this vector, so it must not be read here until
        // that thread has finished.
        std::vector<std::string> expected{"setRecorderFormat"};
        auto sending = std::async(std::launch::async, [&] {
            for (int i = 0; i < notices; ++i)
                expected.push_back(c.notice(audio, i));
        });
        // Another thread takes the device's lock meanwhile.
        bool answered = true;
        // Asks for the enabled state again and again while the notices are being made, to catch a
        // notice that keeps the device's lock while it waits on the connection.
        while (answered && sending.wait_for(0s) != std::future_status::ready) {
            auto query = std::async(std::launch::async, [&] { return audio->isEnabled(); });
            answered = query.wait_for(10s) == std::future_status::ready;
            // The future of std::async waits for its thread when it is destroyed. With an
            // unanswered query the gate has to open here, or leaving this round would hang until
            // the Sender's hold runs out.
            if (!answered)
                release->open();
        }
        // Taken before the gate is opened below. Measured afterwards, notices that had been stuck
        // behind the Sender would finish too, and the check would prove nothing.
        const bool sent = sending.wait_for(10s) == std::future_status::ready;
        release->open();
        // Joins the sender of notices, which makes the expected list complete and readable without
        // a lock.
        sending.wait();
        EXPECT_TRUE(answered) << "a state query waited for the Sender";
        EXPECT_TRUE(sent) << "the notices waited for the Sender";

        const auto received = [&] {
            std::vector<std::string> operations;
            for (const std::string& operation : own.log().operations(ScriptedSender::audioName)) {
                // Drops everything up to the first dot. An entry without a dot is kept whole,
                // because npos + 1 wraps to 0.
                const std::string name = operation.substr(operation.find('.') + 1);
                if (name == "enable" || name == "disable" || name == "setRecorderFormat")
                    operations.push_back(name);
            }
            return operations;
        };
        ASSERT_TRUE(waitUntil([&] { return received().size() >= expected.size(); }));
        // The Sender answers a switch with its own, which the device takes
        // without answering: those come after the notices made here.
        const std::vector<std::string> got = received();
        // The three-iterator form reads as many entries of the second range as the first one has.
        // That is within bounds because the wait above saw at least that many. The message
        // dereferences both iterators, but it is built only on failure, when they point at a real
        // difference.
        const auto differ = std::mismatch(expected.begin(), expected.end(), got.begin());
        EXPECT_TRUE(differ.first == expected.end())
            << "notice " << (differ.first - expected.begin()) << " arrived as " << *differ.second << ", not "
            << *differ.first;
        const std::vector<RecorderFormat> formats = own.audio().formats();
        // Finds the first neighbours whose rate does not rise. Using >= rather than > means that a
        // format delivered twice counts as out of order as well.
        EXPECT_TRUE(std::adjacent_find(formats.begin(), formats.end(),
                                       [](const RecorderFormat& a, const RecorderFormat& b) {
                                           return a.sampleRate >= b.sampleRate;
                                       }) == formats.end())
            << "the recording formats arrived out of order";
        audio->shutdown();
        own.shutdown();
        receiver->destroy();
    }
}

TEST_F(PhysicalAudioDeviceSessionTest, WithoutAnOutputDeviceStreamCallsSucceedAndBytesAreCounted)
{
    output->with([](ModelWaveOut::State& s) { s.present = false; });
    makeDevice();
    pair();
    Utilities::IceConnectionStatistics::takeBytesReceived();
    const Ice::ByteSeq chunk = tone(441, 2, 22050);
    auto prx = stream();
    prx->openStream(2, 16, 22050);
    prx->startStream();
    for (int i = 0; i < 3; ++i)
        prx->appendToStream(chunk);
    prx->setStreamFormat(1, 16, 11025);
    prx->pauseStream();
    prx->setStreamVolume(0.5);
    prx->closeStream();
    // A chunk is 441 frames of two 16-bit samples, 1764 bytes, so three make 5292. The check is a
    // lower bound, which leaves room for bytes counted beyond the chunks themselves.
    EXPECT_GE(device->getBytesReceived(), 3u * chunk.size());
    EXPECT_EQ(0, output->with([](ModelWaveOut::State& s) { return s.opens; }));
}

// Formats a Sender may announce, whether the stream then plays, and whether
// the refusals of a refused one are logged.
struct FormatCase
{
    short channels;
    short bits;
    int rate;
    bool plays;
    bool logged;
};

// Each refused format is refused twice, when a stream opens with it and when
// a good stream changes to it: eighteen changes of format within a few
// seconds. The player logs at most ten such lines a minute, so the first five
// refused formats give both lines and the other four none.
TEST_F(PhysicalAudioDeviceSessionTest, HostileFormatsAreRefusedOncePerStreamAndNothingPlays)
{
    const int intMax = std::numeric_limits<int>::max();
    // The order of the rows matters: the logged ones must come first, as they use up the ten lines
    // the player may write. The rows also mark the limits: 1 or 2 channels and 8000 to 192000 Hz
    // play, while 7999 and 192001 do not. The bits never decide: 0, -8 and 24 all play.
    const FormatCase cases[] = {
        {0, 16, 22050, false, true},     {3, 16, 22050, false, true},   {-1, 16, 22050, false, true},
        {32767, 16, 22050, false, true}, {2, 16, 0, false, true},       {2, 16, -1, false, false},
        {2, 16, 7999, false, false},     {2, 16, 192001, false, false}, {2, 16, intMax, false, false},
        {2, 0, 22050, true, false},      {2, -8, 22050, true, false},   {2, 24, 22050, true, false},
        {1, 16, 8000, true, false},      {2, 16, 192000, true, false},
    };
    makeDevice();
    pair();
    auto prx = stream();
    size_t loggedLines = 0;
    for (const FormatCase& c : cases) {
        const std::string format =
            std::to_string(c.channels) + " channels, " + std::to_string(c.rate) + " Hz";
        SCOPED_TRACE(format + ", " + std::to_string(c.bits) + " bits");
        // A fresh capture for each row, so that the warnings gathered below belong to this format
        // only.
        LogCapture log(TRACE_DEBUG);
        prx->openStream(c.channels, c.bits, c.rate);
        prx->startStream();
        prx->appendToStream(tone(441, 2, 22050));
        prx->appendToStream(tone(441, 2, 22050));
        EXPECT_EQ(c.plays, player()->isOpen());
        prx->closeStream();
        EXPECT_FALSE(player()->isOpen());

        // The same format announced in the middle of a good stream.
        prx->openStream(2, 16, 22050);
        prx->setStreamFormat(c.channels, c.bits, c.rate);
        prx->appendToStream(tone(441, 2, 22050));
        // A refused format must close a stream that was playing, not leave it running in its old
        // format.
        EXPECT_EQ(c.plays, player()->isOpen());
        prx->closeStream();

        std::vector<std::string> warnings;
        for (const std::string& line : log.lines()) {
            if (line.find("WARN  - ") != std::string::npos)
                warnings.push_back(line);
        }
        loggedLines += warnings.size();
        if (!c.logged) {
            EXPECT_EQ(0u, warnings.size()) << (warnings.empty() ? std::string() : warnings.front());
            continue;
        }
        ASSERT_EQ(2u, warnings.size());
        // The first warning comes from opening and the second from the change of format, in the
        // order of the calls above. The text compared holds channels and rate but not the bits,
        // which play no part in the refusal.
        EXPECT_NE(std::string::npos, warnings[0].find("Player::open: unsupported stream format: " + format))
            << warnings[0];
        EXPECT_NE(std::string::npos,
                  warnings[1].find("Player::setFormat: unsupported stream format: " + format))
            << warnings[1];
    }
    EXPECT_EQ(10u, loggedLines);
    // A refused stream stays closed until a good one opens.
    prx->openStream(7, 16, 22050);
    prx->setStreamFormat(2, 16, 22050);
    prx->startStream();
    EXPECT_FALSE(player()->isOpen());
    prx->openStream(2, 16, 22050);
    EXPECT_TRUE(player()->isOpen());
}

TEST_F(PhysicalAudioDeviceSessionTest, TheLeadInIsSilenceWhateverTheBitsSay)
{
    makeDevice();
    pair();
    auto prx = stream();
    for (short bits : {8, 16, 0, -8}) {
        SCOPED_TRACE(bits);
        // Both the wait and the comparison count from the start of this vector. Without clearing
        // it, the silence of the previous round would satisfy the wait at once.
        output->with([](ModelWaveOut::State& s) { s.samples.clear(); });
        prx->openStream(2, bits, 22050);
        prx->startStream();
        ASSERT_TRUE(output->waitForFrames(1764, 60s));
        const std::vector<short> samples = output->with([](ModelWaveOut::State& s) { return s.samples; });
        // Frames are stereo on the output, so 1764 frames are 3528 samples.
        for (std::size_t i = 0; i < 1764u * 2; ++i)
            ASSERT_EQ(0, samples[i]) << "sample " << i;
        prx->closeStream();
    }
}

TEST_F(PhysicalAudioDeviceSessionTest, StreamVolumeIsClampedToUnity)
{
    struct VolumeCase
    {
        double volume;
        double gain;
    };
    // NaN has a row of its own because it compares false with every bound; it must end as silence,
    // not slip through a plain range check.
    const VolumeCase cases[] = {{std::numeric_limits<double>::quiet_NaN(), 0.0},
                                {-1.0, 0.0},
                                {std::numeric_limits<double>::infinity(), 1.0},
                                {1e6, 1.0},
                                {0.5, 0.5}};
    makeDevice();
    pair();
    auto prx = stream();
    const Ice::ByteSeq chunk = tone(441, 2, 44100);
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.volume);
        prx->setStreamVolume(c.volume);
        // The gain is read before the stream opens, and the samples are checked after, so a volume
        // set between streams must carry over into the next one.
        EXPECT_FLOAT_EQ(static_cast<float>(c.gain), player()->gain());
        output->with([](ModelWaveOut::State& s) { s.samples.clear(); });
        prx->openStream(2, 16, 44100);
        prx->appendToStream(chunk); // no lead-in without start
        // The stream already runs at 44100 Hz in stereo, and the 441 frames sent are expected back
        // as exactly 441, which lets samples be compared one to one.
        ASSERT_TRUE(output->waitForFrames(441, 60s));
        const std::vector<short> samples = output->with([](ModelWaveOut::State& s) { return s.samples; });
        ASSERT_EQ(441u * 2, samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            int16_t in;
            // The chunk is a sequence of bytes, so each sample is copied out rather than read
            // through a cast pointer, which alignment and aliasing rules would not allow.
            std::memcpy(&in, &chunk[i * 2], 2);
            // The tolerance of one step allows either way of rounding: 1001 at gain 0.5 is 500.5,
            // and both 500 and 501 pass.
            ASSERT_NEAR(in * c.gain, samples[i], 1.0) << "sample " << i;
        }
        prx->closeStream();
    }
}

TEST_F(PhysicalAudioDeviceSessionTest, OddEmptyAndOutOfOrderCallsDoNoHarm)
{
    makeDevice();
    pair();
    auto prx = stream();
    // Before any open: nothing reaches the device.
    prx->startStream();
    prx->appendToStream(tone(441, 2, 22050));
    prx->pauseStream();
    prx->closeStream();
    prx->closeStream();
    EXPECT_EQ(0, output->with([](ModelWaveOut::State& s) { return s.opens; }));

    prx->openStream(2, 16, 44100);
    prx->appendToStream(Ice::ByteSeq());
    prx->appendToStream(Ice::ByteSeq(3, 0x7f)); // not even one frame
    Ice::ByteSeq odd = tone(441, 2, 44100);
    odd.push_back(0x55); // a trailing partial frame is ignored
    prx->appendToStream(odd);
    // Repeated pauses must neither drop the chunk still waiting to be played nor add frames of
    // their own, as the exact count below shows.
    for (int i = 0; i < 1000; ++i)
        prx->pauseStream();
    ASSERT_TRUE(output->waitForFrames(441, 60s));
    prx->closeStream();
    prx->closeStream();
    const std::size_t frames = output->with([](ModelWaveOut::State& s) { return s.frames(); });
    // Exactly the frames of the one full chunk: the empty chunk, the three bytes (a stereo frame
    // takes four), the odd byte at the end and the pauses add none.
    EXPECT_EQ(441u, frames);
    prx->appendToStream(tone(441, 2, 44100)); // after close
    prx->pauseStream();
    EXPECT_EQ(frames, output->with([](ModelWaveOut::State& s) { return s.frames(); }));
    EXPECT_FALSE(player()->isOpen());
}

TEST_F(PhysicalAudioDeviceSessionTest, FloodsHoldAtMostFiveChunksAndCountTheRest)
{
    // With this set the model's delay() reports every frame written as still unplayed, so a slot
    // once taken is not given back during the stream.
    output->with([](ModelWaveOut::State& s) { s.holdAll = true; });
    makeDevice();
    pair();
    auto prx = stream();
    LogCapture log(TRACE_DEBUG);

    // Chunks just under the message limit, 11025 Hz mono: 32 MB each once converted.
    const Ice::ByteSeq big(2 * 1024 * 1024 - 4096, 0x11);
    prx->openStream(1, 16, 11025);
    const unsigned bigChunks = 7;
    for (unsigned i = 0; i < bigChunks; ++i)
        prx->appendToStream(big);
    // Whatever is not lost must sit in a slot, which gives the lower bound. With five slots, as
    // the test's name has it, 7 chunks lose at least 2 and the 10000 further down at least 9995.
    // The upper bound shows that at least one chunk was taken.
    EXPECT_GE(player()->lostChunks(), bigChunks - KvrAudio::Player::SlotCount);
    EXPECT_LT(player()->lostChunks(), bigChunks);
    prx->closeStream();

    prx->openStream(2, 16, 22050);
    const Ice::ByteSeq chunk = tone(441, 2, 22050);
    const unsigned flood = 10000;
    for (unsigned i = 0; i < flood; ++i)
        prx->appendToStream(chunk);
    // Read before the stream closes, so that the total in the log can be compared with the
    // player's own count.
    const unsigned lost = player()->lostChunks();
    EXPECT_GE(lost, flood - KvrAudio::Player::SlotCount);
    EXPECT_LT(lost, flood);
    prx->closeStream();
    EXPECT_EQ(1, log.count("Audio buffers lost: " + std::to_string(lost)));
}

TEST_F(PhysicalAudioDeviceSessionTest, APeerThatDisconnectsMidStreamMayAttachAnotherSession)
{
    makeDevice();
    pair();
    auto prx = stream();
    prx->openStream(2, 16, 44100);
    prx->appendToStream(tone(441, 2, 44100));
    prx->disconnectRemoteSession();
    EXPECT_FALSE(device->isConnected());
    prx->appendToStream(tone(441, 2, 44100, 441));
    // 882 is two chunks of 441 frames, so the chunk sent after the disconnect has to be played
    // too: losing the peer does not end the stream.
    ASSERT_TRUE(output->waitForFrames(882, 60s));

    IceUtil::Handle<QxTest::ScriptedAudioDevice> other =
        new QxTest::ScriptedAudioDevice(std::make_shared<QxTest::SenderScripts>());
    // The new object must be served before its identity is handed to the device, which may call it
    // as soon as it is attached.
    sender.serve("OtherAudio", other);
    Ice::Identity identity;
    identity.name = "OtherAudio";
    prx->connectRemoteSession(identity);
    EXPECT_TRUE(device->isConnected());
    device->setRecorderFormat(1, 16, 11025);
    ASSERT_TRUE(other->waitForFormats(1, 60s));
    EXPECT_EQ((std::vector<RecorderFormat>{{1, 16, 11025}}), other->formats());
    // The first audio object must have received nothing, which shows that the format went to the
    // newly attached session alone.
    EXPECT_TRUE(sender.audio().formats().empty());
    prx->closeStream();
}

TEST_F(PhysicalAudioDeviceSessionTest, AForgedByteCountIsRefusedAndTheSessionGoesOn)
{
    makeDevice();
    pair();
    auto prx = stream();
    prx->openStream(2, 16, 44100);
    for (const Ice::Int forged : {std::numeric_limits<Ice::Int>::max(), 0x40000000, 2 * 1024 * 1024}) {
        SCOPED_TRACE(forged);
        // The arguments are encoded by hand because the generated call would always write a count
        // that matches its data.
        Ice::OutputStream out(sender.communicator(), Ice::Encoding_1_0);
        out.startEncapsulation(Ice::Encoding_1_0, Ice::DefaultFormat);
        // Announces up to 2147483647 bytes while only 64 follow. The device has to reject the
        // count against what the message really holds.
        out.writeSize(forged);
        for (int i = 0; i < 64; ++i)
            out.write(static_cast<Ice::Byte>(i));
        out.endEncapsulation();
        std::vector<Ice::Byte> in;
        out.finished(in);
        std::vector<Ice::Byte> result;
        // Caught by the base class, since the refusal may show up as different kinds of Ice local
        // exceptions.
        EXPECT_THROW(prx->ice_invoke("appendToStream", Ice::Normal, in, result), Ice::LocalException);
    }
    // The stream opened before the loop is not opened again, so this chunk plays only if the
    // refused messages left both session and stream intact.
    prx->appendToStream(tone(441, 2, 44100));
    EXPECT_TRUE(output->waitForFrames(441, 60s));
    prx->closeStream();
}

} // namespace
} // namespace QxDevicesTest
