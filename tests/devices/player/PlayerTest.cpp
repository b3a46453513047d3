// The wave-out player: its five slots on the clock-driven device model, the
// stream formats and volumes it takes, and real ALSA devices (the file PCM and
// the paced test PCM) in a test HOME.
#include "devices/Player.h"

#include "core/LogCapture.h"
#include "support/WaveOutClockModel.h"

#include "AlsaTestHome.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using KvrAudio::Player;
using QxTest::LogCapture;
using QxTest::WaveOutClock;
using QxTest::WaveOutClockModel;

namespace {

constexpr size_t LeadInFrames = 1764;
constexpr unsigned ChunkFrames = 441;     // at 22050 Hz
constexpr size_t DeviceChunkFrames = 882; // the same chunk at 44100 Hz
constexpr auto Patience = std::chrono::seconds(10);

// A chunk of interleaved 16-bit frames of a 1 kHz tone, half scale, from frame `first`.
Ice::ByteSeq toneChunk(unsigned rate, unsigned channels, unsigned frames, unsigned first)
{
    Ice::ByteSeq bytes(static_cast<size_t>(frames) * channels * 2);
    for (unsigned i = 0; i < frames; ++i) {
        const auto value =
            static_cast<short>(std::lround(16384.0 * std::sin(2.0 * M_PI * 1000.0 * (first + i) / rate)));
        for (unsigned ch = 0; ch < channels; ++ch)
            std::memcpy(&bytes[(static_cast<size_t>(i) * channels + ch) * 2], &value, 2);
    }
    return bytes;
}

class PlayerOnClockModelTest : public ::testing::Test
{
protected:
    PlayerOnClockModelTest()
    {
        clock->bufferFrames = 44100; // takes all five slots at once
    }

    std::shared_ptr<WaveOutClock> clock = std::make_shared<WaveOutClock>();
    LogCapture log;
    Player player{Player::DefaultDevice, WaveOutClockModel::factory(clock)};
};

} // namespace

TEST_F(PlayerOnClockModelTest, SixthChunkWhileFivePlayIsDroppedAndReportedAtClose)
{
    player.open(2, 16, 22050);
    ASSERT_TRUE(player.isOpen());
    for (unsigned c = 0; c < 6; ++c)
        player.write(toneChunk(22050, 2, ChunkFrames, c * ChunkFrames));
    EXPECT_EQ(1u, player.lostChunks());
    EXPECT_EQ(5u, player.busySlots());
    ASSERT_TRUE(clock->waitForSamples(5 * DeviceChunkFrames));

    // Once the first four have played, their slots take chunks again.
    clock->playAll();
    player.write(toneChunk(22050, 2, ChunkFrames, 6 * ChunkFrames));
    EXPECT_EQ(1u, player.lostChunks());
    ASSERT_TRUE(clock->waitForSamples(6 * DeviceChunkFrames));

    player.close();
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(1u, LogCapture::count("DEBUG - Player::close: Audio buffers lost: 1"));
    EXPECT_EQ(0u, player.lostChunks());
    EXPECT_EQ(6 * DeviceChunkFrames * 2, clock->sampleCount());
    EXPECT_EQ(1u, clock->closes);

    // The count starts afresh: a clean stream reports nothing.
    LogCapture::clear();
    player.open(2, 16, 22050);
    player.write(toneChunk(22050, 2, ChunkFrames, 0));
    player.close();
    EXPECT_EQ(0u, LogCapture::count("Audio buffers lost"));
}

TEST_F(PlayerOnClockModelTest, StartQueuesFortyMillisecondsOfDeviceSilenceWhateverTheBits)
{
    // 8 bits announced: the samples are 16-bit all the same, and the lead-in is no 0x80 click.
    for (short bits : {8, 16, 0}) {
        SCOPED_TRACE(bits);
        const size_t before = clock->sampleCount();
        player.open(1, bits, 11025);
        player.start();
        player.write(toneChunk(11025, 1, 110, 0));
        ASSERT_TRUE(clock->waitForSamples(before / 2 + LeadInFrames + 440));
        player.close();
        std::lock_guard<std::mutex> lock(clock->mutex);
        ASSERT_EQ(before + (LeadInFrames + 440) * 2, clock->samples.size());
        for (size_t i = before; i < before + LeadInFrames * 2; ++i)
            ASSERT_EQ(0, clock->samples[i]) << "sample " << i - before;
    }
}

TEST_F(PlayerOnClockModelTest, ReopenAndPause)
{
    player.open(2, 16, 22050);
    player.write(toneChunk(22050, 2, ChunkFrames, 0));
    player.open(2, 16, 44100); // closes the first stream and opens another
    EXPECT_TRUE(player.isOpen());
    EXPECT_EQ(2u, clock->opens);
    EXPECT_EQ(1u, clock->closes);
    for (unsigned c = 0; c < 5; ++c)
        player.write(toneChunk(44100, 2, ChunkFrames, c * ChunkFrames));
    ASSERT_TRUE(clock->waitForSamples(DeviceChunkFrames + 5 * ChunkFrames));

    // The next slot still plays: a pause leaves it alone, and the next chunk is dropped.
    for (int i = 0; i < 100; ++i)
        player.pause();
    player.write(toneChunk(44100, 2, ChunkFrames, 0));
    EXPECT_EQ(1u, player.lostChunks());

    // Once played, a pause frees the slot and playback goes on.
    clock->playAll();
    player.pause();
    EXPECT_LE(player.busySlots(), 1u); // the last slot may still be being handed over
    player.write(toneChunk(44100, 2, ChunkFrames, 0));
    EXPECT_EQ(1u, player.lostChunks());
    ASSERT_TRUE(clock->waitForSamples(DeviceChunkFrames + 6 * ChunkFrames));
    player.close();
    player.close();
    player.pause();
    player.start();
    player.write(toneChunk(44100, 2, ChunkFrames, 0));
    EXPECT_EQ(2u, clock->closes);
    EXPECT_EQ((DeviceChunkFrames + 6 * ChunkFrames) * 2, clock->sampleCount());
}

TEST_F(PlayerOnClockModelTest, UnderrunIsRecoveredCountedAndLoggedAndTheChunkStillPlays)
{
    clock->underrunsDue = 2;
    player.open(2, 16, 22050);
    player.write(toneChunk(22050, 2, ChunkFrames, 0));
    ASSERT_TRUE(clock->waitForSamples(DeviceChunkFrames));
    player.write(toneChunk(22050, 2, ChunkFrames, ChunkFrames));
    ASSERT_TRUE(clock->waitForSamples(2 * DeviceChunkFrames));
    EXPECT_EQ(2u, player.underruns());
    EXPECT_EQ(2u, clock->recoveries);
    EXPECT_EQ(2u, LogCapture::count("DEBUG - Player::feed: underrun"));
    player.close();
    EXPECT_EQ(2 * DeviceChunkFrames * 2, clock->sampleCount());
    EXPECT_EQ(0u, player.lostChunks());
}

namespace {

struct FormatCase
{
    short channels;
    int rate;
    bool played;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.channels << " channels, " << c.rate << " Hz";
}

class PlayerFormatTest : public PlayerOnClockModelTest, public ::testing::WithParamInterface<FormatCase>
{
};

} // namespace

TEST_P(PlayerFormatTest, OnlyOneOrTwoChannelsFrom8To192KHzPlay)
{
    const FormatCase& c = GetParam();
    player.open(c.channels, 16, c.rate);
    EXPECT_EQ(c.played, player.isOpen());
    player.start();
    player.write(Ice::ByteSeq(4000, 0x11));
    player.setFormat(c.channels, 16, c.rate);
    player.write(Ice::ByteSeq(4000, 0x11));
    EXPECT_EQ(c.played ? 0u : 1u, LogCapture::count("WARN  - Player::"));
    EXPECT_EQ(c.played ? 1u : 0u, clock->opens);
    player.close();
    if (!c.played) {
        EXPECT_EQ(0u, clock->sampleCount());
    }

    // A stream that turns bad mid-way closes the player, with one warning.
    LogCapture::clear();
    player.open(2, 16, 22050);
    player.write(toneChunk(22050, 2, ChunkFrames, 0));
    player.setFormat(c.channels, 16, c.rate);
    player.setFormat(c.channels, 16, c.rate);
    EXPECT_EQ(c.played, player.isOpen());
    EXPECT_EQ(c.played ? 0u : 1u, LogCapture::count("WARN  - Player::setFormat: unsupported stream format"));
    player.close();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlayerFormatTest,
    ::testing::Values(FormatCase{1, 8000, true}, FormatCase{2, 192000, true}, FormatCase{2, 48000, true},
                      FormatCase{0, 22050, false}, FormatCase{3, 22050, false}, FormatCase{-1, 22050, false},
                      FormatCase{32767, 22050, false}, FormatCase{2, 0, false}, FormatCase{2, -1, false},
                      FormatCase{2, 7999, false}, FormatCase{2, 192001, false},
                      FormatCase{1, INT_MAX, false}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
        auto number = [](long v) { return (v < 0 ? "minus" : "") + std::to_string(std::labs(v)); };
        return "Channels" + number(info.param.channels) + "Rate" + number(info.param.rate);
    });

TEST_F(PlayerOnClockModelTest, AnUnsupportedFormatIsReportedOncePerChangeWithinABound)
{
    for (int i = 0; i < 500; ++i)
        player.open(3, 16, 22050);
    EXPECT_EQ(1u, LogCapture::count("WARN  - Player::"));
    for (int i = 0; i < 500; ++i)
        player.open(2, 16, 7999);
    EXPECT_EQ(2u, LogCapture::count("WARN  - Player::"));
    EXPECT_EQ(1u, LogCapture::count("WARN  - Player::open: unsupported stream format: 2 channels, 7999 Hz"));

    // A Sender that keeps changing formats gets a few lines, not one per
    // change.
    for (int i = 0; i < 500; ++i)
        player.open(static_cast<short>(3 + i % 2), 16, 22050);
    EXPECT_LE(LogCapture::count("WARN  - Player::"), Player::FormatWarningsPerWindow);
    EXPECT_GT(LogCapture::count("WARN  - Player::"), 2u);
    EXPECT_EQ(0u, clock->opens);
}

TEST_F(PlayerOnClockModelTest, VolumeIsClampedToZeroToOne)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double volume;
        float gain;
    } cases[] = {{0.5, 0.5f}, {1.0, 1.0f},  {0.0, 0.0f}, {std::nan(""), 0.0f}, {-1.0, 0.0f},
                 {inf, 1.0f}, {-inf, 0.0f}, {1e6, 1.0f}, {1.0000001, 1.0f}};
    for (const auto& c : cases) {
        player.setVolume(c.volume);
        EXPECT_EQ(c.gain, player.gain()) << c.volume;
    }
    // A huge volume plays at full scale on the cubic path, without overflow.
    player.setVolume(1e6);
    player.open(2, 16, 22050);
    Ice::ByteSeq loud(4 * ChunkFrames);
    for (size_t i = 0; i < loud.size(); i += 2) {
        loud[i] = 0xff;
        loud[i + 1] = 0x7f; // 32767
    }
    player.write(loud);
    ASSERT_TRUE(clock->waitForSamples(DeviceChunkFrames));
    std::lock_guard<std::mutex> lock(clock->mutex);
    EXPECT_EQ(32767, clock->samples.back());
}

TEST_F(PlayerOnClockModelTest, NoDeviceOpensNothingSilentlyAndARefusingOneLogsAnError)
{
    clock->absent = true;
    EXPECT_FALSE(player.initDevice(false));
    EXPECT_EQ(Player::NoDevice, player.deviceId());
    player.open(2, 16, 22050);
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(0u, clock->opens);
    EXPECT_TRUE(LogCapture::lines().empty());

    clock->absent = false;
    EXPECT_FALSE(player.initDevice(true));
    EXPECT_TRUE(player.initDevice(false));
    EXPECT_EQ(Player::DefaultDevice, player.deviceId());

    // A device that is there but refuses the format is an error.
    clock->refuse = true;
    player.open(2, 16, 22050);
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(1u, LogCapture::count("ERROR - Player::open: failed to open audio output device"));
}

// Real ALSA devices, named "default" in a test HOME's .asoundrc.

TEST(PlayerOnAlsaTest, FilePcmGetsTheLeadInAndEveryChunkInOrder)
{
    QxAlsaTest::AlsaTestHome home;
    ASSERT_TRUE(home.isValid());
    home.useFilePcm();
    Player player(Player::DefaultDevice);
    ASSERT_TRUE(player.initDevice(false));
    player.open(2, 8, 22050);
    ASSERT_TRUE(player.isOpen());
    player.start();
    const unsigned chunks = 4;
    for (unsigned c = 0; c < chunks; ++c)
        player.write(toneChunk(22050, 2, ChunkFrames, c * ChunkFrames));
    ASSERT_TRUE(player.waitForFramesWritten(LeadInFrames + chunks * DeviceChunkFrames, Patience));
    player.close();

    const auto wav = QxAlsaTest::readWav(home.path("out.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(44100u, wav.rate);
    EXPECT_EQ(2u, wav.channels);
    EXPECT_EQ(16u, wav.bits);
    ASSERT_EQ(LeadInFrames + chunks * DeviceChunkFrames, wav.frames());
    EXPECT_EQ(wav.samples.size() * 2, wav.dataSize);
    for (size_t i = 0; i < LeadInFrames * 2; ++i)
        ASSERT_EQ(0, wav.samples[i]) << "sample " << i;

    // The same chunks through a converter of their own give the same frames.
    KvrAudio::Converter converter;
    converter.setSource(2, KvrAudio::Converter::Signed16, 22050);
    converter.updateFilter();
    std::vector<uint8_t> out;
    size_t at = LeadInFrames * 2;
    for (unsigned c = 0; c < chunks; ++c) {
        const auto chunk = toneChunk(22050, 2, ChunkFrames, c * ChunkFrames);
        converter.convert(chunk.data(), chunk.size(), out);
        ASSERT_EQ(0, std::memcmp(out.data(), &wav.samples[at], out.size())) << "chunk " << c;
        at += out.size() / 2;
    }
}

// Whether the feeder keeps a real-time device from running dry depends on
// how soon the machine runs its thread: bench/audio_latency_bench counts the
// underruns. Here, a device that does run dry meanwhile still gets every
// frame, in order.
TEST(PlayerOnAlsaTest, PacedPcmGetsEveryFrameInOrder)
{
    QxAlsaTest::AlsaTestHome home;
    ASSERT_TRUE(home.isValid());
    home.usePacedPcm();
    LogCapture log;
    Player player(Player::DefaultDevice);
    player.open(2, 16, 22050);
    ASSERT_TRUE(player.isOpen());
    EXPECT_GT(player.periodFrames(), 0u);
    player.start();
    // More than the device's buffer holds: the feeder waits for room.
    const unsigned chunks = 4;
    for (unsigned c = 0; c < chunks; ++c)
        player.write(toneChunk(22050, 2, ChunkFrames, c * ChunkFrames));
    EXPECT_EQ(0u, player.lostChunks());
    ASSERT_TRUE(player.waitForFramesWritten(LeadInFrames + chunks * DeviceChunkFrames, Patience));
    player.close();
    EXPECT_EQ(0u, LogCapture::count("ERROR"));

    const auto wav = QxAlsaTest::readWav(home.path("out.wav"));
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(44100u, wav.rate);
    EXPECT_EQ(LeadInFrames + chunks * DeviceChunkFrames, wav.frames());
    const auto transfers = QxAlsaTest::readTransfers(home.path("transfers.txt"));
    ASSERT_FALSE(transfers.empty());
    uint64_t next = 0;
    for (const auto& t : transfers) {
        EXPECT_EQ(next, t.firstFrame);
        next += t.frames;
    }
}

TEST(PlayerOnAlsaTest, DeviceRefusingTheFormatLogsAnErrorAndPlaysNothing)
{
    QxAlsaTest::AlsaTestHome home;
    ASSERT_TRUE(home.isValid());
    home.usePacedPcm(44100);
    LogCapture log;
    Player player(Player::DefaultDevice);
    ASSERT_TRUE(player.initDevice(false)); // the device is there
    player.open(2, 16, 22050);
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(1u, LogCapture::count("ERROR - Player::open: failed to open audio output device"));
    player.start();
    player.write(toneChunk(22050, 2, ChunkFrames, 0));
    player.pause();
    player.close();
    EXPECT_EQ(0u, player.framesWritten());
    EXPECT_TRUE(QxAlsaTest::readTransfers(home.path("transfers.txt")).empty());
    EXPECT_FALSE(QxAlsaTest::readWav(home.path("out.wav")).valid);
}
