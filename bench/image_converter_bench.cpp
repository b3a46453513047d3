// The image converter's pixel work. First the main road, planar 4:2:0 to
// BGRA, against libyuv's I420ToARGB on the same planes at 1080p and 4K (the
// ratio printed is libyuv's time over ours; the target is at least 0.9).
// Then the other routes and the resizes in megapixels per second, beside
// libswscale doing the same job.
#include "codecs/ImageConversion.h"
#include "codecs/Media_Image_Raw.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

namespace {

// Deleter that hands the image back through Muvra::endMediaUsage instead of delete, so an Image
// gives up its usage at the end of its scope, on an early return as well.
struct Release
{
    void operator()(Media_Image_Raw* image) const { Muvra::endMediaUsage(image); }
};
using Image = std::unique_ptr<Media_Image_Raw, Release>;

// Allocation and fill happen here, before a timed loop starts. Destinations are filled too, so
// their memory has already been written once when the first timed conversion runs. The fixed seed
// gives the same bytes in every run, which keeps results comparable.
Image make(uint32_t width, uint32_t height, const char* meaning, uint32_t layout = MIR::PIXEL,
           uint32_t type = MIR::UINT8)
{
    Image image(Media_Image_Raw::create(width, height, MIR::Format(meaning, type, layout, MIR::ALIGN8, MIR::PROGRE)));
    std::mt19937 random(7);
    uint8_t* p = image->getPixels();
    // The remainder is 0 to 219, so each byte lies between 16 and 235. The fill goes over the
    // whole buffer byte by byte, whatever the format, and so covers row padding and all planes.
    for (uint32_t i = 0; i < image->getBufferSize(0); ++i)
        p[i] = uint8_t(random() % 220 + 16);
    return image;
}

// Call it after the timed loop, when iterations() holds the final count. kIsRate makes the library
// divide by the measured time: 100 iterations of 1920x1080 give 207.36 megapixels, and over 0.5 s
// that is reported as 414.72 MP/s.
void reportPixels(benchmark::State& state, double pixels)
{
    state.counters["MP/s"] = benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Our route on records: convert() picks it as the converter does.
void Route(benchmark::State& state, const char* from, uint32_t fromLayout, const char* to, uint32_t toLayout)
{
    uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    // Both images have the same size, so the route converts the format only and does not scale.
    Image in = make(w, h, from, fromLayout);
    Image out = make(w, h, to, toLayout);
    for (auto _ : state) {
        ImageConversion::convert(in.get(), out.get());
        // Makes the compiler assume that the written pixels are read, so the stores of an
        // iteration cannot be dropped as dead.
        benchmark::ClobberMemory();
    }
    reportPixels(state, double(w) * h);
}

// libswscale converting the same pair (packed formats in its names).
void Swscale(benchmark::State& state, AVPixelFormat from, AVPixelFormat to)
{
    int w = int(state.range(0)), h = int(state.range(1));
    // Supplies the source planes only when the source is YUV420P; packed sources read from the
    // source vector instead.
    Image in = make(uint32_t(w), uint32_t(h), "YUV420", MIR::PLANAR);
    // Four bytes per pixel is the largest need among the formats used here (BGRA), so the same
    // size also holds RGB24 at 3, UYVY at 2 and 4:2:0 at 1.5.
    std::vector<uint8_t> source(size_t(w) * h * 4), destination(size_t(w) * h * 4);
    // Equal sizes on both sides leave only the format change to do. The context is built once
    // outside the loop, so its setup is not part of the time.
    SwsContext* context = sws_getContext(w, h, from, w, h, to, SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t* sourcePlanes[4];
    int sourceSteps[4];
    MIR::Planes planes = in->getPlanes();
    if (from == AV_PIX_FMT_YUV420P) {
        for (int p = 0; p < 3; ++p) {
            // Offsets and strides come from the image record, because its rows may be padded and a
            // plane then does not start at a plain multiple of width and height.
            sourcePlanes[p] = in->getPixels() + planes.plane[p].offset;
            sourceSteps[p] = int(planes.plane[p].stride);
        }
        sourcePlanes[3] = nullptr;
        sourceSteps[3] = 0;
    } else {
        sourcePlanes[0] = source.data();
        // Any packed source other than RGB24 is taken to have 2 bytes per pixel, which fits UYVY.
        // A row of 1920 pixels is 5760 bytes as RGB24 and 3840 as UYVY. A source format of another
        // size needs its own case here.
        sourceSteps[0] = w * (from == AV_PIX_FMT_RGB24 ? 3 : 2);
        sourcePlanes[1] = sourcePlanes[2] = sourcePlanes[3] = nullptr;
        sourceSteps[1] = sourceSteps[2] = sourceSteps[3] = 0;
    }
    uint8_t* destinationPlanes[4] = {destination.data(), nullptr, nullptr, nullptr};
    // The preset suits a packed target of 4 bytes per pixel; the branches below replace the steps
    // for the other two targets.
    int destinationSteps[4] = {w * 4, 0, 0, 0};
    if (to == AV_PIX_FMT_YUV420P) {
        // The three planes lie back to back without padding. At 1920x1080 the second starts at
        // byte 2,073,600 and the third at 2,592,000. The halved width and quartered area are exact
        // only for even sizes.
        destinationPlanes[1] = destination.data() + size_t(w) * h;
        destinationPlanes[2] = destinationPlanes[1] + size_t(w) * h / 4;
        destinationSteps[0] = w;
        destinationSteps[1] = destinationSteps[2] = w / 2;
    } else if (to == AV_PIX_FMT_RGB24) {
        destinationSteps[0] = w * 3;
    }
    for (auto _ : state) {
        sws_scale(context, sourcePlanes, sourceSteps, 0, h, destinationPlanes, destinationSteps);
        benchmark::ClobberMemory();
    }
    sws_freeContext(context);
    reportPixels(state, double(w) * h);
}

// The sizes are fixed and state.range() is not read, so the registrations carry no Args. The
// setting goes straight to resizeMIR; the registered names pair 0 with nearest, 1 with linear, 2
// with cubic and 3 with area.
void Resize(benchmark::State& state, const char* meaning, uint32_t layout, int setting)
{
    Image in = make(1920, 1080, meaning, layout);
    Image out = make(1280, 720, meaning, layout);
    for (auto _ : state) {
        ImageConversion::resizeMIR(in.get(), out.get(), int(setting));
        benchmark::ClobberMemory();
    }
    // The rate counts output pixels, 921,600 per iteration, just as SwscaleResize does. Counting
    // input pixels in one of them would make the two figures incomparable.
    reportPixels(state, 1280.0 * 720.0);
}

void SwscaleResize(benchmark::State& state, AVPixelFormat format, int flags)
{
    // Bytes per pixel in the first plane. For YUV420P that is the luma plane, hence 1.
    int bytes = format == AV_PIX_FMT_RGB24 ? 3 : format == AV_PIX_FMT_RGBA ? 4 : 1;
    std::vector<uint8_t> source(1920 * 1080 * 4, 100), destination(1280 * 720 * 4);
    SwsContext* context = sws_getContext(1920, 1080, format, 1280, 720, format, flags, nullptr, nullptr, nullptr);
    // For YUV420P the chroma planes follow the luma directly: 1920 * 1080 = 2,073,600, and five
    // quarters of that is 2,592,000. A packed format has its whole picture in the first entry.
    const uint8_t* sourcePlanes[4] = {source.data(), source.data() + 1920 * 1080, source.data() + 1920 * 1080 * 5 / 4,
                                      nullptr};
    int sourceSteps[4] = {1920 * bytes, 960, 960, 0};
    uint8_t* destinationPlanes[4] = {destination.data(), destination.data() + 1280 * 720,
                                     destination.data() + 1280 * 720 * 5 / 4, nullptr};
    int destinationSteps[4] = {1280 * bytes, 640, 640, 0};
    for (auto _ : state) {
        sws_scale(context, sourcePlanes, sourceSteps, 0, 1080, destinationPlanes, destinationSteps);
        benchmark::ClobberMemory();
    }
    sws_freeContext(context);
    reportPixels(state, 1280.0 * 720.0);
}

// Best times of two calls over runs that alternate between them, so both
// meet the same load; in milliseconds.
std::pair<double, double> bestMilliseconds(const std::function<void()>& first, const std::function<void()>& second)
{
    // Start values far above any expected time, so the first run of each call replaces them.
    double best[2] = {1e9, 1e9};
    for (int i = 0; i < 200; ++i) {
        for (int k = 0; k < 2; ++k) {
            auto start = std::chrono::steady_clock::now();
            (k == 0 ? first : second)();
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // Other load on the machine can only lengthen a run, so the minimum comes closest to
            // the cost of the work itself.
            best[k] = std::min(best[k], ms);
        }
    }
    return {best[0], best[1]};
}

// Times both converters by hand rather than as registered benchmarks, because those would run one
// after the other and could meet different load.
void compareMainRoad()
{
    for (auto size : {std::pair<uint32_t, uint32_t>{1920, 1080}, {3840, 2160}}) {
        Image in = make(size.first, size.second, "YUV420", MIR::PLANAR);
        Image out = make(size.first, size.second, "BGRA");
        MIR::Planes planes = in->getPlanes();
        uint8_t* base = in->getPixels();
        int w = int(size.first), h = int(size.second);
        // Both calls read the same planes and write the same output image. The lambdas capture by
        // reference, which holds because bestMilliseconds finishes with them before these locals
        // go away.
        auto [ours, theirs] = bestMilliseconds([&] { ImageConversion::YUV420_BGRA(in.get(), out.get()); }, [&] {
            // libyuv names ARGB by the 32-bit word; on a little-endian machine its bytes lie in
            // memory as B, G, R, A, the same order as our BGRA.
            libyuv::I420ToARGB(base + planes.plane[0].offset, int(planes.plane[0].stride),
                               base + planes.plane[1].offset, int(planes.plane[1].stride),
                               base + planes.plane[2].offset, int(planes.plane[2].stride), out->getPixels(),
                               int(out->getRowStride()), w, h);
        });
        // Above 1 means that our route is faster. With 0.50 ms for ours and 0.45 ms for libyuv the
        // ratio is 0.90 and just meets the target. The figure is only printed and does not change
        // the exit code.
        std::printf("YUV420_BGRA %dx%d: %.3f ms, libyuv I420ToARGB %.3f ms, speed ratio %.2fx (target >= 0.9x)\n",
                    w, h, ours, theirs, theirs / ours);
    }
    std::fflush(stdout);
}

} // namespace

// The captured values follow state as the function's parameters, and Args supplies the width and
// height that it reads through state.range().
BENCHMARK_CAPTURE(Route, YUV420_BGRA, "YUV420", MIR::PLANAR, "BGRA", MIR::PIXEL)->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK_CAPTURE(Swscale, yuv420p_bgra, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA)->Args({1920, 1080});
BENCHMARK_CAPTURE(Route, YUV420_RGB, "YUV420", MIR::PLANAR, "RGB", MIR::PIXEL)->Args({1920, 1080});
BENCHMARK_CAPTURE(Swscale, yuv420p_rgb24, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB24)->Args({1920, 1080});
BENCHMARK_CAPTURE(Route, RGB_YUV420, "RGB", MIR::PIXEL, "YUV420", MIR::PLANAR)->Args({1920, 1080});
BENCHMARK_CAPTURE(Swscale, rgb24_yuv420p, AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV420P)->Args({1920, 1080});
BENCHMARK_CAPTURE(Route, UYVY_BGRA, "UYVY", MIR::PIXEL, "BGRA", MIR::PIXEL)->Args({1920, 1080});
BENCHMARK_CAPTURE(Swscale, uyvy422_bgra, AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGRA)->Args({1920, 1080});
BENCHMARK_CAPTURE(Route, UYVY_YUV420, "UYVY", MIR::PIXEL, "YUV420", MIR::PLANAR)->Args({1920, 1080});
BENCHMARK_CAPTURE(Route, RGB_BGRA, "RGB", MIR::PIXEL, "BGRA", MIR::PIXEL)->Args({1920, 1080});
BENCHMARK_CAPTURE(Route, RGB_MONO, "RGB", MIR::PIXEL, "MONO", MIR::PIXEL)->Args({1920, 1080});
BENCHMARK_CAPTURE(Route, RGGB_RGB, "RGGB", MIR::PIXEL, "RGB", MIR::PIXEL)->Args({1920, 1080});
BENCHMARK_CAPTURE(Resize, yuv420_linear, "YUV420", MIR::PLANAR, 1);
BENCHMARK_CAPTURE(SwscaleResize, yuv420p_bilinear, AV_PIX_FMT_YUV420P, SWS_BILINEAR);
BENCHMARK_CAPTURE(Resize, bgra_nearest, "BGRA", MIR::PIXEL, 0);
BENCHMARK_CAPTURE(Resize, bgra_linear, "BGRA", MIR::PIXEL, 1);
BENCHMARK_CAPTURE(Resize, bgra_cubic, "BGRA", MIR::PIXEL, 2);
BENCHMARK_CAPTURE(Resize, bgra_area, "BGRA", MIR::PIXEL, 3);
// The counterpart of bgra_linear: RGBA also has four bytes per pixel, so the amount of data is the
// same.
BENCHMARK_CAPTURE(SwscaleResize, rgba_bilinear, AV_PIX_FMT_RGBA, SWS_BILINEAR);
BENCHMARK_CAPTURE(Resize, rgb_linear, "RGB", MIR::PIXEL, 1);
BENCHMARK_CAPTURE(SwscaleResize, rgb24_bilinear, AV_PIX_FMT_RGB24, SWS_BILINEAR);

int main(int argc, char** argv)
{
    // Runs before the command line is parsed, so a benchmark filter does not skip it.
    compareMainRoad();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
