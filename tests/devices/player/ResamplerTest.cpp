// The converter and its resamplers: output sizes, fidelity against an ideal
// tone, seamless chunk joins, the clamp and the gain.
#include "devices/Converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using KvrAudio::Converter;

namespace {


// Interleaved 16-bit frames of a tone (half scale unless told) starting at frame `first`.
std::vector<short> tone(unsigned rate, unsigned channels, unsigned frames, unsigned first = 0,
                        double frequency = 1000.0, double amplitude = 16384.0)
{
    // Sample i is taken at time (first + i) / rate, so a tone asked for in pieces continues in
    // phase when `first` is the number of frames already made. Both channels get the same value.
    // The default amplitude of 16384 leaves headroom, so neither the cast to short nor a
    // converter's clamp distorts it.
    std::vector<short> samples(static_cast<size_t>(frames) * channels);
    for (unsigned i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * M_PI * frequency * (first + i) / rate);
        for (unsigned ch = 0; ch < channels; ++ch)
            samples[static_cast<size_t>(i) * channels + ch] = static_cast<short>(std::lround(value));
    }
    return samples;
}

std::vector<uint8_t> bytesOf(const std::vector<short>& samples)
{
    std::vector<uint8_t> bytes(samples.size() * sizeof(short));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::vector<short> samplesOf(const std::vector<uint8_t>& bytes)
{
    // The division drops an odd trailing byte: 5 bytes give 2 samples.
    std::vector<short> samples(bytes.size() / sizeof(short));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(short));
    return samples;
}

void setUp(Converter& converter, unsigned channels, unsigned rate, float gain = 1.0f)
{
    // The filter is updated last, once both formats and the gain are set, because the choice
    // between the cubic and the linear path depends on the rates.
    converter.setDestination(2, Converter::Signed16, 44100);
    converter.setSource(channels, Converter::Signed16, rate);
    converter.setGain(gain);
    converter.updateFilter();
}

// Converts `input` in chunks of the given frame counts (cycled) and returns the device frames.
std::vector<short> convertChunks(Converter& converter, const std::vector<short>& input, unsigned channels,
                                 const std::vector<unsigned>& chunkFrames,
                                 std::vector<size_t>* outFrames = nullptr)
{
    std::vector<short> output;
    std::vector<uint8_t> out;
    const size_t totalFrames = input.size() / channels;
    size_t at = 0;
    for (size_t c = 0; at < totalFrames; ++c) {
        // The last chunk is cut to what is left: 1000 frames in chunks of 441 go in as 441, 441
        // and 118. The list must not be empty and needs a non-zero size, or the loop would never
        // advance.
        const size_t frames = std::min<size_t>(chunkFrames[c % chunkFrames.size()], totalFrames - at);
        const auto bytes =
            bytesOf(std::vector<short>(input.begin() + static_cast<long>(at * channels),
                                       input.begin() + static_cast<long>((at + frames) * channels)));
        // The same converter takes every chunk, so the history it keeps from one call serves the
        // next. `out` holds only the current chunk's frames afterwards, which is why they are
        // appended to `output` below.
        converter.convert(bytes.data(), bytes.size(), out);
        // A device frame is 4 bytes: two channels of 16 bits.
        if (outFrames)
            outFrames->push_back(out.size() / 4);
        const auto samples = samplesOf(out);
        output.insert(output.end(), samples.begin(), samples.end());
        at += frames;
    }
    return output;
}

// Signal-to-noise ratio in dB of the device frames' left channel against the
// ideal tone, the output lagging `delay` input frames; the first frames (zero history) are skipped.
double snrDb(const std::vector<short>& stereo, unsigned sourceRate, double delay, double frequency = 1000.0,
             double amplitude = 16384.0)
{
    const double ratio = 44100.0 / sourceRate;
    double signal = 0.0;
    double noise = 0.0;
    for (size_t j = 16; j < stereo.size() / 2; ++j) {
        // For 22050 Hz the ratio is 2, so with a delay of 1.5 device frame 16 is compared with the
        // tone at input position 16 / 2 - 1.5 = 6.5.
        const double position = j / ratio - delay; // in input frames
        const double ideal = amplitude * std::sin(2.0 * M_PI * frequency * position / sourceRate);
        signal += ideal * ideal;
        const double error = stereo[2 * j] - ideal;
        noise += error * error;
    }
    // The floor under the noise keeps a perfect match from dividing by zero.
    return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

// One row of the table: a source format, the chunk size it arrives in and what the converter must
// make of it. The delay is in input frames, so 1.5 at 22050 Hz is 3 device frames and 1.75 at
// 11025 Hz is 7.
struct ToneCase
{
    const char* name;
    unsigned rate;
    unsigned channels;
    unsigned chunkFrames;
    size_t expectedOutFrames; // per chunk
    bool cubic;
    double delay;  // input frames the output lags
    double minSnr; // 0: not measured
};

void PrintTo(const ToneCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResamplerToneTest : public ::testing::TestWithParam<ToneCase>
{
};

} // namespace

TEST_P(ResamplerToneTest, ChunkSizesAndFidelity)
{
    const ToneCase& c = GetParam();
    Converter converter;
    setUp(converter, c.channels, c.rate);
    // This compares addresses: the active filter must be this converter's own cubic object, or
    // must not be for the linear rows.
    EXPECT_EQ(c.cubic, converter.filter() == static_cast<const KvrAudio::Filter*>(&converter.cubic()));
    const unsigned chunks = 40;
    // One continuous tone covers all 40 chunks, so a glitch at any chunk border counts as noise in
    // the ratio below.
    const auto input = tone(c.rate, c.channels, c.chunkFrames * chunks);
    std::vector<size_t> outFrames;
    const auto output = convertChunks(converter, input, c.channels, {c.chunkFrames}, &outFrames);
    ASSERT_EQ(chunks, outFrames.size());
    // Each chunk must give the full count, the first included: the missing history at the start
    // may not shorten the output.
    for (size_t frames : outFrames)
        EXPECT_EQ(c.expectedOutFrames, frames);
    if (c.minSnr > 0.0) {
        EXPECT_GE(snrDb(output, c.rate, c.delay), c.minSnr);
    }
    // Mono input must come out as identical left and right samples.
    if (c.channels == 1) {
        for (size_t j = 0; j < output.size() / 2; ++j)
            ASSERT_EQ(output[2 * j], output[2 * j + 1]) << "frame " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ResamplerToneTest,
                         ::testing::Values(ToneCase{"Stereo22050", 22050, 2, 441, 882, true, 1.5, 60.0},
                                           ToneCase{"Mono11025", 11025, 1, 110, 440, true, 1.75, 45.0},
                                           ToneCase{"Stereo48000", 48000, 2, 480, 441, false, 0.0, 0.0},
                                           ToneCase{"Mono8000", 8000, 1, 80, 441, false, 0.0, 0.0},
                                           ToneCase{"Stereo44100", 44100, 2, 441, 441, false, 0.0, 0.0}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ResamplerTest, SameRatePassesThroughExceptTheMostNegativeSample)
{
    Converter converter;
    setUp(converter, 2, 44100);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<short> input(2 * 1000);
    for (short& s : input)
        s = static_cast<short>(sample(random));
    // The extremes are planted at both ends, so the clamp of -32768 to -32767 is exercised
    // whatever the generator draws, on the first left and the last right sample. 32767 must pass
    // unchanged.
    input[0] = -32768;
    input[1] = 32767;
    input[input.size() - 1] = -32768;
    const auto output = convertChunks(converter, input, 2, {441});
    ASSERT_EQ(input.size(), output.size());
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(input[i] == -32768 ? -32767 : input[i], output[i]) << "sample " << i;
}

TEST(ResamplerTest, CubicPathJoinsChunksSplitAnywhereWithoutASeam)
{
    for (unsigned rate : {22050u, 11025u}) {
        SCOPED_TRACE(rate);
        // At 5 kHz neighbouring samples differ widely, about 2.2 samples per period at 11025 Hz,
        // so wrong history at a join shows up clearly.
        const auto input = tone(rate, 2, 3000, 0, 5000.0);
        Converter whole;
        setUp(whole, 2, rate);
        const auto expected = convertChunks(whole, input, 2, {3000});
        std::mt19937 random(rate);
        // Sizes go down to a single frame, where the neighbours that the cubic curve needs must
        // come from earlier chunks. The seed is fixed, so a failure can be repeated.
        std::uniform_int_distribution<unsigned> size(1, 97);
        std::vector<unsigned> sizes;
        for (int i = 0; i < 200; ++i)
            sizes.push_back(size(random));
        Converter split;
        setUp(split, 2, rate);
        EXPECT_EQ(expected, convertChunks(split, input, 2, sizes));
    }
}

TEST(ResamplerTest, HalfGainHalvesTheSamplesOnBothPaths)
{
    // 22050 Hz takes the cubic path (g = 256), 44100 Hz the linear one.
    for (unsigned rate : {22050u, 11025u, 44100u}) {
        SCOPED_TRACE(rate);
        const auto input = tone(rate, 2, 1000);
        Converter full;
        setUp(full, 2, rate);
        // Each gain has a converter of its own, as history left by one run would alter the first
        // frames of the other.
        Converter half;
        setUp(half, 2, rate, 0.5f);
        const auto expected = convertChunks(full, input, 2, {441});
        const auto halved = convertChunks(half, input, 2, {441});
        ASSERT_EQ(expected.size(), halved.size());
        // Integer division rounds toward zero, and the converter must do the same for negative
        // samples: -3 becomes -1, not -2.
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(expected[i] / 2, halved[i]) << "sample " << i;
    }
}

TEST(ResamplerTest, ChunksTooShortForAFrameGiveNothing)
{
    Converter converter;
    setUp(converter, 2, 22050);
    // The buffer starts with 8 bytes in it, so finding it empty proves that the call discards old
    // contents even when 3 bytes are less than one 4-byte stereo frame.
    std::vector<uint8_t> out(8, 1);
    const uint8_t threeBytes[3] = {1, 2, 3};
    converter.convert(threeBytes, sizeof threeBytes, out);
    EXPECT_TRUE(out.empty());
}
