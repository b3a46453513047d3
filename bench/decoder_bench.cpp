// Video decoder benchmark: the decoder task in a media graph (access-unit
// source -> decoder -> sink) at 1080p and 4K on 1, 2 and 4 scheduler
// threads, set up as the receiver sets it up (slice threads only, low delay,
// decoder threads as UMCVideoDecompressor::threadsFor gives them for one
// stream), against libavcodec's H.264 decoder driven directly in the same
// process with the same settings (slice threads, as many, low delay) on the
// same access units. Like with like: the clip of a row has as many slices
// per picture as the row has threads, so both sides' slice threads have a
// slice each to decode.
//
// A separate table gives FFmpeg's frame threading (what `ffmpeg -threads N`
// uses by default) with the same thread count on the same clips. It decodes
// pictures ahead of the one asked for and so returns every picture later:
// the pictures it holds back and its median latency from sending a unit to
// receiving its picture, less the slice-threaded decoder's, are printed
// beside its rate. The receiver cannot use it (it would show every picture
// that many frames late).
//
// The sides of a row are timed side by side in one process: after a warm-up
// decode of the whole clip each, every repetition decodes the clip once on
// each side in turn (the order reversed every other repetition). Rates are
// the medians of the repetitions; the ratio is the task's rate over the
// slice-threaded decoder's in the same repetition, median with the lowest
// and highest (target: 0.9 or better).
//
// Every picture is checked: a 64-bit hash of its planes' rows against that
// of the picture the reference decoder (libavcodec, one thread) made of the
// same access unit. Both sides hash every picture inside their timed runs
// with the same hash, but not in the same place: the task side's sink hashes
// on another pipeline worker, overlapping the decoder task's next picture,
// while the libavcodec side hashes each picture in series between its
// decoder calls. The ratio so leans towards the task by up to the hash's
// share of a libavcodec picture's time, printed beside it ("hash %"): a
// ratio is like for like only within that (on one worker the sink cannot
// overlap the decoder). A wrong, repeated or missing picture fails the row:
// a wrong or repeated one as soon as it comes; a picture that has not come
// 60 s after the clip started is taken as lost and fails the row instead of
// hanging the benchmark.
//
// Both sides run at the nice value of the receiver's workers (5): the
// process lowers itself to it before it starts a thread, so that the
// reference decoder's slice threads take it too (WorkersNice.h).
//
// The clips are made at start-up with ffmpeg and libx264 from its test
// pattern as the Sender streams them (no B-frames, zero latency, one encoder
// thread), with 1, 2 and 4 slices per picture, in a temporary folder that is
// removed at the end.
#include "AccessUnits.h"
#include "Percentile.h"
#include "WorkersNice.h"

#include "codecs/Format.h"
#include "codecs/Media_Image_Raw.h"
#include "codecs/UMCVideoDecompressor.h"
#include "muvra/Framework.h"
#include "muvra/Media.h"
#include "muvra/Task.h"
#include "muvra/ThreadContext.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ClipKit::Bytes;

constexpr int kRepetitions = 5;
// How long a clip's pictures may take to come out before one counts as lost:
// far beyond the slowest clip's decoding here (about a second).
constexpr std::chrono::seconds kLostAfter{60};

struct Clip
{
    std::string path;
    int slices = 0;
    std::vector<Bytes> units;
    std::vector<Bytes> padded;    // the units with libavcodec's input padding
    std::vector<uint64_t> hashes; // of the reference decoder's pictures, by unit
};

std::string g_folder;
std::map<std::pair<int, int>, Clip> g_clips; // by (picture height, slices)
double g_hashMsPerPicture[2] = {0, 0};       // 1080p, 4K
bool g_failed = false;

struct Row
{
    int decoderThreads = 0;
    double taskFps = 0, sliceFps = 0, frameFps = 0;
    QxBench::Spread ratio;      // task over slice threads
    QxBench::Spread frameRatio; // task over frame threads
    double sliceLatencyMs = 0, frameLatencyMs = 0;
    int sliceHeld = 0, frameHeld = 0;
};
std::map<std::pair<int, int>, Row> g_rows; // by (height, threads)

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using QxBench::median;

std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    pclose(pipe);
    return output;
}

// A 64-bit hash of a picture's plane rows (not their padding), so that the
// same picture hashes alike whatever its row strides: four FNV-1a style
// lanes over 8-byte words, folded at the end.
class PictureHash
{
public:
    void addRows(const uint8_t* first, size_t stride, size_t bytes, size_t rows)
    {
        for (size_t y = 0; y < rows; ++y) {
            const uint8_t* row = first + y * stride;
            size_t i = 0;
            for (; i + 32 <= bytes; i += 32) {
                uint64_t words[4];
                std::memcpy(words, row + i, sizeof words);
                for (int k = 0; k < 4; ++k)
                    m_lanes[k] = (m_lanes[k] ^ words[k]) * kPrime;
            }
            for (; i < bytes; i += 8) {
                uint64_t word = 0;
                std::memcpy(&word, row + i, std::min<size_t>(8, bytes - i));
                m_lanes[0] = (m_lanes[0] ^ word) * kPrime;
            }
            m_lanes[1] = (m_lanes[1] ^ bytes) * kPrime;
        }
    }
    uint64_t value() const
    {
        uint64_t h = kBasis;
        for (uint64_t lane : m_lanes)
            h = (h ^ lane) * kPrime;
        return h;
    }

private:
    static constexpr uint64_t kBasis = 0xcbf29ce484222325ull;
    static constexpr uint64_t kPrime = 0x100000001b3ull;
    std::array<uint64_t, 4> m_lanes{kBasis, kBasis + 1, kBasis + 2, kBasis + 3};
};

uint64_t hashOf(const Media_Image_Raw& image)
{
    PictureHash hash;
    const MIR::Planes planes = image.getPlanes();
    const size_t sampleBytes = image.isType(MIR::UINT16) ? 2 : 1;
    for (int i = 0; i < 3; ++i) {
        const MIR::Plane& plane = planes.plane[i];
        hash.addRows(image.getPixels() + plane.offset, plane.stride, plane.width * sampleBytes, plane.height);
    }
    return hash.value();
}

// The same planes as the task writes them: 4:2:0, chroma of width ÷ 2 by
// height ÷ 2 (the clips are 8-bit 4:2:0 of even sizes).
uint64_t hashOf(const AVFrame& frame)
{
    PictureHash hash;
    for (int i = 0; i < 3; ++i) {
        const int width = i == 0 ? frame.width : frame.width / 2;
        const int height = i == 0 ? frame.height : frame.height / 2;
        hash.addRows(frame.data[i], size_t(frame.linesize[i]), size_t(width), size_t(height));
    }
    return hash.value();
}

// Checks the pictures that come out of one decode of a clip against the
// reference decoder's: every unit's picture once, with the same hash.
class PictureCheck
{
public:
    explicit PictureCheck(const Clip& clip) : m_clip(clip), m_seen(clip.units.size(), false) {}

    void add(int64_t unit, uint64_t hash)
    {
        if (!m_error.empty())
            return;
        if (unit < 0 || size_t(unit) >= m_seen.size())
            m_error = "a picture of unknown unit " + std::to_string(unit);
        else if (m_seen[size_t(unit)])
            m_error = "a second picture of unit " + std::to_string(unit);
        else if (hash != m_clip.hashes[size_t(unit)])
            m_error = "the picture of unit " + std::to_string(unit) + " differs from the reference decoder's";
        else
            m_seen[size_t(unit)] = true;
        ++m_count;
    }
    size_t count() const { return m_count; }
    // Whether a picture was wrong, repeated or of an unknown unit: no later
    // picture is counted, so a wait for them all would only run out.
    bool failed() const { return !m_error.empty(); }
    // Empty when every unit gave its picture.
    std::string error() const
    {
        if (!m_error.empty() || m_count == m_seen.size())
            return m_error;
        return std::to_string(m_seen.size() - m_count) + " of " + std::to_string(m_seen.size()) +
               " pictures missing";
    }

private:
    const Clip& m_clip;
    std::vector<bool> m_seen;
    size_t m_count = 0;
    std::string m_error;
};

bool makeClip(int width, int height, int frames, int slices)
{
    const std::string path =
        g_folder + "/clip" + std::to_string(height) + "_" + std::to_string(slices) + ".h264";
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(width) +
        "x" + std::to_string(height) + ":rate=30 -frames:v " + std::to_string(frames) +
        " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -threads 1"
        " -slices " +
        std::to_string(slices) + " -f h264 " + path + " 2>&1";
    const std::string output = run(command);
    Clip clip;
    clip.path = path;
    clip.slices = slices;
    clip.units = ClipKit::readAccessUnits(path);
    if (clip.units.size() != size_t(frames)) {
        std::fprintf(stderr, "decoder_bench: could not make %s: %s\n", path.c_str(), output.c_str());
        return false;
    }
    // Every picture must really have that many slices (NAL units of types 1
    // and 5), or the slice threads would have nothing to share.
    for (size_t u = 0; u < clip.units.size(); ++u) {
        const Bytes& unit = clip.units[u];
        int found = 0;
        for (size_t i = 0; i + 3 < unit.size(); ++i)
            if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
                const int type = unit[i + 3] & 0x1f;
                found += type == 1 || type == 5;
                i += 2;
            }
        if (found != slices) {
            std::fprintf(stderr, "decoder_bench: %s: unit %zu has %d slices, not %d\n", path.c_str(), u,
                         found, slices);
            return false;
        }
    }
    for (const Bytes& unit : clip.units) {
        Bytes padded(unit);
        padded.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        clip.padded.push_back(std::move(padded));
    }
    g_clips[{height, slices}] = std::move(clip);
    return true;
}

bool hashReference(Clip& clip, double& hashMs);

// libavcodec's H.264 decoder driven directly: slice threads with the low-delay
// flag as the task sets it up, or frame threads (which the low-delay flag
// would turn off) as ffmpeg uses it.
class DirectDecoder
{
public:
    enum Mode { SliceThreads, FrameThreads };

    DirectDecoder(int threads, Mode mode)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_context = avcodec_alloc_context3(codec);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (m_context == nullptr || m_packet == nullptr || m_frame == nullptr) {
            m_error = "cannot allocate the decoder";
            return;
        }
        m_context->thread_count = threads;
        m_context->thread_type = mode == SliceThreads ? FF_THREAD_SLICE : FF_THREAD_FRAME;
        if (mode == SliceThreads)
            m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (avcodec_open2(m_context, codec, nullptr) < 0)
            m_error = "cannot open the decoder";
    }
    ~DirectDecoder()
    {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_context);
    }
    DirectDecoder(const DirectDecoder&) = delete;
    DirectDecoder& operator=(const DirectDecoder&) = delete;

    // Decodes the whole clip once, hashing every picture into check (when
    // given), then drains and resets the decoder for the next run. Keeps the
    // latency of every picture (from sending its unit to receiving it) and the
    // most pictures held back at once. False with error() set on a failure.
    bool decode(const Clip& clip, PictureCheck* check)
    {
        if (!m_error.empty())
            return false;
        m_sent.assign(clip.padded.size(), 0);
        size_t received = 0;
        for (size_t i = 0; i < clip.padded.size(); ++i) {
            m_packet->data = const_cast<uint8_t*>(clip.padded[i].data());
            m_packet->size = int(clip.units[i].size());
            m_packet->pts = int64_t(i);
            m_packet->dts = int64_t(i);
            m_sent[i] = nowNs();
            const int status = avcodec_send_packet(m_context, m_packet);
            m_packet->data = nullptr;
            m_packet->size = 0;
            if (status < 0) {
                m_error = "the decoder refused unit " + std::to_string(i);
                return false;
            }
            if (!receive(check, received))
                return false;
            m_held = std::max(m_held, int(i + 1 - received));
        }
        avcodec_send_packet(m_context, nullptr);
        if (!receive(check, received))
            return false;
        avcodec_flush_buffers(m_context);
        return true;
    }

    const std::string& error() const { return m_error; }
    int held() const { return m_held; }
    double latencyMs() const { return median(m_latenciesMs); }
    void clearLatencies()
    {
        m_latenciesMs.clear();
        m_held = 0;
    }

private:
    bool receive(PictureCheck* check, size_t& received)
    {
        for (;;) {
            const int status = avcodec_receive_frame(m_context, m_frame);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return true;
            if (status < 0) {
                m_error = "the decoder failed";
                return false;
            }
            if (m_frame->format != AV_PIX_FMT_YUV420P) {
                m_error = "a picture not in 8-bit 4:2:0";
                av_frame_unref(m_frame);
                return false;
            }
            const int64_t unit = m_frame->pts;
            if (unit >= 0 && size_t(unit) < m_sent.size())
                m_latenciesMs.push_back(double(nowNs() - m_sent[size_t(unit)]) / 1e6);
            if (check != nullptr)
                check->add(unit, hashOf(*m_frame));
            else
                m_hashes.push_back(hashOf(*m_frame));
            ++received;
            av_frame_unref(m_frame);
        }
    }

    friend bool hashReference(Clip& clip, double& hashMs);
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    std::string m_error;
    std::vector<int64_t> m_sent;
    std::vector<double> m_latenciesMs;
    std::vector<uint64_t> m_hashes; // without a check: the pictures' hashes in order
    int m_held = 0;
};

// The reference pictures of a clip: decoded on one thread, hashed in order
// (one picture per unit, the unit order). Also times the hash pass alone.
bool hashReference(Clip& clip, double& hashMs)
{
    DirectDecoder decoder(1, DirectDecoder::SliceThreads);
    if (!decoder.decode(clip, nullptr) || decoder.m_hashes.size() != clip.units.size()) {
        std::fprintf(stderr, "decoder_bench: the reference decoder gave %zu pictures of %zu from %s %s\n",
                     decoder.m_hashes.size(), clip.units.size(), clip.path.c_str(), decoder.error().c_str());
        return false;
    }
    clip.hashes = decoder.m_hashes;
    // The hash pass's own cost, on a picture of the clip's size.
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = decoder.m_context->width;
    frame->height = decoder.m_context->height;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return false;
    }
    av_frame_make_writable(frame);
    for (int i = 0; i < 3; ++i)
        std::memset(frame->data[i], 0x55,
                    size_t(frame->linesize[i]) * size_t(i == 0 ? frame->height : frame->height / 2));
    const int64_t begin = nowNs();
    uint64_t sum = 0;
    constexpr int kPasses = 20;
    for (int i = 0; i < kPasses; ++i)
        sum += hashOf(*frame);
    benchmark::DoNotOptimize(sum);
    hashMs = double(nowNs() - begin) / 1e6 / kPasses;
    av_frame_free(&frame);
    return true;
}

// Hashes every picture the decoder task puts out into the current check.
class HashingSink : public Muvra::Task
{
public:
    explicit HashingSink(const std::string& name) : Task(name, "HashingSink", false)
    {
        addInputPin("in", "image", "Image_Raw");
    }
    void commence() override {}
    void conclude() override {}
    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext*) override
    {
        const auto* image = static_cast<const Media_Image_Raw*>(media[0]);
        const uint64_t hash = hashOf(*image);
        const int64_t unit = image->getTimestamp();
        Muvra::endMediaUsage(media[0]);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_check != nullptr)
            m_check->add(unit, hash);
        m_changed.notify_all();
        return true;
    }
    void expect(PictureCheck* check)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_check = check;
    }
    // Waits until count pictures have come or one was wrong, until the
    // deadline; false when neither happened.
    bool waitFor(size_t count, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_until(lock, deadline,
                                    [&] { return m_check->failed() || m_check->count() >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    PictureCheck* m_check = nullptr;
};

void concluded(bool error, const std::string& text)
{
    if (error)
        std::fprintf(stderr, "decoder_bench: the graph concluded with an error: %s\n", text.c_str());
}

// The decoder task's graph on one clip.
class TaskSide
{
public:
    TaskSide(const std::string& suffix, const Clip& clip, int decoderThreads) : m_clip(clip)
    {
        m_source = new ClipKit::ClipSource("source" + suffix, &clip.units);
        auto* decoder = new UMCVideoDecompressor("umcdecoder" + suffix);
        m_sink = new HashingSink("sink" + suffix);
        Muvra::connect(m_source, "out", "video", "video", "in", decoder);
        Muvra::connect(decoder, "out", "image", "image", "in", m_sink);
        decoder->setCodec(0);
        decoder->setNumThreads(decoderThreads);
    }
    ~TaskSide() { Muvra::destroy(m_source); }
    TaskSide(const TaskSide&) = delete;
    TaskSide& operator=(const TaskSide&) = delete;

    // Decodes the clip once; its seconds from the start to the last picture,
    // or a negative value with error set. A wrong picture stops the graph at
    // once, a lost one once it is taken as lost.
    double decode(std::string& error)
    {
        PictureCheck check(m_clip);
        m_sink->expect(&check);
        const auto begin = std::chrono::steady_clock::now();
        Muvra::start(m_source, concluded, "bench");
        const bool all = m_sink->waitFor(m_clip.units.size(), begin + kLostAfter);
        const auto end = std::chrono::steady_clock::now();
        if (!Muvra::stopTryWait(m_source, 60000)) {
            std::fprintf(stderr, "decoder_bench: the decoder task's graph does not stop\n");
            std::abort();
        }
        m_sink->expect(nullptr);
        error = check.error();
        if (!all)
            error += " (waited " + std::to_string(kLostAfter.count()) + " s for the last)";
        if (!error.empty())
            return -1;
        return std::chrono::duration<double>(end - begin).count();
    }

private:
    const Clip& m_clip;
    ClipKit::ClipSource* m_source = nullptr;
    HashingSink* m_sink = nullptr;
};

enum Side { kTask = 0, kSlice, kFrame, kSides };
constexpr const char* kSideNames[kSides] = {"decoder task", "slice threads", "frame threads"};

void BM_Decoders(benchmark::State& state)
{
    const int height = int(state.range(0));
    const int threads = int(state.range(1));
    const Clip& clip = g_clips.at({height, threads});
    const std::string suffix = std::to_string(height) + "_" + std::to_string(threads);
    // The receiver's decoder threads for one stream on this many pipeline threads.
    const int decoderThreads =
        UMCVideoDecompressor::threadsFor(threads, 1, std::thread::hardware_concurrency());
    Muvra::setNumThreads(unsigned(threads));
    TaskSide task(suffix, clip, decoderThreads);
    DirectDecoder slice(decoderThreads, DirectDecoder::SliceThreads);
    DirectDecoder frame(decoderThreads, DirectDecoder::FrameThreads);
    std::vector<Side> order{kTask, kSlice};
    if (decoderThreads > 1)
        order.push_back(kFrame); // on one thread it is the slice decoder again

    // One decode of the clip on a side: its seconds, or negative with error set.
    auto decode = [&](Side side, std::string& error) -> double {
        if (side == kTask)
            return task.decode(error);
        DirectDecoder& direct = side == kSlice ? slice : frame;
        PictureCheck check(clip);
        const int64_t begin = nowNs();
        const bool decoded = direct.decode(clip, &check);
        const int64_t end = nowNs();
        error = decoded ? check.error() : direct.error();
        return error.empty() ? double(end - begin) / 1e9 : -1;
    };

    std::array<std::vector<double>, kSides> fps;
    std::string error;
    for (auto _ : state) {
        for (Side side : order)
            if (decode(side, error) < 0) {
                error = std::string(kSideNames[side]) + " (warm-up): " + error;
                break;
            }
        slice.clearLatencies();
        frame.clearLatencies();
        for (int repetition = 0; repetition < kRepetitions && error.empty(); ++repetition) {
            std::vector<Side> turn = order;
            if (repetition % 2)
                std::reverse(turn.begin(), turn.end());
            for (Side side : turn) {
                const double seconds = decode(side, error);
                if (seconds < 0) {
                    error = std::string(kSideNames[side]) + ": " + error;
                    break;
                }
                fps[side].push_back(double(clip.units.size()) / seconds);
            }
        }
        if (!error.empty()) {
            g_failed = true;
            state.SkipWithError(error.c_str());
            break;
        }
    }
    if (!error.empty())
        return;

    Row row;
    row.decoderThreads = decoderThreads;
    row.taskFps = median(fps[kTask]);
    row.sliceFps = median(fps[kSlice]);
    row.frameFps = median(fps[kFrame]);
    // The task's rate over the other side's in each repetition: median, lowest, highest.
    auto ratios = [&](Side other) {
        std::vector<double> values;
        for (size_t i = 0; i < fps[kTask].size() && i < fps[other].size(); ++i)
            values.push_back(fps[kTask][i] / fps[other][i]);
        return QxBench::spreadOf(values);
    };
    row.ratio = ratios(kSlice);
    row.sliceLatencyMs = slice.latencyMs();
    row.sliceHeld = slice.held();
    if (decoderThreads > 1) {
        row.frameRatio = ratios(kFrame);
        row.frameLatencyMs = frame.latencyMs();
        row.frameHeld = frame.held();
    }
    g_rows[{height, threads}] = row;
    state.counters["task_fps"] = row.taskFps;
    state.counters["slice_fps"] = row.sliceFps;
    state.counters["ratio"] = row.ratio.median;
    if (decoderThreads > 1)
        state.counters["frame_fps"] = row.frameFps;
}

void registerAll()
{
    for (int height : {1080, 2160})
        for (int threads : {1, 2, 4})
            benchmark::RegisterBenchmark("Decoders", BM_Decoders)
                ->Args({height, threads})
                ->ArgNames({"height", "threads"})
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
}


int g_nice = QxBench::kWorkersNice;

void printTable()
{
    std::printf("\nBoth sides' threads at nice %d (the task's workers as the receiver runs them, the "
                "reference's slice threads taken from the process).\n",
                g_nice);
    std::printf(
        "\nFrames per second, medians of %d repetitions timed side by side, on clips of as many slices "
        "per picture as threads; every picture checked against the reference decoder's (the hash pass "
        "is in both sides' times: %.2f ms per 1080p picture, %.2f ms per 4K picture).\n",
        kRepetitions, g_hashMsPerPicture[0], g_hashMsPerPicture[1]);
    std::printf(
        "task: the decoder task in its graph; slice: libavcodec with the task's settings (slice "
        "threads, low delay); ratio: task over slice in the same repetition, median (lowest-highest), "
        "target 0.9 or better; latency: median ms from sending a unit to its picture.\n"
        "Not the same hashing: with more than one worker the task's sink hashes on another pipeline "
        "worker, overlapping the next decode; libavcodec's side hashes in series between its calls. "
        "hash %%: the hash pass's share of a slice-side picture's time, by which the ratio may lean "
        "towards the task (-: one worker, both sides hash in series).\n");
    std::printf("%-7s %-8s %-7s %-9s %10s %10s %18s %7s %12s\n", "height", "threads", "slices", "dec. thr.",
                "task fps", "slice fps", "ratio (min-max)", "hash %", "slice lat.");
    for (const auto& [key, row] : g_rows) {
        char hashShare[16] = "-";
        if (key.second > 1)
            std::snprintf(hashShare, sizeof hashShare, "%.1f",
                          g_hashMsPerPicture[key.first == 1080 ? 0 : 1] * row.sliceFps / 1000.0 * 100.0);
        std::printf("%-7d %-8d %-7d %-9d %10.1f %10.1f %18s %7s %12.2f\n", key.first, key.second, key.second,
                    row.decoderThreads, row.taskFps, row.sliceFps,
                    QxBench::spreadText(row.ratio).c_str(), hashShare, row.sliceLatencyMs);
    }

    std::printf(
        "\nFFmpeg's frame threading (ffmpeg's default for -threads N) on the same clips, not like with "
        "like: it decodes pictures ahead and returns each one later, which the receiver cannot accept. "
        "held: the most units sent whose pictures had not come out; extra latency: its median latency "
        "less the slice-threaded decoder's.\n");
    std::printf("%-7s %-8s %10s %18s %8s %12s %14s\n", "height", "threads", "frame fps", "task/frame", "held",
                "latency ms", "extra ms");
    for (const auto& [key, row] : g_rows) {
        if (row.decoderThreads < 2)
            continue;
        std::printf("%-7d %-8d %10.1f %18s %8d %12.2f %14.2f\n", key.first, key.second, row.frameFps,
                    QxBench::spreadText(row.frameRatio).c_str(), row.frameHeld,
                    row.frameLatencyMs, row.frameLatencyMs - row.sliceLatencyMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    g_nice = QxBench::runAtWorkersNice();
    av_log_set_level(AV_LOG_ERROR);
    char folder[] = "/tmp/decoder_bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("decoder_bench: mkdtemp");
        return 1;
    }
    g_folder = folder;
    bool made = true;
    for (int slices : {1, 2, 4})
        made = made && makeClip(1920, 1080, 120, slices) && makeClip(3840, 2160, 60, slices);
    for (auto& [key, clip] : g_clips) {
        double hashMs = 0;
        made = made && hashReference(clip, hashMs);
        g_hashMsPerPicture[key.first == 1080 ? 0 : 1] = hashMs;
    }
    int status = 1;
    if (made) {
        Muvra::begin();
        benchmark::Initialize(&argc, argv);
        registerAll();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        Muvra::end();
        printTable();
        status = g_failed ? 1 : 0;
        if (g_failed)
            std::printf("\nFAILED: a row's pictures were wrong or lost (see its error above).\n");
    }
    run("rm -rf " + g_folder);
    return status;
}
