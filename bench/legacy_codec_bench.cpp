// The legacy image codecs' cores on 1920 x 1080 pictures of screen-like
// content (text-like strokes on flat areas, a gradient) and of photo-like
// content, one thread. NC decodes with its SSE2 back end and its portable
// one, Fenra with its portable core (at quality 75, through row pointers);
// libjpeg-turbo decodes the same picture, coded as baseline 4:4:4 JPEG at
// quality 75, into BGRX. Items are pixels. Targets: SSE2 >= 1.5x the
// portable back end on photo content; NC (SSE2) and Fenra >= 0.8x
// libjpeg-turbo on photo content and >= 1.0x on screen content. On a shared machine pin it
// to one core (taskset -c N) and take medians (--benchmark_repetitions=5).
#include "codecs/legacy/NcBaseDecoderPortable.h"
#include "codecs/legacy/NcBaseDecoderSse2.h"
#include "codecs/legacy/FenraCore.h"
#include "codecs/legacy/NcSubStreams.h"
#include "codecs/legacy/encoders/FenraEncoder.h"
#include "codecs/legacy/encoders/NcEncoder.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kBenchWidth = 1920;
constexpr int kBenchHeight = 1080;

enum class BenchContent { Screen, Photo };

std::vector<uint32_t> benchPicture(BenchContent content)
{
    std::mt19937 random(1080);
    std::vector<uint32_t> pixels(std::size_t(kBenchWidth) * kBenchHeight);
    for (int y = 0; y < kBenchHeight; ++y)
        for (int x = 0; x < kBenchWidth; ++x) {
            uint32_t& p = pixels[std::size_t(y) * kBenchWidth + std::size_t(x)];
            if (content == BenchContent::Photo) {
                auto channel = [&](double fx, double fy, double phase) {
                    const double v = 128 + 60 * std::sin(x * fx + y * fy + phase) +
                                     40 * std::sin(x * fy * 0.3 - y * fx * 0.2) + int(random() % 13) - 6;
                    return uint32_t(std::max(0.0, std::min(255.0, v)));
                };
                p = channel(0.011, 0.005, 0) << 16 | channel(0.007, 0.009, 1) << 8 | channel(0.003, 0.013, 2);
            } else if (y < 40) {
                p = uint32_t(x * 255 / kBenchWidth) * 0x010101u; // a title bar gradient
            } else {
                p = (x / 640 + y / 360) % 2 ? 0xFFFFFFu : 0xE8ECF0u; // windows
            }
        }
    if (content == BenchContent::Screen) {
        // Lines of text-like strokes.
        for (int line = 60; line + 12 < kBenchHeight; line += 18)
            for (int x = 20; x + 8 < kBenchWidth; x += 7) {
                if (random() % 6 == 0)
                    continue;
                const uint32_t ink = random() % 9 == 0 ? 0x2050C0u : 0x101010u;
                for (int stroke = 0; stroke < 6; ++stroke)
                    pixels[std::size_t(line + int(random() % 11)) * kBenchWidth +
                           std::size_t(x + int(random() % 5))] = ink;
            }
    }
    return pixels;
}

// The NC payload of a picture at quality 65 (palette blocks where they fit).
const NcSubStreams& benchNcStreams(BenchContent content)
{
    static std::map<BenchContent, std::unique_ptr<NcSubStreams>> cache;
    std::unique_ptr<NcSubStreams>& streams = cache[content];
    if (!streams) {
        const std::vector<uint32_t> pixels = benchPicture(content);
        NcEncoder encoder(65);
        const std::vector<uint8_t> payload =
            encoder.encode(pixels.data(), kBenchWidth, kBenchHeight, kBenchWidth);
        streams = std::make_unique<NcSubStreams>();
        if (!streams->parse(payload.data(), payload.size()))
            std::abort();
    }
    return *streams;
}

// The Fenra payload of a picture at quality 75 (palette areas where they
// fit, DCT cells elsewhere).
const std::vector<uint8_t>& benchFenraPayload(BenchContent content)
{
    static std::map<BenchContent, std::vector<uint8_t>> cache;
    std::vector<uint8_t>& payload = cache[content];
    if (payload.empty()) {
        const std::vector<uint32_t> pixels = benchPicture(content);
        FenraEncoder encoder(75);
        payload = encoder.encode(pixels.data(), kBenchWidth, kBenchHeight, kBenchWidth);
    }
    return payload;
}

// The same picture as baseline 4:4:4 JPEG at quality 75.
const std::vector<uint8_t>& benchJpeg(BenchContent content)
{
    static std::map<BenchContent, std::vector<uint8_t>> cache;
    std::vector<uint8_t>& jpeg = cache[content];
    if (jpeg.empty()) {
        std::vector<uint32_t> pixels = benchPicture(content);
        jpeg_compress_struct cinfo;
        jpeg_error_mgr error;
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_compress(&cinfo);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = kBenchWidth;
        cinfo.image_height = kBenchHeight;
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 75, TRUE);
        for (int c = 0; c < cinfo.num_components; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row =
                reinterpret_cast<JSAMPROW>(pixels.data() + std::size_t(cinfo.next_scanline) * kBenchWidth);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        jpeg.assign(buffer, buffer + size);
        std::free(buffer);
    }
    return jpeg;
}

template <class Decoder> void benchNc(benchmark::State& state, BenchContent content)
{
    const NcSubStreams& streams = benchNcStreams(content);
    auto decoder = std::make_unique<Decoder>();
    std::vector<uint32_t> frame(std::size_t(kBenchWidth) * kBenchHeight);
    for (auto _ : state) {
        if (decoder->decode(frame.data(), kBenchWidth, kBenchWidth, kBenchHeight, streams) != 1) {
            state.SkipWithError("NC picture refused");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight);
}

void benchFenra(benchmark::State& state, BenchContent content)
{
    const std::vector<uint8_t>& payload = benchFenraPayload(content);
    std::vector<uint32_t> frame(std::size_t(kBenchWidth) * kBenchHeight);
    std::vector<uint32_t*> rows(kBenchHeight);
    for (int y = 0; y < kBenchHeight; ++y)
        rows[std::size_t(y)] = frame.data() + std::size_t(y) * kBenchWidth;
    FenraCore core;
    core.setQuality(70);
    for (auto _ : state) {
        if (core.decode(kBenchWidth, kBenchHeight, payload.data(), payload.size(), rows.data()) !=
            FenraCore::Ready) {
            state.SkipWithError("Fenra picture refused");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight);
}

void benchLibjpegTurbo(benchmark::State& state, BenchContent content)
{
    const std::vector<uint8_t>& jpeg = benchJpeg(content);
    std::vector<uint32_t> frame(std::size_t(kBenchWidth) * kBenchHeight);
    std::vector<JSAMPROW> rows(kBenchHeight);
    for (int y = 0; y < kBenchHeight; ++y)
        rows[std::size_t(y)] = reinterpret_cast<JSAMPROW>(frame.data() + std::size_t(y) * kBenchWidth);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr error;
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, rows.data() + cinfo.output_scanline,
                                cinfo.output_height - cinfo.output_scanline);
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight);
}

// Prints NC's SSE2 back end against its portable one and against
// libjpeg-turbo for each content.
class LegacyCodecReporter : public benchpeak::Reporter
{
public:
    void printRatios() const
    {
        if (benchpeak::isChild())
            return;
        std::printf("\nPixels per second, ratio (higher is faster):\n");
        for (const char* content : {"photo", "screen"}) {
            print("NcSse2", "NcPortable", content);
            print("NcSse2", "LibjpegTurbo", content);
            print("NcPortable", "LibjpegTurbo", content);
            print("Fenra", "LibjpegTurbo", content);
        }
        std::fflush(stdout);
    }

protected:
    void caseMeasured(const std::string& name, double itemsPerSecond, bool) override
    {
        m_rates[name] = itemsPerSecond;
    }

private:
    void print(const std::string& candidate, const std::string& reference, const std::string& content) const
    {
        const auto c = m_rates.find(candidate + "/" + content);
        const auto r = m_rates.find(reference + "/" + content);
        if (c == m_rates.end() || r == m_rates.end() || r->second <= 0)
            return;
        std::printf("%-12s / %-12s %-8s %8.2f\n", candidate.c_str(), reference.c_str(), content.c_str(),
                    c->second / r->second);
    }

    std::map<std::string, double> m_rates;
};

#if defined(QX_NC_HAVE_SSE2)
void NcSse2(benchmark::State& state, BenchContent content)
{
    benchNc<NcBaseDecoderSse2>(state, content);
}
BENCHMARK_CAPTURE(NcSse2, photo, BenchContent::Photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NcSse2, screen, BenchContent::Screen)->Unit(benchmark::kMillisecond);
#endif

void NcPortable(benchmark::State& state, BenchContent content)
{
    benchNc<NcBaseDecoderPortable>(state, content);
}
BENCHMARK_CAPTURE(NcPortable, photo, BenchContent::Photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NcPortable, screen, BenchContent::Screen)->Unit(benchmark::kMillisecond);

void Fenra(benchmark::State& state, BenchContent content)
{
    benchFenra(state, content);
}
BENCHMARK_CAPTURE(Fenra, photo, BenchContent::Photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fenra, screen, BenchContent::Screen)->Unit(benchmark::kMillisecond);

void LibjpegTurbo(benchmark::State& state, BenchContent content)
{
    benchLibjpegTurbo(state, content);
}
BENCHMARK_CAPTURE(LibjpegTurbo, photo, BenchContent::Photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibjpegTurbo, screen, BenchContent::Screen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    LegacyCodecReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::printf(
        "Targets: NcSse2 / NcPortable >= 1.5 on photo; NcSse2 / LibjpegTurbo and Fenra / LibjpegTurbo >= 0.8 "
        "on photo, >= 1.0 on screen.\n");
    benchmark::Shutdown();
    return 0;
}
