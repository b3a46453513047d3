// The player's resamplers against libswresample (default filter) and
// libsamplerate (SRC_SINC_FASTEST, SRC_LINEAR) on the receiver's two paths:
// 22050 -> 44100 Hz (the cubic one) and 48000 -> 44100 Hz (the linear one),
// stereo 16-bit in 10 ms chunks. Time per output frame, the ratios against
// each peer, and every resampler's SNR for a 1 kHz and a 5 kHz tone.
#include "devices/Converter.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#include <samplerate.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
// Every resampler converts to this rate, and snrDb uses it as the time base of the output, so the
// two must stay the same.
constexpr unsigned DeviceRate = 44100;

struct Path
{
    // Forms the part of the benchmark name after the slash; printTables builds the same string to
    // look up a result.
    const char* name;
    unsigned rate;
};
const Path Paths[] = {{"Cubic22050", 22050}, {"Linear48000", 48000}, {"Cubic11025", 11025}};

// The same sample goes to both channels, which lets snrDb read only the left one. The peak of
// 16384 is half of the 16-bit range and leaves headroom for filter overshoot.
std::vector<short> stereoTone(unsigned rate, size_t frames, double frequency)
{
    std::vector<short> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<short>(std::lround(16384.0 * std::sin(2.0 * Pi * frequency * i / rate)));
    return samples;
}

// One resampler fed chunk by chunk; returns the stereo output frames it made.
class Resampler
{
public:
    virtual ~Resampler() = default;
    // Replaces the contents of out rather than appending, so callers must use or copy it before
    // the next call. The state of earlier chunks carries over, so the returned count can differ
    // between chunks of equal size.
    virtual size_t process(const short* in, size_t inFrames, std::vector<short>& out) = 0;
};

class PlayerResampler : public Resampler
{
public:
    // Both ends are 16-bit stereo and differ only in rate, so the 4 bytes per frame used in
    // process hold for input and output alike.
    explicit PlayerResampler(unsigned rate)
    {
        m_converter.setDestination(2, KvrAudio::Converter::Signed16, DeviceRate);
        m_converter.setSource(2, KvrAudio::Converter::Signed16, rate);
        m_converter.updateFilter();
    }
    size_t process(const short* in, size_t inFrames, std::vector<short>& out) override
    {
        m_converter.convert(reinterpret_cast<const uint8_t*>(in), inFrames * 4, m_bytes);
        out.resize(m_bytes.size() / 2);
        std::memcpy(out.data(), m_bytes.data(), m_bytes.size());
        return m_bytes.size() / 4;
    }

private:
    KvrAudio::Converter m_converter;
    std::vector<uint8_t> m_bytes;
};

class SwrResampler : public Resampler
{
public:
    explicit SwrResampler(unsigned rate)
    {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        // Output parameters come before input ones. Because m_swr is still null, the call
        // allocates the context.
        swr_alloc_set_opts2(&m_swr, &stereo, AV_SAMPLE_FMT_S16, DeviceRate, &stereo, AV_SAMPLE_FMT_S16,
                            static_cast<int>(rate), 0, nullptr);
        swr_init(m_swr);
        m_ratio = static_cast<double>(DeviceRate) / rate;
    }
    ~SwrResampler() override { swr_free(&m_swr); }
    size_t process(const short* in, size_t inFrames, std::vector<short>& out) override
    {
        // Room for this chunk plus 64 frames for rounding and samples held back earlier: 480
        // frames at 48000 Hz give 441 + 64 = 505.
        const int capacity = static_cast<int>(inFrames * m_ratio) + 64;
        out.resize(static_cast<size_t>(capacity) * 2);
        // Interleaved samples form a single plane, so the address of this one pointer can stand
        // for the array of planes swr_convert takes.
        auto* outData = reinterpret_cast<uint8_t*>(out.data());
        const auto* inData = reinterpret_cast<const uint8_t*>(in);
        const int made = swr_convert(m_swr, &outData, capacity, &inData, static_cast<int>(inFrames));
        // A negative result is an error code and is counted as no output.
        out.resize(static_cast<size_t>(std::max(0, made)) * 2);
        return static_cast<size_t>(std::max(0, made));
    }

private:
    SwrContext* m_swr = nullptr;
    double m_ratio;
};

class SrcResampler : public Resampler
{
public:
    SrcResampler(unsigned rate, int converter)
    {
        int error = 0;
        m_src = src_new(converter, 2, &error);
        m_ratio = static_cast<double>(DeviceRate) / rate;
    }
    ~SrcResampler() override { src_delete(m_src); }
    size_t process(const short* in, size_t inFrames, std::vector<short>& out) override
    {
        const size_t capacity = static_cast<size_t>(inFrames * m_ratio) + 64;
        m_in.resize(inFrames * 2);
        m_out.resize(capacity * 2);
        // libsamplerate works on floats, so this conversion and the one back are part of its
        // measured time. The length is in samples, not frames: 480 frames are 960.
        src_short_to_float_array(in, m_in.data(), static_cast<int>(m_in.size()));
        // Zeroing leaves end_of_input at 0, so the converter treats each chunk as part of a longer
        // stream and keeps its history for the next one.
        SRC_DATA data{};
        data.data_in = m_in.data();
        data.input_frames = static_cast<long>(inFrames);
        data.data_out = m_out.data();
        data.output_frames = static_cast<long>(capacity);
        // Output rate over input rate: 44100 / 48000 = 0.91875.
        data.src_ratio = m_ratio;
        src_process(m_src, &data);
        out.resize(static_cast<size_t>(data.output_frames_gen) * 2);
        src_float_to_short_array(m_out.data(), out.data(), static_cast<int>(out.size()));
        return static_cast<size_t>(data.output_frames_gen);
    }

private:
    SRC_STATE* m_src = nullptr;
    double m_ratio;
    std::vector<float> m_in;
    std::vector<float> m_out;
};

using Factory = std::function<std::unique_ptr<Resampler>(unsigned rate)>;
// The map iterates in key order, which keeps table headings and rows aligned. The keys are also
// the first part of the benchmark names, and printTables looks for "Player" literally.
const std::map<std::string, Factory>& resamplers()
{
    static const std::map<std::string, Factory> all = {
        {"Player", [](unsigned rate) { return std::unique_ptr<Resampler>(new PlayerResampler(rate)); }},
        {"Swresample", [](unsigned rate) { return std::unique_ptr<Resampler>(new SwrResampler(rate)); }},
        {"SrcSincFastest",
         [](unsigned rate) { return std::unique_ptr<Resampler>(new SrcResampler(rate, SRC_SINC_FASTEST)); }},
        {"SrcLinear",
         [](unsigned rate) { return std::unique_ptr<Resampler>(new SrcResampler(rate, SRC_LINEAR)); }},
    };
    return all;
}

void resample(benchmark::State& state, const std::string& name, unsigned rate)
{
    const size_t chunkFrames = rate / 100; // 10 ms
    const auto input = stereoTone(rate, chunkFrames * 100, 1000.0);
    // Created once outside the timed loop, so setup is not measured and filter state runs on
    // through all iterations.
    auto resampler = resamplers().at(name)(rate);
    std::vector<short> out;
    size_t frames = 0;
    size_t at = 0;
    for (auto _ : state) {
        frames += resampler->process(&input[at * 2], chunkFrames, out);
        benchmark::DoNotOptimize(out.data());
        // The input holds exactly 100 chunks, so the position returns to 0 after the last one and
        // process never reads past the end: at 48000 Hz it runs from 0 to 47520 in steps of 480.
        at = (at + chunkFrames) % (input.size() / 2);
    }
    // Items are output frames, which is what lets nsPerFrame invert the reported rate.
    state.SetItemsProcessed(static_cast<int64_t>(frames));
}

// SNR in dB of the left channel against the best-fitting tone at the
// frequency (any phase and gain), leaving out the first and last 2048 frames.
double snrDb(const std::vector<short>& stereo, double frequency)
{
    const size_t frames = stereo.size() / 2;
    // Guards the unsigned subtraction below and leaves at least 4096 frames to fit.
    if (frames < 8192)
        return 0.0;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t j = 2048; j < frames - 2048; ++j) {
        const double s = std::sin(2.0 * Pi * frequency * j / DeviceRate);
        const double c = std::cos(2.0 * Pi * frequency * j / DeviceRate);
        const double y = stereo[2 * j];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    // Solves the two least-squares equations for y = a sin + b cos by Cramer's rule. A filter
    // delay only shifts weight between a and b: a quarter period late gives a near 0 and b
    // negative. The frequency must lie strictly between 0 and half of DeviceRate, or the sine sums
    // vanish and det is 0.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    double signal = 0, noise = 0;
    for (size_t j = 2048; j < frames - 2048; ++j) {
        const double fit = a * std::sin(2.0 * Pi * frequency * j / DeviceRate) +
                           b * std::cos(2.0 * Pi * frequency * j / DeviceRate);
        signal += fit * fit;
        noise += (stereo[2 * j] - fit) * (stereo[2 * j] - fit);
    }
    // The floor avoids division by zero on a perfect fit. A power ratio of 1000 gives 30 dB.
    return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

void printSnr()
{
    std::printf("\nSNR (dB) of one second of a half-scale tone, 10 ms chunks:\n");
    std::printf("%-16s %-12s %8s %8s\n", "resampler", "path", "1 kHz", "5 kHz");
    for (const auto& entry : resamplers()) {
        for (const Path& path : Paths) {
            double snr[2];
            int k = 0;
            // Both tones lie below 5512.5 Hz, half of the lowest input rate. Each gets a new
            // resampler, so no history leaks from one to the other.
            for (double frequency : {1000.0, 5000.0}) {
                auto resampler = entry.second(path.rate);
                const auto input = stereoTone(path.rate, path.rate, frequency);
                std::vector<short> output, out;
                const size_t chunk = path.rate / 100;
                // Only whole chunks are fed: at 11025 Hz a chunk is 110 frames, so 100 chunks use
                // 11000 and the last 25 are left out.
                for (size_t at = 0; at + chunk <= input.size() / 2; at += chunk) {
                    resampler->process(&input[at * 2], chunk, out);
                    output.insert(output.end(), out.begin(), out.end());
                }
                snr[k++] = snrDb(output, frequency);
            }
            std::printf("%-16s %-12s %8.1f %8.1f\n", entry.first.c_str(), path.name, snr[0], snr[1]);
        }
    }
}

// Nanoseconds per output frame of every case, and the player's time against each peer's.
class ResamplerReporter : public benchpeak::Reporter
{
public:
    void printTables() const
    {
        if (benchpeak::isChild())
            return;
        std::printf("\nNanoseconds per output frame:\n%-12s", "path");
        for (const auto& entry : resamplers())
            std::printf(" %14s", entry.first.c_str());
        std::printf("\n");
        for (const Path& path : Paths) {
            std::printf("%-12s", path.name);
            for (const auto& entry : resamplers())
                std::printf(" %14.2f", nsPerFrame(entry.first + "/" + path.name));
            std::printf("\n");
        }
        std::printf("\nPlayer's time per output frame against each peer's (1.0 = as fast):\n%-12s", "path");
        for (const auto& entry : resamplers())
            if (entry.first != "Player")
                std::printf(" %14s", entry.first.c_str());
        std::printf("\n");
        for (const Path& path : Paths) {
            std::printf("%-12s", path.name);
            const double player = nsPerFrame(std::string("Player/") + path.name);
            for (const auto& entry : resamplers())
                if (entry.first != "Player") {
                    const double peer = nsPerFrame(entry.first + "/" + path.name);
                    // Below 1 the player is faster: 10 ns against 20 ns prints 0.500. A case that
                    // was not run, for instance filtered out, shows as 0.
                    std::printf(" %14.3f", peer > 0 ? player / peer : 0.0);
                }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

protected:
    void caseMeasured(const std::string& name, double itemsPerSecond, bool) override
    {
        m_rates[name] = itemsPerSecond;
    }

private:
    double nsPerFrame(const std::string& name) const
    {
        const auto found = m_rates.find(name);
        // 50 million frames per second become 20 ns; a missing or zero rate gives 0 instead of a
        // division by zero.
        return found == m_rates.end() || found->second <= 0 ? 0.0 : 1e9 / found->second;
    }
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv)
{
    for (const auto& entry : resamplers())
        for (const Path& path : Paths) {
            const std::string name = entry.first;
            const unsigned rate = path.rate;
            benchmark::RegisterBenchmark(
                (name + "/" + path.name).c_str(),
                [name, rate](benchmark::State& state) { resample(state, name, rate); });
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ResamplerReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, which fills the reporter's rates through caseMeasured.
    reporter.printTables();
    if (!benchpeak::isChild())
        printSnr();
    return 0;
}
