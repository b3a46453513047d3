// The legacy image codecs' cores on 1920 x 1080 pictures of screen-like
// content (text-like strokes on flat areas, a gradient) and of photo-like
// content, one thread. NC decodes its quality 65 picture with its SSE2 back
// end and its portable one, Fenra its quality 75 picture with its portable
// core (through row pointers); libjpeg-turbo decodes the same picture coded
// as baseline 4:4:4 JPEG into BGRX. The pictures are compared at equal
// quality: each decoded picture's PSNR against the source (the three colour
// channels) is measured, and the JPEG quality whose PSNR lies nearest the
// codec's is found by bisection, one JPEG row for NC's PSNR and one for
// Fenra's. Where no JPEG quality reaches the codec's PSNR (palette blocks are
// lossless), the row is JPEG at quality 100 and its ratio is printed as a
// format comparison. Every NC, Fenra and JPEG row checks its picture against
// references it did not make itself: every 8 x 8 block of at most 8 colours
// in the source (NC and Fenra code it as a palette, losslessly) must equal
// the source, the other blocks' mean error in each colour channel (JPEG's:
// the whole picture's) must stay within half a level (a lossy decode rounds,
// it does not shift colours),
// and the whole picture must reach 25 dB against the source; NC's and
// Fenra's pictures must reach the PSNR stated for each (benchReachedPsnr)
// within 0.05 dB. NC's SSE2 back end and its portable one must also give the
// same picture, each checked against the other's. A case checks its first
// picture and, after the timed loop, the last one its decoder decoded. Items
// are pixels. The codecs' ratios to each other and to libjpeg-turbo come
// from pair cases (Pair...) that time both decoders in turn in one run by
// the wall clock: the median of the rounds' ratios with the lowest and
// highest; the single cases give each decoder's own rate. Targets:
// SSE2 >= 1.5x the portable back end on photo content; NC (SSE2) and Fenra
// >= 0.8x libjpeg-turbo at the same PSNR on photo content and >= 1.0x on
// screen content.
// JPEG-LS decodes the codec's own streams of the same pictures (lossless and
// NEAR 2; line and sample interleaved; 3 components B, G, R and 4 with the
// fourth byte) against CharLS decoding the same streams (target >= 1.0x), and
// encodes them against CharLS encoding the same samples (reported). The
// single decode cases check every decode's samples against the source (exact
// when lossless, within NEAR otherwise), and the encode cases decode every
// stream they encoded with CharLS and check it the same way, both outside
// the timed region. The
// JlsDecodePair cases decode each stream with both decoders in turn, one
// decode each per iteration into a buffer of each, check both decoders'
// last pictures, and report CharLS's time over the codec's: a
// machine whose speed drifts from second to second slows both alike there,
// so on a shared machine those ratios are the ones to read. RAW
// copies a full-frame payload into the frame buffer through the RAW decoder
// against one memcpy of the same bytes (target >= 0.8x), both set up and
// warmed alike so that neither depends on what ran before it, each checking
// its first and last picture whole. On a shared machine
// pin it to one core (taskset -c N) and take medians
// (--benchmark_repetitions=5).
#include "codecs/RawDecoder.h"
#include "codecs/legacy/FenraCore.h"
#include "codecs/legacy/JlsMemorySource.h"
#include "codecs/legacy/JpegLs.h"
#include "codecs/legacy/NcBaseDecoderPortable.h"
#include "codecs/legacy/NcBaseDecoderSse2.h"
#include "codecs/legacy/NcSubStreams.h"
#include "codecs/legacy/encoders/FenraEncoder.h"
#include "codecs/legacy/encoders/NcEncoder.h"

#include "PeakMemory.h"
#include "Percentile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <charls/charls.h>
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

// The source picture, made once.
const std::vector<uint32_t>& benchSource(BenchContent content)
{
    static std::map<BenchContent, std::vector<uint32_t>> cache;
    std::vector<uint32_t>& pixels = cache[content];
    if (pixels.empty())
        pixels = benchPicture(content);
    return pixels;
}

// The same picture as baseline 4:4:4 JPEG at a quality (1 ... 100).
const std::vector<uint8_t>& benchJpeg(BenchContent content, int quality)
{
    static std::map<std::pair<BenchContent, int>, std::vector<uint8_t>> cache;
    std::vector<uint8_t>& jpeg = cache[{content, quality}];
    if (jpeg.empty()) {
        std::vector<uint32_t> pixels = benchSource(content);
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
        jpeg_set_quality(&cinfo, quality, TRUE);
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

// Row pointers into a frame of the bench's size.
template <class Row> std::vector<Row> benchRows(std::vector<uint32_t>& frame)
{
    std::vector<Row> rows(kBenchHeight);
    for (int y = 0; y < kBenchHeight; ++y)
        rows[std::size_t(y)] = reinterpret_cast<Row>(frame.data() + std::size_t(y) * kBenchWidth);
    return rows;
}

// Decodes a JPEG picture into BGRX rows.
void benchJpegDecode(const std::vector<uint8_t>& jpeg, const std::vector<JSAMPROW>& rows)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height)
        jpeg_read_scanlines(&cinfo, const_cast<JSAMPROW*>(rows.data()) + cinfo.output_scanline,
                            cinfo.output_height - cinfo.output_scanline);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// The PSNR in dB of a decoded picture against the source over the three
// colour channels (the fourth byte left out); infinity when they are equal.
double benchPsnr(const std::vector<uint32_t>& decoded, BenchContent content)
{
    const std::vector<uint32_t>& source = benchSource(content);
    double squares = 0;
    for (std::size_t i = 0; i < source.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const int d = int((decoded[i] >> shift) & 0xFF) - int((source[i] >> shift) & 0xFF);
            squares += double(d * d);
        }
    if (squares == 0)
        return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 * 3.0 * double(source.size()) / squares);
}

// Below this a decoded picture is taken as broken rather than coarse.
constexpr double kLowestPsnr = 25;

// An NC back end's picture, decoded once (empty when refused).
template <class Decoder> const std::vector<uint32_t>& benchNcDecodedBy(BenchContent content)
{
    static std::map<BenchContent, std::vector<uint32_t>> cache;
    std::vector<uint32_t>& frame = cache[content];
    if (frame.empty()) {
        frame.resize(std::size_t(kBenchWidth) * kBenchHeight);
        Decoder decoder;
        if (decoder.decode(frame.data(), kBenchWidth, kBenchWidth, kBenchHeight, benchNcStreams(content)) != 1)
            frame.clear();
    }
    return frame;
}

// The portable back end's NC picture: the one whose PSNR the JPEG rows are
// set against.
const std::vector<uint32_t>& benchNcDecoded(BenchContent content)
{
    return benchNcDecodedBy<NcBaseDecoderPortable>(content);
}

// Fenra's picture, decoded once (empty when refused).
const std::vector<uint32_t>& benchFenraDecoded(BenchContent content)
{
    static std::map<BenchContent, std::vector<uint32_t>> cache;
    std::vector<uint32_t>& frame = cache[content];
    if (frame.empty()) {
        frame.resize(std::size_t(kBenchWidth) * kBenchHeight);
        const std::vector<uint32_t*> rows = benchRows<uint32_t*>(frame);
        const std::vector<uint8_t>& payload = benchFenraPayload(content);
        FenraCore core;
        if (core.decode(kBenchWidth, kBenchHeight, payload.data(), payload.size(), rows.data()) !=
            FenraCore::Ready)
            frame.clear();
    }
    return frame;
}

// How a decoded picture compares with the source, block by block: the 8 x 8
// blocks of at most 8 colours in the source (palette blocks: lossless in NC
// and Fenra) and the mean error of each colour channel over the others (over
// every block when none is lossless).
struct SourceComparison
{
    int paletteBlocks = 0;
    int paletteBlocksDiffering = 0;
    double lossyPixels = 0;
    double meanError[3] = {0, 0, 0}; // blue, green, red: decoded less source
};

SourceComparison benchCompareWithSource(const std::vector<uint32_t>& decoded, BenchContent content, bool lossless)
{
    const std::vector<uint32_t>& source = benchSource(content);
    SourceComparison result;
    double sums[3] = {0, 0, 0};
    for (int by = 0; by < kBenchHeight; by += 8)
        for (int bx = 0; bx < kBenchWidth; bx += 8) {
            uint32_t colours[9];
            int count = 0;
            bool same = true;
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x) {
                    const std::size_t i = std::size_t(y) * kBenchWidth + std::size_t(x);
                    const uint32_t colour = source[i] & 0xFFFFFFu;
                    same = same && (decoded[i] & 0xFFFFFFu) == colour;
                    if (count <= 8 && std::find(colours, colours + count, colour) == colours + count)
                        colours[count++] = colour;
                }
            if (count <= 8) {
                ++result.paletteBlocks;
                result.paletteBlocksDiffering += same ? 0 : 1;
                if (lossless)
                    continue;
            }
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x) {
                    const std::size_t i = std::size_t(y) * kBenchWidth + std::size_t(x);
                    for (int c = 0; c < 3; ++c)
                        sums[c] += double(int((decoded[i] >> (8 * c)) & 0xFF) - int((source[i] >> (8 * c)) & 0xFF));
                }
            result.lossyPixels += 64;
        }
    for (int c = 0; c < 3; ++c)
        result.meanError[c] = result.lossyPixels > 0 ? sums[c] / result.lossyPixels : 0;
    return result;
}

// A lossy decode's mean error in a colour channel above this is a shift of
// the colours, not rounding.
constexpr double kMostMeanError = 0.5;

// "" when the picture passes the checks against the source (when lossless
// is true its palette blocks exact and the other blocks' mean error, else
// every block's mean error; its PSNR above the floor); else what failed.
// Sets psnr.
std::string benchSourceCheck(const std::vector<uint32_t>& frame, BenchContent content, bool lossless, double& psnr)
{
    const SourceComparison comparison = benchCompareWithSource(frame, content, lossless);
    if (lossless && comparison.paletteBlocksDiffering > 0)
        return std::to_string(comparison.paletteBlocksDiffering) + " of " +
               std::to_string(comparison.paletteBlocks) +
               " blocks of at most 8 colours (lossless palette blocks) differ from the source";
    static const char* const kChannels[3] = {"blue", "green", "red"};
    for (int c = 0; c < 3; ++c)
        if (std::abs(comparison.meanError[c]) > kMostMeanError) {
            char text[160];
            std::snprintf(text, sizeof text, "the %s mean %s error against the source is %+.2f levels (at most %.1f)",
                          lossless ? "lossy blocks'" : "picture's", kChannels[c], comparison.meanError[c],
                          kMostMeanError);
            return text;
        }
    psnr = benchPsnr(frame, content);
    if (psnr < kLowestPsnr)
        return "the decoded picture is at " + std::to_string(psnr) + " dB against the source";
    return std::string();
}

enum class BenchCodec { Nc, Fenra };

// The PSNR each codec's picture of each content reaches against the source,
// as the test encoders code it (NC at quality 65, Fenra at 75) and a right
// decoder decodes it; infinity when it is lossless. Every decoded picture
// must reach its figure within kPsnrMargin: the floor alone would let a
// fault pass that both NC back ends share (a dequantisation offset costs
// 0.3 dB) or one that only coarsens the picture.
constexpr double kLossless = std::numeric_limits<double>::infinity();
double benchReachedPsnr(BenchCodec codec, BenchContent content)
{
    if (codec == BenchCodec::Nc)
        return content == BenchContent::Photo ? 36.275 : kLossless;
    return content == BenchContent::Photo ? 36.496 : kLossless;
}
constexpr double kPsnrMargin = 0.05;

// "" when a codec's decoded picture reaches the PSNR stated for it, within
// the margin; else by how much it does not.
std::string benchReachedCheck(double psnr, BenchCodec codec, BenchContent content)
{
    const double reached = benchReachedPsnr(codec, content);
    const bool held = std::isinf(reached) ? std::isinf(psnr) : std::abs(psnr - reached) <= kPsnrMargin;
    if (held)
        return std::string();
    auto dB = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f dB", value);
        return std::isinf(value) ? std::string("lossless") : std::string(text);
    };
    return "the decoded picture is at " + dB(psnr) + " against the source, not the " + dB(reached) +
           " this picture reaches (within " + dB(kPsnrMargin) + ")";
}

// The PSNR of the codec's decoded picture; 0 when it was refused.
double benchCodecPsnr(BenchCodec codec, BenchContent content)
{
    const std::vector<uint32_t>& decoded =
        codec == BenchCodec::Nc ? benchNcDecoded(content) : benchFenraDecoded(content);
    return decoded.empty() ? 0 : benchPsnr(decoded, content);
}

// The PSNR of the JPEG picture at a quality, decoded by libjpeg-turbo.
double benchJpegPsnr(BenchContent content, int quality)
{
    static std::map<std::pair<BenchContent, int>, double> cache;
    const auto known = cache.find({content, quality});
    if (known != cache.end())
        return known->second;
    std::vector<uint32_t> frame(std::size_t(kBenchWidth) * kBenchHeight);
    benchJpegDecode(benchJpeg(content, quality), benchRows<JSAMPROW>(frame));
    return cache[{content, quality}] = benchPsnr(frame, content);
}

// The JPEG quality set against a codec's picture: the one whose PSNR lies
// nearest the codec's, or 100 (reached false) when none reaches it.
struct JpegMatch
{
    int quality = 100;
    double psnr = 0;
    double codecPsnr = 0;
    bool reached = false;
};

const JpegMatch& benchJpegMatch(BenchCodec codec, BenchContent content)
{
    static std::map<std::pair<BenchCodec, BenchContent>, JpegMatch> cache;
    const auto known = cache.find({codec, content});
    if (known != cache.end())
        return known->second;
    JpegMatch match;
    match.codecPsnr = benchCodecPsnr(codec, content);
    if (benchJpegPsnr(content, 100) >= match.codecPsnr) {
        // The lowest quality that reaches the codec's PSNR (PSNR grows with
        // the quality), or the one below it when that lies nearer.
        int low = 1;
        int high = 100;
        while (low < high) {
            const int middle = (low + high) / 2;
            if (benchJpegPsnr(content, middle) >= match.codecPsnr)
                high = middle;
            else
                low = middle + 1;
        }
        match.quality = high;
        if (high > 1 && match.codecPsnr - benchJpegPsnr(content, high - 1) <
                            benchJpegPsnr(content, high) - match.codecPsnr)
            match.quality = high - 1;
        match.reached = true;
    }
    match.psnr = benchJpegPsnr(content, match.quality);
    return cache[{codec, content}] = match;
}

// "" when a codec's decoded picture passes the checks against the source,
// reaches the codec's PSNR and equals the other back end's picture (other,
// when given); else what failed. Sets psnr.
std::string benchCodecCheck(const std::vector<uint32_t>& frame, BenchCodec codec, BenchContent content,
                            double& psnr, const std::vector<uint32_t>* other = nullptr,
                            const char* otherName = nullptr)
{
    if (other != nullptr && (other->empty() || frame != *other))
        return std::string("the decoded picture differs from the ") + otherName + "'s";
    std::string failure = benchSourceCheck(frame, content, true, psnr);
    if (failure.empty())
        failure = benchReachedCheck(psnr, codec, content);
    return failure;
}

// Fails the case when a picture fails benchCodecCheck (the one before the
// timed loop, or after it the last one the loop decoded: said by when); else
// sets the PSNR counter.
bool benchCheckPicture(benchmark::State& state, const std::vector<uint32_t>& frame, BenchCodec codec,
                       BenchContent content, const char* when, const std::vector<uint32_t>* other = nullptr,
                       const char* otherName = nullptr)
{
    double psnr = 0;
    const std::string failure = benchCodecCheck(frame, codec, content, psnr, other, otherName);
    if (!failure.empty()) {
        state.SkipWithError((when + std::string(": ") + failure).c_str());
        return false;
    }
    state.counters["psnr_dB"] = std::min(psnr, 999.0);
    return true;
}

// The other NC back end, whose picture a back end's is checked against: the
// portable one for SSE2 and SSE2 for the portable one (none without SSE2).
template <class Decoder> struct NcOtherBackEnd
{
#if defined(QX_NC_HAVE_SSE2)
    static const std::vector<uint32_t>* picture(BenchContent content)
    {
        return &benchNcDecodedBy<NcBaseDecoderSse2>(content);
    }
    static constexpr const char* name = "SSE2 back end";
#else
    static const std::vector<uint32_t>* picture(BenchContent) { return nullptr; }
    static constexpr const char* name = "";
#endif
};

#if defined(QX_NC_HAVE_SSE2)
template <> struct NcOtherBackEnd<NcBaseDecoderSse2>
{
    static const std::vector<uint32_t>* picture(BenchContent content)
    {
        return &benchNcDecodedBy<NcBaseDecoderPortable>(content);
    }
    static constexpr const char* name = "portable back end";
};
#endif

template <class Decoder> void benchNc(benchmark::State& state, BenchContent content)
{
    const NcSubStreams& streams = benchNcStreams(content);
    auto decoder = std::make_unique<Decoder>();
    std::vector<uint32_t> frame(std::size_t(kBenchWidth) * kBenchHeight);
    if (decoder->decode(frame.data(), kBenchWidth, kBenchWidth, kBenchHeight, streams) != 1) {
        state.SkipWithError("NC picture refused");
        return;
    }
    if (!benchCheckPicture(state, frame, BenchCodec::Nc, content, "the first picture",
                           NcOtherBackEnd<Decoder>::picture(content), NcOtherBackEnd<Decoder>::name))
        return;
    for (auto _ : state) {
        if (decoder->decode(frame.data(), kBenchWidth, kBenchWidth, kBenchHeight, streams) != 1) {
            state.SkipWithError("NC picture refused");
            return;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    // The same decoder decoded the picture again and again: each time alike.
    if (!benchCheckPicture(state, frame, BenchCodec::Nc, content, "the last timed picture",
                           NcOtherBackEnd<Decoder>::picture(content), NcOtherBackEnd<Decoder>::name))
        return;
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight);
}

void benchFenra(benchmark::State& state, BenchContent content)
{
    const std::vector<uint8_t>& payload = benchFenraPayload(content);
    std::vector<uint32_t> frame(std::size_t(kBenchWidth) * kBenchHeight);
    const std::vector<uint32_t*> rows = benchRows<uint32_t*>(frame);
    FenraCore core;
    core.setQuality(70);
    if (core.decode(kBenchWidth, kBenchHeight, payload.data(), payload.size(), rows.data()) != FenraCore::Ready) {
        state.SkipWithError("Fenra picture refused");
        return;
    }
    if (!benchCheckPicture(state, frame, BenchCodec::Fenra, content, "the first picture"))
        return;
    for (auto _ : state) {
        if (core.decode(kBenchWidth, kBenchHeight, payload.data(), payload.size(), rows.data()) !=
            FenraCore::Ready) {
            state.SkipWithError("Fenra picture refused");
            return;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    if (!benchCheckPicture(state, frame, BenchCodec::Fenra, content, "the last timed picture"))
        return;
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight);
}

// libjpeg-turbo on the JPEG picture at the quality set against the codec's.
void benchLibjpegTurbo(benchmark::State& state, BenchContent content, BenchCodec codec)
{
    const JpegMatch& match = benchJpegMatch(codec, content);
    if (match.codecPsnr < kLowestPsnr) {
        state.SkipWithError("the codec's picture is refused or broken: no JPEG quality set against it");
        return;
    }
    const std::vector<uint8_t>& jpeg = benchJpeg(content, match.quality);
    std::vector<uint32_t> frame(std::size_t(kBenchWidth) * kBenchHeight);
    const std::vector<JSAMPROW> rows = benchRows<JSAMPROW>(frame);
    for (auto _ : state) {
        benchJpegDecode(jpeg, rows);
        benchmark::DoNotOptimize(frame.data());
    }
    // Against the source: no lossless blocks in JPEG, but the same mean
    // errors and floor.
    double psnr = 0;
    const std::string failure = benchSourceCheck(frame, content, false, psnr);
    if (!failure.empty()) {
        state.SkipWithError(("JPEG q" + std::to_string(match.quality) + ": " + failure).c_str());
        return;
    }
    if (psnr != match.psnr) {
        state.SkipWithError("the JPEG picture decoded otherwise than when its quality was set");
        return;
    }
    state.counters["quality"] = match.quality;
    state.counters["psnr_dB"] = std::min(match.psnr, 999.0);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight);
}

// Two decoders timed in turn in one run, by the wall clock: kPairRounds
// rounds, each a batch of decodes by one side and then the same number by
// the other (the order reversed every other round), a batch lasting about
// kPairBatchSeconds. A round's ratio is the reference's time over the
// candidate's (the candidate's rate relative to the reference's); the case
// reports their median with the lowest and highest (ratio, ratio_low,
// ratio_high), so that a change in the machine's speed falls on both sides
// alike and shows in the spread. After the rounds each side's last picture is
// checked (check: "" or what is wrong).
struct PairSide
{
    std::function<bool()> decode; // false when the picture was refused
    std::function<std::string()> check;
};

constexpr int kPairRounds = 15;
constexpr double kPairBatchSeconds = 0.05;

void benchPair(benchmark::State& state, const PairSide& candidate, const PairSide& reference)
{
    using Clock = std::chrono::steady_clock;
    // Seconds of n decodes by a side, or negative when one was refused.
    auto batch = [](const PairSide& side, int n) {
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i)
            if (!side.decode())
                return -1.0;
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> ratios;
    for (auto _ : state) {
        // One decode by each to warm up, one more each to size the batch by
        // the slower.
        double slower = 0;
        for (int warm = 0; warm < 2; ++warm)
            for (const PairSide* side : {&candidate, &reference}) {
                const double seconds = batch(*side, 1);
                if (seconds < 0) {
                    state.SkipWithError(side == &candidate ? "the candidate's picture was refused"
                                                           : "the reference's picture was refused");
                    return;
                }
                slower = std::max(slower, seconds);
            }
        const int n = std::max(1, int(kPairBatchSeconds / std::max(slower, 1e-6)));
        for (int round = 0; round < kPairRounds; ++round) {
            double seconds[2] = {0, 0};
            for (int turn = 0; turn < 2; ++turn) {
                const int side = (turn + round) % 2; // 0 the candidate
                seconds[side] = batch(side == 0 ? candidate : reference, n);
                if (seconds[side] < 0) {
                    state.SkipWithError(side == 0 ? "the candidate's picture was refused"
                                                  : "the reference's picture was refused");
                    return;
                }
            }
            ratios.push_back(seconds[1] / seconds[0]);
        }
    }
    for (const PairSide* side : {&candidate, &reference}) {
        const std::string failure = side->check();
        if (!failure.empty()) {
            state.SkipWithError(((side == &candidate ? "the candidate's last picture: " : "the reference's last picture: ") +
                                 failure)
                                    .c_str());
            return;
        }
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t middle = ratios.size() / 2;
    state.counters["ratio"] = ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
    state.counters["ratio_low"] = ratios.front();
    state.counters["ratio_high"] = ratios.back();
}

// A side decoding the codec's picture with a decoder kept for every decode,
// as in a session; its check is benchCodecCheck's on its last picture.
template <class Decoder> PairSide benchNcSide(BenchContent content)
{
    auto decoder = std::make_shared<Decoder>();
    auto frame = std::make_shared<std::vector<uint32_t>>(std::size_t(kBenchWidth) * kBenchHeight);
    const NcSubStreams* streams = &benchNcStreams(content);
    return {[=] { return decoder->decode(frame->data(), kBenchWidth, kBenchWidth, kBenchHeight, *streams) == 1; },
            [=] {
                double psnr = 0;
                return benchCodecCheck(*frame, BenchCodec::Nc, content, psnr, NcOtherBackEnd<Decoder>::picture(content),
                                       NcOtherBackEnd<Decoder>::name);
            }};
}

PairSide benchFenraSide(BenchContent content)
{
    auto core = std::make_shared<FenraCore>();
    core->setQuality(70);
    auto frame = std::make_shared<std::vector<uint32_t>>(std::size_t(kBenchWidth) * kBenchHeight);
    auto rows = std::make_shared<std::vector<uint32_t*>>(benchRows<uint32_t*>(*frame));
    const std::vector<uint8_t>* payload = &benchFenraPayload(content);
    return {[=] {
                return core->decode(kBenchWidth, kBenchHeight, payload->data(), payload->size(), rows->data()) ==
                       FenraCore::Ready;
            },
            [=] {
                double psnr = 0;
                return benchCodecCheck(*frame, BenchCodec::Fenra, content, psnr);
            }};
}

// libjpeg-turbo on the JPEG picture at the quality set against the codec's;
// its last picture must be the one the quality was set with.
PairSide benchJpegSide(BenchContent content, BenchCodec codec)
{
    const JpegMatch match = benchJpegMatch(codec, content);
    const std::vector<uint8_t>* jpeg = &benchJpeg(content, match.quality);
    auto frame = std::make_shared<std::vector<uint32_t>>(std::size_t(kBenchWidth) * kBenchHeight);
    auto rows = std::make_shared<std::vector<JSAMPROW>>(benchRows<JSAMPROW>(*frame));
    return {[=] {
                benchJpegDecode(*jpeg, *rows);
                return true;
            },
            [=] {
                double psnr = 0;
                std::string failure = benchSourceCheck(*frame, content, false, psnr);
                if (failure.empty() && psnr != match.psnr)
                    failure = "decoded otherwise than when its quality was set";
                return failure.empty() ? failure : "JPEG q" + std::to_string(match.quality) + ": " + failure;
            }};
}

// The codec (NC on a back end, or Fenra) against libjpeg-turbo at the JPEG
// quality set against its PSNR.
void benchPairAtPsnr(benchmark::State& state, BenchContent content, const PairSide& codecSide, BenchCodec codec)
{
    const JpegMatch& match = benchJpegMatch(codec, content);
    if (match.codecPsnr < kLowestPsnr) {
        state.SkipWithError("the codec's picture is refused or broken: no JPEG quality set against it");
        return;
    }
    benchPair(state, codecSide, benchJpegSide(content, codec));
}

// One JPEG-LS case: the content, the interleave mode (1 line, 2 sample),
// the number of components and NEAR.
struct JlsBenchCase
{
    BenchContent content;
    int interleave;
    int components;
    int near;
};

std::string jlsBenchName(const JlsBenchCase& c)
{
    return std::string(c.content == BenchContent::Photo ? "photo" : "screen") + "/ilv" +
           std::to_string(c.interleave) + "/c" + std::to_string(c.components) + "/near" +
           std::to_string(c.near);
}

// The picture's samples, interleaved: B, G, R (and the fourth byte for four
// components) of each pixel.
const std::vector<uint8_t>& jlsBenchSamples(BenchContent content, int components)
{
    static std::map<std::pair<BenchContent, int>, std::vector<uint8_t>> cache;
    std::vector<uint8_t>& samples = cache[{content, components}];
    if (samples.empty()) {
        const std::vector<uint32_t> pixels = benchPicture(content);
        samples.resize(pixels.size() * std::size_t(components));
        for (std::size_t i = 0; i < pixels.size(); ++i)
            for (int c = 0; c < components; ++c)
                samples[i * std::size_t(components) + std::size_t(c)] = uint8_t(pixels[i] >> (8 * c));
    }
    return samples;
}

int jlsBenchWrite(void* user, const unsigned char* bytes, int count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + count);
    return 1;
}

// Encodes the case's samples with the codec's own encoder into stream
// (cleared first); false when the encoder refuses.
bool jlsBenchEncodeOwn(const JlsBenchCase& c, std::vector<uint8_t>& stream)
{
    const std::vector<uint8_t>& samples = jlsBenchSamples(c.content, c.components);
    JpegLs::JlsInfo info;
    info.width = kBenchWidth;
    info.height = kBenchHeight;
    info.components = c.components;
    info.alphabet = 256;
    info.scan[0].alphabet = 256;
    info.scan[0].interleave = c.interleave;
    info.scan[0].near = c.near;
    stream.clear();
    JpegLs::JlsContext* context = JpegLs::JlsCreate();
    const bool ok = JpegLs::StartEncode(context, jlsBenchWrite, &stream, &info) &&
                    JpegLs::Encode(context, samples.data(), std::ptrdiff_t(kBenchWidth) * c.components);
    JpegLs::JlsDestroy(context);
    return ok;
}

// Encodes the case's samples with CharLS into stream (sized to fit);
// false when CharLS refuses.
bool jlsBenchEncodeCharls(const JlsBenchCase& c, std::vector<uint8_t>& stream)
{
    const std::vector<uint8_t>& samples = jlsBenchSamples(c.content, c.components);
    try {
        charls::jpegls_encoder encoder;
        encoder.frame_info({uint32_t(kBenchWidth), uint32_t(kBenchHeight), 8, c.components});
        encoder.interleave_mode(static_cast<charls::interleave_mode>(c.interleave));
        encoder.near_lossless(c.near);
        stream.resize(encoder.estimated_destination_size());
        encoder.destination(stream);
        stream.resize(encoder.encode(samples));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The codec's own stream of the case, made once.
const std::vector<uint8_t>& jlsBenchStream(const JlsBenchCase& c)
{
    static std::map<std::string, std::vector<uint8_t>> cache;
    std::vector<uint8_t>& stream = cache[jlsBenchName(c)];
    if (stream.empty() && !jlsBenchEncodeOwn(c, stream))
        stream.clear();
    return stream;
}

// False, with the case skipped, when the codec's encoder refused the case.
bool jlsBenchHasStream(benchmark::State& state, const std::vector<uint8_t>& stream)
{
    if (!stream.empty())
        return true;
    state.SkipWithError("the codec's encoder refused the case");
    return false;
}

// Decodes stream with the codec's own decoder into out (interleaved, 8-bit).
bool jlsBenchDecodeOwn(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out, int components)
{
    JpegLs::JlsContext* context = JpegLs::JlsCreate();
    JpegLs::JlsMemorySource source{stream.data(), stream.size(), 0};
    JpegLs::JlsInfo info;
    const bool ok = JpegLs::StartDecode(context, JpegLs::JlsMemorySource::read, &source) &&
                    JpegLs::GetInfo(context, &info) && info.width == kBenchWidth &&
                    info.height == kBenchHeight && info.components == components &&
                    JpegLs::Decode(context, out.data(), std::ptrdiff_t(kBenchWidth) * components);
    JpegLs::JlsDestroy(context);
    return ok;
}

// Decodes stream with CharLS into out (interleaved as coded, 8-bit).
bool jlsBenchDecodeCharls(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out)
{
    try {
        charls::jpegls_decoder decoder(stream, true);
        if (decoder.destination_size() != out.size())
            return false;
        decoder.decode(out);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// "" when the decoded samples equal the source's (exact when lossless,
// within NEAR otherwise), else where they first differ.
std::string jlsBenchDifference(const std::vector<uint8_t>& decoded, const JlsBenchCase& c)
{
    const std::vector<uint8_t>& samples = jlsBenchSamples(c.content, c.components);
    if (decoded.size() != samples.size())
        return std::to_string(decoded.size()) + " samples decoded of " + std::to_string(samples.size());
    if (c.near == 0 && std::memcmp(decoded.data(), samples.data(), samples.size()) == 0)
        return std::string();
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(int(decoded[i]) - int(samples[i])) > c.near) {
            const std::size_t pixel = i / std::size_t(c.components);
            return "sample " + std::to_string(i % std::size_t(c.components)) + " of pixel (" +
                   std::to_string(pixel % kBenchWidth) + ", " + std::to_string(pixel / kBenchWidth) + ") is " +
                   std::to_string(decoded[i]) + ", the source's " + std::to_string(samples[i]);
        }
    return std::string();
}

// Both decoders on the same stream. Every decode's output is checked against
// the source samples outside the timed region, and the buffer is cleared
// before the next decode, so a decode that leaves part of it unwritten fails.
void benchJlsDecode(benchmark::State& state, JlsBenchCase c, bool charlsDecoder)
{
    const std::vector<uint8_t>& stream = jlsBenchStream(c);
    if (!jlsBenchHasStream(state, stream))
        return;
    std::vector<uint8_t> out(jlsBenchSamples(c.content, c.components).size());
    auto decodeOnce = [&] {
        return charlsDecoder ? jlsBenchDecodeCharls(stream, out)
                             : jlsBenchDecodeOwn(stream, out, c.components);
    };
    for (auto _ : state) {
        if (!decodeOnce()) {
            state.SkipWithError("stream refused");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        const std::string difference = jlsBenchDifference(out, c);
        if (!difference.empty()) {
            state.SkipWithError(("decoded samples differ from the source: " + difference).c_str());
            break;
        }
        std::fill(out.begin(), out.end(), uint8_t(0));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

// Both decoders on the same stream in turn, one decode each per iteration
// and the order alternating; charls_over_own is CharLS's total decode time
// over the codec's. Items are pixels decoded by each.
void benchJlsDecodePair(benchmark::State& state, JlsBenchCase c)
{
    const std::vector<uint8_t>& stream = jlsBenchStream(c);
    if (!jlsBenchHasStream(state, stream))
        return;
    const std::vector<uint8_t>& samples = jlsBenchSamples(c.content, c.components);
    std::vector<uint8_t> ownOut(samples.size());
    std::vector<uint8_t> charlsOut(samples.size());
    double ownSeconds = 0;
    double charlsSeconds = 0;
    bool ownFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool own = (turn == 0) == ownFirst;
            const auto start = std::chrono::steady_clock::now();
            const bool ok =
                own ? jlsBenchDecodeOwn(stream, ownOut, c.components) : jlsBenchDecodeCharls(stream, charlsOut);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            if (!ok) {
                state.SkipWithError(own ? "stream refused by the codec" : "stream refused by CharLS");
                return;
            }
            (own ? ownSeconds : charlsSeconds) += elapsed.count();
            benchmark::DoNotOptimize(own ? ownOut.data() : charlsOut.data());
        }
        ownFirst = !ownFirst;
    }
    // Each decoder's last picture: exact when lossless, within NEAR otherwise.
    for (const std::vector<uint8_t>* out : {&ownOut, &charlsOut}) {
        const std::string difference = jlsBenchDifference(*out, c);
        if (!difference.empty()) {
            state.SkipWithError(((out == &ownOut ? "the codec's decoded samples differ from the source: "
                                                 : "CharLS's decoded samples differ from the source: ") +
                                 difference)
                                    .c_str());
            return;
        }
    }
    state.counters["charls_over_own"] = ownSeconds > 0 ? charlsSeconds / ownSeconds : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight);
}

// Either encoder on the case's samples. Every stream encoded is decoded by
// CharLS outside the timed region and must give the source samples back
// (exact when lossless, within NEAR otherwise), and the stream buffer is
// cleared before the next encode.
void benchJlsEncode(benchmark::State& state, JlsBenchCase c, bool charlsEncoder)
{
    std::vector<uint8_t> stream;
    std::vector<uint8_t> decoded(jlsBenchSamples(c.content, c.components).size());
    stream.reserve(decoded.size() * 2);
    for (auto _ : state) {
        const bool ok = charlsEncoder ? jlsBenchEncodeCharls(c, stream) : jlsBenchEncodeOwn(c, stream);
        if (!ok) {
            state.SkipWithError("encoder refused the case");
            break;
        }
        benchmark::DoNotOptimize(stream.data());
        state.PauseTiming();
        std::fill(decoded.begin(), decoded.end(), uint8_t(0));
        const std::string difference = jlsBenchDecodeCharls(stream, decoded)
                                           ? jlsBenchDifference(decoded, c)
                                           : std::string("CharLS refused the stream");
        if (!difference.empty()) {
            state.SkipWithError(("the encoded stream does not decode to the source: " + difference).c_str());
            break;
        }
        std::fill(stream.begin(), stream.end(), uint8_t(0));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight);
}

std::vector<JlsBenchCase> jlsBenchCases()
{
    std::vector<JlsBenchCase> cases;
    for (BenchContent content : {BenchContent::Photo, BenchContent::Screen})
        for (int near : {0, 2})
            for (int interleave : {1, 2})
                for (int components : {3, 4})
                    cases.push_back({content, interleave, components, near});
    return cases;
}

// "" when the frame holds the picture whole, else its first pixel that
// differs.
std::string rawBenchDifference(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& pixels)
{
    const auto differ = std::mismatch(pixels.begin(), pixels.end(), frame.begin(), frame.end());
    if (differ.first == pixels.end() && differ.second == frame.end())
        return std::string();
    const std::size_t at = std::size_t(differ.first - pixels.begin());
    return "pixel (" + std::to_string(at % kBenchWidth) + ", " + std::to_string(at / kBenchWidth) + ") not copied";
}

// The copy of one side: copies the picture into the frame buffer it was made for.
using FrameCopy = std::function<void()>;
using FrameCopyMaker =
    std::function<FrameCopy(const std::vector<uint32_t>& pixels, const std::shared_ptr<std::vector<uint32_t>>& frame)>;

constexpr std::chrono::milliseconds kFrameCopyWarmUp{200};

// A full-frame copy of the photo picture into a zeroed frame buffer of the
// same size. Both sides (the RAW decoder and memcpy) are set up and warmed
// the same way, whatever ran before: one untimed copy that touches every page
// of both buffers, whose picture is checked whole, and then further untimed
// copies for at least kFrameCopyWarmUp. The last picture is checked whole too.
void benchFrameCopy(benchmark::State& state, const FrameCopyMaker& makeCopy)
{
    const std::vector<uint32_t> pixels = benchPicture(BenchContent::Photo);
    auto frame = std::make_shared<std::vector<uint32_t>>(pixels.size());
    const FrameCopy copy = makeCopy(pixels, frame);
    copy();
    std::string difference = rawBenchDifference(*frame, pixels);
    if (!difference.empty()) {
        state.SkipWithError(("the first copy: " + difference).c_str());
        return;
    }
    const auto warmUntil = std::chrono::steady_clock::now() + kFrameCopyWarmUp;
    while (std::chrono::steady_clock::now() < warmUntil)
        copy();
    std::fill(frame->begin(), frame->end(), 0u);
    for (auto _ : state) {
        copy();
        benchmark::DoNotOptimize(frame->data());
        benchmark::ClobberMemory();
    }
    difference = rawBenchDifference(*frame, pixels);
    if (!difference.empty())
        state.SkipWithError(("the last copy: " + difference).c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * kBenchWidth * kBenchHeight);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size() * 4));
}

// A full-frame RAW payload through the RAW decoder into the frame buffer.
void benchRawDecoder(benchmark::State& state)
{
    benchFrameCopy(state, [](const std::vector<uint32_t>& pixels, const std::shared_ptr<std::vector<uint32_t>>& frame) {
        auto target = std::make_shared<KvrCodec::ImageRegion>();
        target->data = reinterpret_cast<uint8_t*>(frame->data());
        target->width = target->stride = kBenchWidth;
        target->height = kBenchHeight;
        target->size = kBenchWidth * kBenchHeight * 4;
        target->owner = frame;
        auto source = std::make_shared<KvrCodec::ImageRegion>();
        source->data = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(pixels.data()));
        source->width = kBenchWidth;
        source->height = kBenchHeight;
        source->size = kBenchWidth * kBenchHeight * 4;
        source->stride = kBenchWidth;
        source->length = pixels.size() * 4;
        auto decoder = std::make_shared<KvrCodec::RawDecoder>();
        return [decoder, source, target] { decoder->decode(source, target); };
    });
}

void benchMemcpy(benchmark::State& state)
{
    benchFrameCopy(state, [](const std::vector<uint32_t>& pixels, const std::shared_ptr<std::vector<uint32_t>>& frame) {
        return [&pixels, frame] { std::memcpy(frame->data(), pixels.data(), pixels.size() * 4); };
    });
}

std::string psnrText(double psnr)
{
    char text[32];
    if (std::isinf(psnr))
        return "lossless";
    std::snprintf(text, sizeof text, "%.1f dB", psnr);
    return text;
}

// Prints NC's SSE2 back end against its portable one, NC and Fenra against
// libjpeg-turbo at their PSNR for each content, JPEG-LS against CharLS for
// each case and RAW against memcpy.
class LegacyCodecReporter : public benchpeak::Reporter
{
public:
    // The first case that fails ends the program at once, with its error.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchpeak::Reporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.error_occurred) {
                std::printf("FAILED: %s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
                std::fflush(stdout);
                std::exit(1);
            }
    }

    void printRatios() const
    {
        if (benchpeak::isChild())
            return;
        std::printf("\nPixels per second, ratio (higher is faster). NC and Fenra against their back end or "
                    "libjpeg-turbo: the two decoders timed in turn in one run by the wall clock, the median of "
                    "%d rounds' ratios (lowest-highest):\n",
                    kPairRounds);
        for (BenchContent content : {BenchContent::Photo, BenchContent::Screen}) {
            const char* name = content == BenchContent::Photo ? "photo" : "screen";
            printPair("NcSse2", "NcPortable", "PairNcSse2Portable", name, "");
            printAtPsnr("NcSse2", "PairNcSse2Jpeg", BenchCodec::Nc, content);
            printAtPsnr("NcPortable", "PairNcPortableJpeg", BenchCodec::Nc, content);
            printAtPsnr("Fenra", "PairFenraJpeg", BenchCodec::Fenra, content);
        }
        for (const JlsBenchCase& c : jlsBenchCases())
            print("JlsDecode", "CharlsDecode", jlsBenchName(c));
        for (const JlsBenchCase& c : jlsBenchCases()) {
            const auto pair = m_pairs.find("JlsDecodePair/" + jlsBenchName(c));
            if (pair != m_pairs.end())
                std::printf("%-12s / %-12s %-24s %8.2f (in turn)\n", "JlsDecode", "CharlsDecode",
                            jlsBenchName(c).c_str(), pair->second);
        }
        for (const JlsBenchCase& c : jlsBenchCases())
            print("JlsEncode", "CharlsEncode", jlsBenchName(c));
        print("Raw", "Memcpy", "frame");
        std::fflush(stdout);
    }


protected:
    void caseMeasured(const std::string& name, double itemsPerSecond, bool) override
    {
        m_rates[name] = itemsPerSecond;
    }

    // Keeps the decode pairs' time ratios (the median when repetitions are
    // asked for), and the codec pairs' ratios with their spread.
    void runMeasured(const std::string& name, const Run& run, bool median) override
    {
        const auto ratio = run.counters.find("charls_over_own");
        if (ratio != run.counters.end() && (median || !m_pairs.count(name)))
            m_pairs[name] = ratio->second.value;
        const auto middle = run.counters.find("ratio");
        const auto low = run.counters.find("ratio_low");
        const auto high = run.counters.find("ratio_high");
        if (middle != run.counters.end() && low != run.counters.end() && high != run.counters.end() &&
            (median || !m_spreads.count(name)))
            m_spreads[name] = {middle->second.value, low->second.value, high->second.value};
    }

private:
    // The ratio, or 0 when either case is missing.
    double ratio(const std::string& candidate, const std::string& reference, const std::string& content) const
    {
        const auto c = m_rates.find(candidate + "/" + content);
        const auto r = m_rates.find(reference + "/" + content);
        if (c == m_rates.end() || r == m_rates.end() || r->second <= 0)
            return 0;
        return c->second / r->second;
    }

    void print(const std::string& candidate, const std::string& reference, const std::string& content) const
    {
        const double value = ratio(candidate, reference, content);
        if (value > 0)
            std::printf("%-12s / %-12s %-24s %8.2f\n", candidate.c_str(), reference.c_str(), content.c_str(),
                        value);
    }

    // A pair case's ratio with its spread, and a note after it; nothing when
    // the case did not run.
    void printPair(const std::string& candidate, const std::string& reference, const std::string& pair,
                   const std::string& content, const std::string& note) const
    {
        const std::string prefix = pair + "/" + content + "/";
        for (const auto& [name, spread] : m_spreads)
            if (name.compare(0, prefix.size(), prefix) == 0) {
                std::printf("%-12s / %-12s %-24s %18s%s\n", candidate.c_str(), reference.c_str(), content.c_str(),
                            QxBench::spreadText(spread).c_str(), note.c_str());
                return;
            }
    }

    // The codec's pair against the JPEG picture set against its PSNR, with
    // both PSNRs and the JPEG quality.
    void printAtPsnr(const std::string& candidate, const std::string& pair, BenchCodec codec,
                     BenchContent content) const
    {
        const std::string name = content == BenchContent::Photo ? "photo" : "screen";
        const JpegMatch& match = benchJpegMatch(codec, content);
        char note[200];
        std::snprintf(note, sizeof note, "  %s: %s, JPEG q%d %s%s", codec == BenchCodec::Nc ? "NC q65" : "Fenra q75",
                      psnrText(match.codecPsnr).c_str(), match.quality, psnrText(match.psnr).c_str(),
                      match.reached ? " (nearest JPEG PSNR)" : " (no JPEG quality reaches it: a format comparison)");
        printPair(candidate, "LibjpegTurbo", pair, name, note);
    }

    std::map<std::string, double> m_rates;
    std::map<std::string, double> m_pairs;
    std::map<std::string, QxBench::Spread> m_spreads;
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

void LibjpegTurboAtNc(benchmark::State& state, BenchContent content)
{
    benchLibjpegTurbo(state, content, BenchCodec::Nc);
}
BENCHMARK_CAPTURE(LibjpegTurboAtNc, photo, BenchContent::Photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibjpegTurboAtNc, screen, BenchContent::Screen)->Unit(benchmark::kMillisecond);

void LibjpegTurboAtFenra(benchmark::State& state, BenchContent content)
{
    benchLibjpegTurbo(state, content, BenchCodec::Fenra);
}
BENCHMARK_CAPTURE(LibjpegTurboAtFenra, photo, BenchContent::Photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibjpegTurboAtFenra, screen, BenchContent::Screen)->Unit(benchmark::kMillisecond);

// The same decoders as above, timed in turn against each other in one run.
void pairArgs(benchmark::internal::Benchmark* bench)
{
    bench->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

#if defined(QX_NC_HAVE_SSE2)
void PairNcSse2Portable(benchmark::State& state, BenchContent content)
{
    benchPair(state, benchNcSide<NcBaseDecoderSse2>(content), benchNcSide<NcBaseDecoderPortable>(content));
}
BENCHMARK_CAPTURE(PairNcSse2Portable, photo, BenchContent::Photo)->Apply(pairArgs);
BENCHMARK_CAPTURE(PairNcSse2Portable, screen, BenchContent::Screen)->Apply(pairArgs);

void PairNcSse2Jpeg(benchmark::State& state, BenchContent content)
{
    benchPairAtPsnr(state, content, benchNcSide<NcBaseDecoderSse2>(content), BenchCodec::Nc);
}
BENCHMARK_CAPTURE(PairNcSse2Jpeg, photo, BenchContent::Photo)->Apply(pairArgs);
BENCHMARK_CAPTURE(PairNcSse2Jpeg, screen, BenchContent::Screen)->Apply(pairArgs);
#endif

void PairNcPortableJpeg(benchmark::State& state, BenchContent content)
{
    benchPairAtPsnr(state, content, benchNcSide<NcBaseDecoderPortable>(content), BenchCodec::Nc);
}
BENCHMARK_CAPTURE(PairNcPortableJpeg, photo, BenchContent::Photo)->Apply(pairArgs);
BENCHMARK_CAPTURE(PairNcPortableJpeg, screen, BenchContent::Screen)->Apply(pairArgs);

void PairFenraJpeg(benchmark::State& state, BenchContent content)
{
    benchPairAtPsnr(state, content, benchFenraSide(content), BenchCodec::Fenra);
}
BENCHMARK_CAPTURE(PairFenraJpeg, photo, BenchContent::Photo)->Apply(pairArgs);
BENCHMARK_CAPTURE(PairFenraJpeg, screen, BenchContent::Screen)->Apply(pairArgs);

BENCHMARK(benchRawDecoder)->Name("Raw/frame")->Unit(benchmark::kMicrosecond);
BENCHMARK(benchMemcpy)->Name("Memcpy/frame")->Unit(benchmark::kMicrosecond);

void registerJlsBenchmarks()
{
    for (const JlsBenchCase& c : jlsBenchCases()) {
        const std::string name = jlsBenchName(c);
        benchmark::RegisterBenchmark(("JlsDecode/" + name).c_str(), benchJlsDecode, c, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("CharlsDecode/" + name).c_str(), benchJlsDecode, c, true)
            ->Unit(benchmark::kMillisecond);
    }
    for (const JlsBenchCase& c : jlsBenchCases())
        benchmark::RegisterBenchmark(("JlsDecodePair/" + jlsBenchName(c)).c_str(), benchJlsDecodePair, c)
            ->Unit(benchmark::kMillisecond);
    for (const JlsBenchCase& c : jlsBenchCases()) {
        const std::string name = jlsBenchName(c);
        benchmark::RegisterBenchmark(("JlsEncode/" + name).c_str(), benchJlsEncode, c, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("CharlsEncode/" + name).c_str(), benchJlsEncode, c, true)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerJlsBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    LegacyCodecReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::printf(
        "Targets: NcSse2 / NcPortable >= 1.5 on photo; NcSse2 / LibjpegTurbo and Fenra / LibjpegTurbo at the "
        "same PSNR >= 0.8 on photo, >= 1.0 on screen; JlsDecode / CharlsDecode >= 1.0, read from the pairs decoded in turn on a "
        "shared machine (JlsEncode / CharlsEncode reported); "
        "Raw / Memcpy >= 0.8.\n");
    benchmark::Shutdown();
    if (reporter.failed()) {
        std::printf("FAILED: a case did not run (see its error above).\n");
        return 1;
    }
    return 0;
}
