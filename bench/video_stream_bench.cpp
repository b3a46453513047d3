// Video stream benchmark: pre-encoded H.264 frames (libx264, the scripted
// Sender's picture) sent by the scripted Sender over loopback Ice to the
// receiver's video plane servant, decoded by the media graph and written
// into a display model, whole and in 4 slices, 1080p and 4K, on 1, 2 and 4
// scheduler threads; against ffmpeg decoding the same pictures in the same
// structure in the same run (target: 0.9 of ffmpeg or better):
//
// - whole frames: one slice per picture, decoded by one decoder with N
//   slice threads, as the receiver's decoder is set up:
//   `ffmpeg -threads N -thread_type slice -filter_threads N -i clip
//   -pix_fmt bgra -f null -`. ffmpeg's own default, frame threads (which
//   hold N-1 pictures back), is printed beside it for scale, not as the
//   ratio's reference.
// - 4 slices: the receiver decodes the four slice streams side by side, one
//   decoder each, on its N threads; the reference runs one single-threaded
//   ffmpeg per slice stream (`-threads 1 -filter_threads 1`), N of them at a
//   time, and counts one frame per four slice pictures.
//
// Each row runs both sides once per repetition (3 by default), in turn, the
// order reversed every other repetition, so that a change in the machine's
// load falls on both alike; the ratio is the median of the repetitions' own
// ratios (receiver over ffmpeg in the same repetition) with the lowest and
// highest, and the other figures are medians of the repetitions.
//
// Each ffmpeg clip holds its frames kClipRepeats times over (every copy
// begins with an IDR picture and its headers); the times are ffmpeg's own
// (`-benchmark` rtime, without its start-up), a group of processes run side
// by side taking as long as the slowest of them. ffmpeg reads its clip from
// a file: no transport is on its side.
//
// Every receiver run is checked: all its frames must come out (but the ones
// its decoders still hold), and the model's picture after the run, when n
// frames have been written into it, must be frame n - 1 as FFmpeg's
// reference decode of the same access units makes it (each slice in its
// place, converted by the reference kernel, within 1 per colour byte). A run that fails either, or
// an ffmpeg run that fails, fails its row and the program's exit status.
//
// Also prints p50/p99 latency from the first sendData of a frame to the end
// of its write into the model, the bytes copied per frame, and the receiver
// over SSL at N=2: its ratio is against the same file reference as the TCP
// rows (in the same repetition), and its rate against the receiver's own TCP
// row at N=2 in the same repetition is printed beside it (SSL/TCP).
//
// The scheduler's thread count is set once per process, so every
// configuration runs in a child process of this program ("--child").
//
//   video_stream_bench [frames (150)] [repetitions (3)]
#include "app/IceAppTestSupport.h"
#include "app/PropertyAccessors.h"
#include "core/ZindraRegistry.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "muvra/Framework.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"
#include "support/H264ReferenceDecoder.h"
#include "support/ScriptedStreamFeeder.h"
#include "video/ConsumerFactoryBase.h"
#include "video/DisplayModelAdapter.h"
#include "video/IStreamAdapterSession.h"
#include "video/MediaControl.h"
#include "video/VideoStreamAdapter.h"
#include "video/FeederReference.h"

#include "Percentile.h"

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kSession = 3;
// ffmpeg's clips hold the frames this many times over, so that its start-up
// weighs little.
constexpr int kClipRepeats = 5;
constexpr int kDefaultRepetitions = 3;

// Counts the bytes written into the model and time-stamps each frame's end.
class TimedModel : public Receiver::IDisplayModel
{
public:
    explicit TimedModel(Receiver::DisplayModel& model) : m_inner(model) {}
    int width() override { return m_inner.width(); }
    int height() override { return m_inner.height(); }
    int bufferSize() override { return m_inner.bufferSize(); }
    void lock() override { m_inner.lock(); }
    void unlock() override { m_inner.unlock(); }
    void setResolution(int w, int h) override { m_inner.setResolution(w, h); }
    void writePixels(const uint8_t* source, int length, int offset) override
    {
        m_inner.writePixels(source, length, offset);
        written += uint64_t(length);
        if (int64_t(offset) + length >= int64_t(m_inner.bufferSize()))
            ++m_framesWritten;
    }
    void modify(int x, int y, int w, int h) override { m_inner.modify(x, y, w, h); }
    void addDirtyRect(int x, int y, int w, int h) override { m_inner.addDirtyRect(x, y, w, h); }
    void endUpdate() override
    {
        m_inner.endUpdate();
        std::lock_guard<std::mutex> lock(m_mutex);
        ends.push_back(Clock::now());
        m_changed.notify_all();
    }
    void setCursorPosition(int x, int y) override { m_inner.setCursorPosition(x, y); }
    void postCursorShape(const Cursors::ICursorShapeData& shape) override { m_inner.postCursorShape(shape); }

    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return ends.size() >= count; });
    }
    std::vector<Clock::time_point> endTimes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ends;
    }
    std::atomic<uint64_t> written{0};
    // Frames written into the model so far (the writes that reach the end
    // of its buffer): exact while the model's lock is held, as every frame
    // is written under it.
    size_t framesWritten() const { return m_framesWritten; }

private:
    std::atomic<size_t> m_framesWritten{0};
    Receiver::DisplayModelAdapter m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Clock::time_point> ends;
};

class BenchSession : public Receiver::IStreamAdapterSession
{
public:
    explicit BenchSession(Receiver::IDisplayModel* model) : m_model(model) {}
    Receiver::IDisplayModel* getDisplayModel() override { return m_model; }
    std::shared_ptr<Utilities::IConnectionStatisticsProvider> getConnectionStatisticsProvider() override
    {
        return nullptr;
    }
    bool isConnected() override { return true; }

private:
    Receiver::IDisplayModel* m_model;
};

class TcpFactory : public MediaStream::ConsumerFactoryBase
{
public:
    using ConsumerFactoryBase::ConsumerFactoryBase;

protected:
    std::string endpointWord() const override { return "tcp"; }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// FFmpeg's reference decode of the feeder's frames first ... last (frame
// numbers from 0 in sending order): each slice's picture in its place,
// converted to BGRA by the reference kernel.
std::vector<VideoKit::Frame> referencePictures(const QxTest::ScriptedStreamFeeder& feeder, size_t first, size_t last)
{
    const int width = feeder.width(), height = feeder.height();
    std::vector<std::vector<uint8_t>> yuv(last - first + 1, std::vector<uint8_t>(size_t(width) * height * 3 / 2));
    for (int s = 0; s < feeder.sliceCount(); ++s) {
        const auto& slice = feeder.slices()[size_t(s)];
        const auto& units = feeder.accessUnits(s);
        const std::vector<QxTest::H264ReferenceDecoder::Bytes> prefix(
            units.begin(), units.begin() + std::ptrdiff_t(std::min(units.size(), last + 1)));
        const auto pictures = QxTest::H264ReferenceDecoder::decode(prefix);
        for (size_t f = first; f <= last && f < pictures.size(); ++f) {
            const uint8_t* src = pictures[f].yuv.data();
            for (int p = 0; p < 3; ++p) {
                const int shift = p ? 1 : 0;
                const int planeWidth = width >> shift, sliceWidth = slice.width >> shift;
                uint8_t* plane = yuv[f - first].data() + (p == 0 ? 0 : size_t(width) * height * (p == 1 ? 4 : 5) / 4);
                for (int row = 0; row < (slice.height >> shift); ++row, src += sliceWidth)
                    std::copy(src, src + sliceWidth,
                              plane + size_t((slice.y >> shift) + row) * planeWidth + (slice.x >> shift));
            }
        }
    }
    std::vector<VideoKit::Frame> out;
    for (const auto& picture : yuv) {
        const uint8_t* y = picture.data();
        const uint8_t* u = y + size_t(width) * height;
        const uint8_t* v = u + size_t(width) * height / 4;
        VideoKit::Frame bgra(size_t(width) * height * 4);
        PixelKernels::yuv420ToBgra({y, width}, {u, width / 2}, {v, width / 2}, bgra.data(), width * 4, width,
                                   height, 0);
        out.push_back(std::move(bgra));
    }
    return out;
}

// "" when the model's picture is the reference decode's frame of its
// number: with n frames written into the model, frame n - 1 (so a lost
// frame, written or not, shows); else what is wrong.
std::string checkPicture(Receiver::DisplayModel& model, TimedModel& timed, const QxTest::ScriptedStreamFeeder& feeder)
{
    VideoKit::Frame shown;
    size_t written = 0;
    {
        std::lock_guard<QRecursiveMutex> lock(model.mutex());
        if (model.width() != feeder.width() || model.height() != feeder.height())
            return "the model is " + std::to_string(model.width()) + "x" + std::to_string(model.height());
        const uint8_t* pixels = model.frameBuffer().data();
        shown.assign(pixels, pixels + size_t(feeder.width()) * feeder.height() * 4);
        written = timed.framesWritten();
    }
    const size_t sent = size_t(feeder.framesSent());
    if (written == 0 || written > sent)
        return std::to_string(written) + " frames written of " + std::to_string(sent) + " sent";
    // The frames around it, to say which one the picture is when it is not.
    const size_t first = written >= 4 ? written - 4 : 0;
    const size_t last = std::min(sent - 1, written + 1);
    std::vector<VideoKit::Frame> references;
    try {
        references = referencePictures(feeder, first, last);
    } catch (const std::exception& e) {
        return std::string("the reference decode failed: ") + e.what();
    }
    const size_t expected = written - 1;
    if (VideoKit::sameColours(references[expected - first], shown))
        return std::string();
    std::string instead = "none of frames " + std::to_string(first) + "-" + std::to_string(last);
    for (size_t f = first; f <= last; ++f)
        if (VideoKit::sameColours(references[f - first], shown))
            instead = "frame " + std::to_string(f);
    return "after " + std::to_string(written) + " frames written the model's picture is not the reference decode's frame " +
           std::to_string(expected) + " but " + instead;
}

// One configuration; prints "RESULT fps p50 p99 modelBytes payloadBytes"
// when every frame came out and the picture is right, else says on stderr
// what failed and returns 1. With a clip prefix, also writes each slice
// stream s as <prefix><s>.h264.
int child(int width, int height, int slices, int threads, bool ssl, int frames, const std::string& clip)
{
    Receiver::setIntProperty("ImageCodec.DecodePipeline.Threads", threads);
    Muvra::begin();
    const QxTest::IceProperties properties = ssl ? QxAppTest::sslProperties() : QxTest::IceProperties();
    int status = 0;
    {
        QxTest::ScriptedSender sender(properties);
        QxTest::IceTestPair ice({}, properties);
        Ice::ObjectAdapterPtr adapter = ice.clientAdapter();
        auto makeAdapter = [adapter](bool) { return adapter; };
        std::shared_ptr<MediaStream::ConsumerFactoryBase> factory =
            ssl ? MediaStream::ConsumerFactoryBase::createById(kSession, new MediaStream::ConsumerFactoryBase(makeAdapter))
                : MediaStream::ConsumerFactoryBase::createById(kSession, new TcpFactory(makeAdapter));
        factory->createMediaControl();
        auto control = Zindra::ZindraRegistry::instance()->get<MediaStream::MediaControl>();
        Receiver::DisplayModel model;
        TimedModel timed(model);
        BenchSession session(&timed);
        auto streamControl = sender.proxyOn<MediaStream::IStreamControlPrx>(ice.client(),
                                                                           QxTest::ScriptedSender::streamControlName);
        factory->createVideoStream("127.0.0.1", sender.port(), std::make_shared<Receiver::VideoStreamAdapter>(&session),
                                   false, kSession, streamControl);
        control->startAllStreams(kSession);
        auto plane = sender.streams().videoPlane();

        QxTest::ScriptedStreamFeeder feeder(width, height, slices);
        const int warm = 10;
        std::vector<std::vector<QxTest::ScriptedStreamFeeder::Bytes>> encoded;
        uint64_t payloadBytes = 0;
        for (int f = 0; f < warm + frames; ++f) {
            encoded.push_back(feeder.encodeFrame());
            if (f >= warm)
                for (const auto& p : encoded.back())
                    payloadBytes += p.size();
        }
        if (!clip.empty()) {
            // Each slice stream as sent (without its trailers), for ffmpeg,
            // kClipRepeats times in its own file; every copy starts with an
            // IDR picture.
            for (int s = 0; s < feeder.sliceCount(); ++s) {
                std::ofstream out(clip + std::to_string(s) + ".h264", std::ios::binary);
                for (int r = 0; r < kClipRepeats; ++r)
                    for (const auto& unit : feeder.accessUnits(s))
                        out.write(reinterpret_cast<const char*>(unit.data()), std::streamsize(unit.size()));
            }
        }
        for (int f = 0; f < warm; ++f)
            feeder.send(plane, encoded[size_t(f)]);
        timed.waitFor(size_t(warm - 2));
        // Every frame still held by a decoder is out once the next ones came.
        const size_t base = timed.endTimes().size();
        const uint64_t writtenBefore = timed.written;
        std::vector<Clock::time_point> sent;
        for (int f = warm; f < warm + frames; ++f) {
            sent.push_back(Clock::now());
            feeder.send(plane, encoded[size_t(f)]);
        }
        const size_t wanted = size_t(warm + frames) - 2;
        if (!timed.waitFor(wanted)) {
            std::fprintf(stderr, "video_stream_bench: frames missing: %zu of %zu came out in 120 s\n",
                         timed.endTimes().size(), wanted);
            status = 1;
        }
        const std::string pictureError = status == 0 ? checkPicture(model, timed, feeder) : std::string();
        if (!pictureError.empty()) {
            std::fprintf(stderr, "video_stream_bench: %s\n", pictureError.c_str());
            status = 1;
        }
        const auto ends = timed.endTimes();
        // Frame k of the measured run ends as the (warm + k)-th end overall;
        // ends before base belong to the warm-up.
        std::vector<double> latencies;
        const size_t held = (warm + frames) - wanted; // never ended: decoder-held
        for (size_t k = 0; k + held < sent.size() && warm + k < ends.size(); ++k)
            if (warm + k >= base)
                latencies.push_back(std::chrono::duration<double, std::milli>(ends[warm + k] - sent[k]).count());
        if (status == 0) {
            const double seconds = std::chrono::duration<double>(ends.back() - sent.front()).count();
            const double measured = double(ends.size() - base);
            const uint64_t copied = timed.written - writtenBefore;
            std::printf("RESULT %.2f %.2f %.2f %.0f %.0f\n", measured / seconds, percentile(latencies, 0.5),
                        percentile(latencies, 0.99), double(copied) / measured, double(payloadBytes) / frames);
        }
        control->destroyAllStreamsWithoutCommunication(kSession);
        control.reset();
        factory.reset();
        Zindra::ZindraRegistry::instance()->removeAll();
    }
    Muvra::end();
    return status;
}

struct Result
{
    bool ok = false;
    double fps = 0, p50 = 0, p99 = 0, copied = 0, payload = 0;
    std::string error; // why the run failed
};

// The child's lines naming this program on its standard error, or its last
// line when none does.
std::string childError(const std::string& path)
{
    std::ifstream in(path);
    std::string line, last, named;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        last = line;
        if (line.compare(0, 20, "video_stream_bench: ") == 0)
            named += (named.empty() ? "" : "; ") + line.substr(20);
    }
    return named.empty() ? last : named;
}

// Runs one configuration in a child process; its standard error goes to
// errorFile, and a child that exits otherwise than with 0 or prints no
// result fails.
Result runChild(const std::string& self, int w, int h, int slices, int threads, bool ssl, int frames,
                const std::string& clip, const std::string& errorFile)
{
    const std::string command = self + " --child " + std::to_string(w) + " " + std::to_string(h) + " " +
                                std::to_string(slices) + " " + std::to_string(threads) + " " + (ssl ? "1" : "0") +
                                " " + std::to_string(frames) + " " + (clip.empty() ? "-" : clip) + " 2>" + errorFile;
    Result r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        r.error = "the child could not be started";
        return r;
    }
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    const size_t at = output.find("RESULT ");
    const bool parsed = at != std::string::npos &&
                        std::sscanf(output.c_str() + at + 7, "%lf %lf %lf %lf %lf", &r.fps, &r.p50, &r.p99,
                                    &r.copied, &r.payload) == 5;
    const bool exited = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.ok = parsed && exited && r.fps > 0;
    if (!r.ok) {
        std::string how = status == -1               ? "no exit status"
                          : WIFSIGNALED(status)      ? "killed by signal " + std::to_string(WTERMSIG(status))
                          : WEXITSTATUS(status) != 0 ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                     : "no result printed";
        const std::string why = childError(errorFile);
        r.error = how + (why.empty() ? "" : ": " + why);
    }
    return r;
}

// The seconds of one ffmpeg decode to BGRA, started now: its output pipe,
// read by finish().
class FfmpegRun
{
public:
    FfmpegRun(const std::string& clip, const std::string& threading)
        : m_pipe(popen(("ffmpeg -nostdin -hide_banner " + threading + " -benchmark -i " + clip +
                        " -pix_fmt bgra -f null - 2>&1")
                           .c_str(),
                       "r"))
    {
    }
    FfmpegRun(const FfmpegRun&) = delete;
    FfmpegRun& operator=(const FfmpegRun&) = delete;
    ~FfmpegRun() { finish(); }
    // ffmpeg's own time (rtime), 0 when it failed.
    double finish()
    {
        if (!m_pipe)
            return m_seconds;
        std::string output;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_pipe)) > 0)
            output.append(buffer, n);
        const int status = pclose(m_pipe);
        m_pipe = nullptr;
        const size_t at = output.find("rtime=");
        if (status == 0 && at != std::string::npos)
            m_seconds = std::atof(output.c_str() + at + 6);
        return m_seconds;
    }

private:
    FILE* m_pipe;
    double m_seconds = 0;
};

// Frames per second of one ffmpeg run decoding the clip and converting to
// BGRA with the given threading options; 0 when it failed.
double ffmpegFps(const std::string& clip, const std::string& threading, int framesPerPass)
{
    const double seconds = FfmpegRun(clip, threading).finish();
    return seconds > 0 ? framesPerPass * kClipRepeats / seconds : 0.0;
}

// The same for slice streams decoded side by side as the receiver does: one
// single-threaded ffmpeg per slice stream, `threads` of them at a time. A
// group takes as long as its slowest; a pass of the four slice streams
// counts framesPerPass whole frames.
double ffmpegSlicesFps(const std::vector<std::string>& clips, int threads, int framesPerPass)
{
    const size_t group = size_t(std::max(1, threads));
    double seconds = 0;
    for (size_t first = 0; first < clips.size(); first += group) {
        std::vector<std::unique_ptr<FfmpegRun>> runs;
        for (size_t c = first; c < std::min(clips.size(), first + group); ++c)
            runs.push_back(std::make_unique<FfmpegRun>(clips[c], "-threads 1 -filter_threads 1"));
        double slowest = 0;
        for (auto& r : runs) {
            const double t = r->finish();
            if (t <= 0)
                return 0.0;
            slowest = std::max(slowest, t);
        }
        seconds += slowest;
    }
    return seconds > 0 ? framesPerPass * kClipRepeats / seconds : 0.0;
}

// One row's repetitions: the receiver's runs, the reference's rates and the
// receiver's rate over the reference's in each; error when a run failed.
struct Row
{
    std::vector<double> fps, reference, frameThreads, ratios, p50, p99, copied, payload;
    std::vector<double> overTcp; // the SSL row: its rate over the TCP row's in the same repetition
    std::string error;

    void add(const Result& r, double referenceFps)
    {
        fps.push_back(r.fps);
        reference.push_back(referenceFps);
        ratios.push_back(r.fps / referenceFps);
        p50.push_back(r.p50);
        p99.push_back(r.p99);
        copied.push_back(r.copied);
        payload.push_back(r.payload);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 9 && std::string(argv[1]) == "--child") {
        QGuiApplication app(argc, argv);
        return child(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                     std::string(argv[6]) == "1", std::atoi(argv[7]), std::string(argv[8]) == "-" ? "" : argv[8]);
    }
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    const int frames = argc > 1 ? std::max(20, std::atoi(argv[1])) : 150;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRepetitions;
    char folder[] = "/tmp/video_stream_benchXXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string errorFile = std::string(folder) + "/child.err";
    std::printf("ffmpeg: whole rows one decoder on N slice threads (frame threads beside it, for scale); "
                "4-slice rows one single-threaded decoder per slice stream, N side by side. %d repetitions, "
                "both sides in turn in each (order reversed every other one); ratio: the median of the "
                "repetitions' receiver/ffmpeg ratios (lowest-highest); other figures medians. Every "
                "receiver run's frames counted and its last picture checked against FFmpeg's reference "
                "decode.\n",
                repetitions);
    std::printf("%-26s %8s %8s %13s %18s %9s %9s %9s %12s %12s\n", "configuration", "frames/s", "ffmpeg",
                "ffmpeg range", "ratio (min-max)", "frame-thr", "p50 ms", "p99 ms", "model B/fr", "payload B/fr");
    bool failed = false;
    auto line = [&failed](const std::string& name, const Row& row, const std::string& note) {
        if (!row.error.empty() || row.fps.empty()) {
            std::printf("%-26s FAILED: %s\n", name.c_str(), row.error.empty() ? "no run" : row.error.c_str());
            std::fflush(stdout);
            failed = true;
            return;
        }
        const QxBench::Spread reference = QxBench::spreadOf(row.reference);
        const QxBench::Spread ratio = QxBench::spreadOf(row.ratios);
        char frameColumn[16] = "-";
        if (!row.frameThreads.empty())
            std::snprintf(frameColumn, sizeof frameColumn, "%.1f", QxBench::median(row.frameThreads));
        std::printf("%-26s %8.1f %8.1f %6.0f-%-6.0f %18s %9s %9.2f %9.2f %12.0f %12.0f%s%s\n", name.c_str(),
                    QxBench::median(row.fps), reference.median, reference.lowest, reference.highest,
                    QxBench::spreadText(ratio).c_str(), frameColumn, QxBench::median(row.p50),
                    QxBench::median(row.p99), QxBench::median(row.copied), QxBench::median(row.payload),
                    ratio.median >= 0.9 ? "" : "  (below 0.9)", note.c_str());
        std::fflush(stdout);
    };
    struct Stream
    {
        const char* name;
        int width, height, slices, frames;
    };
    const int frames4k = std::max(20, frames / 4);
    const Stream streams[] = {{"1080p whole", 1920, 1080, 1, frames},
                              {"1080p 4 slices", 1920, 1080, 4, frames},
                              {"4K whole", 3840, 2160, 1, frames4k},
                              {"4K 4 slices", 3840, 2160, 4, frames4k}};
    const int warm = 10; // the child's warm-up frames, which its clips hold too
    for (const Stream& stream : streams) {
        const std::string prefix = std::string(folder) + "/clip";
        std::vector<std::string> clips;
        for (int s = 0; s < stream.slices; ++s)
            clips.push_back(prefix + std::to_string(s) + ".h264");
        bool clipsWritten = false;
        for (int threads : {1, 2, 4}) {
            const std::string n = std::to_string(threads);
            const bool withSsl = threads == 2 && stream.height == 1080;
            Row tcp, ssl;
            for (int repetition = 0; repetition < repetitions && tcp.error.empty() && ssl.error.empty();
                 ++repetition) {
                Result tcpRun, sslRun;
                double referenceFps = 0, frameThreadsFps = 0;
                // The receiver, then ffmpeg, the order reversed every other
                // repetition; the first receiver run of a stream writes its
                // clips (the stream is the same in every child), so it comes
                // first.
                auto receiver = [&] {
                    tcpRun = runChild(self, stream.width, stream.height, stream.slices, threads, false,
                                      stream.frames, clipsWritten ? "" : prefix, errorFile);
                    clipsWritten = clipsWritten || tcpRun.ok;
                    if (withSsl && tcpRun.ok)
                        sslRun = runChild(self, stream.width, stream.height, stream.slices, 2, true, stream.frames,
                                          "", errorFile);
                };
                auto reference = [&] {
                    if (!clipsWritten)
                        return;
                    referenceFps =
                        stream.slices == 1
                            ? ffmpegFps(clips[0], "-threads " + n + " -thread_type slice -filter_threads " + n,
                                        stream.frames + warm)
                            : ffmpegSlicesFps(clips, threads, stream.frames + warm);
                    // ffmpeg's frame threads are the same as its slice threads on one.
                    if (stream.slices == 1 && threads > 1)
                        frameThreadsFps =
                            ffmpegFps(clips[0], "-threads " + n + " -thread_type frame -filter_threads " + n,
                                      stream.frames + warm);
                };
                if (repetition % 2 == 0 || !clipsWritten) {
                    receiver();
                    reference();
                } else {
                    reference();
                    receiver();
                }
                const std::string at = " (repetition " + std::to_string(repetition + 1) + ")";
                if (!tcpRun.ok) {
                    tcp.error = "the receiver's run failed" + at + ": " + tcpRun.error;
                    ssl.error = "not run: the TCP run failed";
                    break;
                }
                if (referenceFps <= 0 || (stream.slices == 1 && threads > 1 && frameThreadsFps <= 0)) {
                    tcp.error = ssl.error = "an ffmpeg run failed" + at;
                    break;
                }
                tcp.add(tcpRun, referenceFps);
                if (frameThreadsFps > 0)
                    tcp.frameThreads.push_back(frameThreadsFps);
                if (withSsl) {
                    if (!sslRun.ok) {
                        ssl.error = "the receiver's run failed" + at + ": " + sslRun.error;
                        break;
                    }
                    ssl.add(sslRun, referenceFps);
                    ssl.overTcp.push_back(sslRun.fps / tcpRun.fps);
                }
            }
            line(std::string(stream.name) + ", N=" + n, tcp, "");
            if (withSsl) {
                std::string note = "  (SSL/TCP -)";
                if (!ssl.overTcp.empty())
                    note = "  (SSL/TCP " + QxBench::spreadText(QxBench::spreadOf(ssl.overTcp)) + ")";
                line(std::string(stream.name) + " SSL, N=2", ssl, note);
            }
        }
        for (const std::string& clip : clips)
            std::remove(clip.c_str());
    }
    std::remove(errorFile.c_str());
    rmdir(folder);
    if (failed) {
        std::printf("FAILED: a row's receiver or ffmpeg runs failed (see the row).\n");
        return 1;
    }
    return 0;
}
