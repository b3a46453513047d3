// Video stream benchmark: pre-encoded H.264 frames (libx264, the scripted
// Sender's picture) sent by the scripted Sender over loopback Ice to the
// receiver's video plane servant, decoded by the media graph and written
// into a display model, whole and in 4 slices, 1080p and 4K, on 1, 2 and 4
// scheduler threads; against ffmpeg decoding the same pictures in the same
// structure in the same run, median of 3 ffmpeg runs (target: 0.9 of
// ffmpeg or better):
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
// Each ffmpeg clip holds its frames kClipRepeats times over (every copy
// begins with an IDR picture and its headers); the times are ffmpeg's own
// (`-benchmark` rtime, without its start-up), a group of processes run side
// by side taking as long as the slowest of them. ffmpeg reads its clip from
// a file: no transport is on its side.
//
// Also prints p50/p99 latency from the first sendData of a frame to the end
// of its write into the model, the bytes copied per frame, and the receiver
// over SSL at N=2: its ratio is against the same file reference as the TCP
// rows, and its rate against the receiver's own TCP row at N=2 is printed
// beside it (SSL/TCP).
//
// The scheduler's thread count is set once per process, so every
// configuration runs in a child process of this program ("--child").
#include "app/IceAppTestSupport.h"
#include "app/PropertyAccessors.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayModel.h"
#include "muvra/Framework.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"
#include "support/ScriptedStreamFeeder.h"
#include "video/ConsumerFactoryBase.h"
#include "video/DisplayModelAdapter.h"
#include "video/IStreamAdapterSession.h"
#include "video/MediaControl.h"
#include "video/VideoStreamAdapter.h"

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
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kSession = 3;
// ffmpeg's clips hold the frames this many times over, so that its start-up
// weighs little.
constexpr int kClipRepeats = 5;
constexpr int kFfmpegRuns = 3;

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

private:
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

// One configuration; prints "fps p50 p99 modelBytes payloadBytes". With a
// clip prefix, also writes each slice stream s as <prefix><s>.h264.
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
            std::fprintf(stderr, "video_stream_bench: frames missing\n");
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
        const double seconds =
            std::chrono::duration<double>(ends.back() - sent.front()).count();
        const double measured = double(ends.size() - base);
        const uint64_t copied = timed.written - writtenBefore;
        std::printf("RESULT %.2f %.2f %.2f %.0f %.0f\n", measured / seconds, percentile(latencies, 0.5),
                    percentile(latencies, 0.99), double(copied) / measured, double(payloadBytes) / frames);
        control->destroyAllStreamsWithoutCommunication(kSession);
        control.reset();
        factory.reset();
        Zindra::ZindraRegistry::instance()->removeAll();
    }
    Muvra::end();
    return status;
}

std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

struct Result
{
    bool ok = false;
    double fps = 0, p50 = 0, p99 = 0, copied = 0, payload = 0;
};

Result runChild(const std::string& self, int w, int h, int slices, int threads, bool ssl, int frames,
                const std::string& clip)
{
    const std::string command = self + " --child " + std::to_string(w) + " " + std::to_string(h) + " " +
                                std::to_string(slices) + " " + std::to_string(threads) + " " + (ssl ? "1" : "0") +
                                " " + std::to_string(frames) + " " + (clip.empty() ? "-" : clip) + " 2>/dev/null";
    const std::string output = run(command);
    Result r;
    const size_t at = output.find("RESULT ");
    if (at != std::string::npos)
        r.ok = std::sscanf(output.c_str() + at + 7, "%lf %lf %lf %lf %lf", &r.fps, &r.p50, &r.p99, &r.copied,
                           &r.payload) == 5;
    return r;
}

struct Reference
{
    double median = 0, low = 0, high = 0;
};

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

Reference summary(std::vector<double> rates)
{
    Reference r;
    if (rates.empty())
        return r;
    std::sort(rates.begin(), rates.end());
    r.median = rates[rates.size() / 2];
    r.low = rates.front();
    r.high = rates.back();
    return r;
}

// Frames per second of ffmpeg decoding the clip and converting to BGRA with
// the given threading options: the median of kFfmpegRuns runs, with their
// extremes.
Reference ffmpegFps(const std::string& clip, const std::string& threading, int framesPerPass)
{
    std::vector<double> rates;
    for (int attempt = 0; attempt < kFfmpegRuns; ++attempt) {
        const double seconds = FfmpegRun(clip, threading).finish();
        if (seconds > 0)
            rates.push_back(framesPerPass * kClipRepeats / seconds);
    }
    return summary(rates);
}

// The same for slice streams decoded side by side as the receiver does: one
// single-threaded ffmpeg per slice stream, `threads` of them at a time. A
// group takes as long as its slowest; a pass of the four slice streams
// counts framesPerPass whole frames.
Reference ffmpegSlicesFps(const std::vector<std::string>& clips, int threads, int framesPerPass)
{
    std::vector<double> rates;
    const size_t group = size_t(std::max(1, threads));
    for (int attempt = 0; attempt < kFfmpegRuns; ++attempt) {
        double seconds = 0;
        bool failed = false;
        for (size_t first = 0; first < clips.size(); first += group) {
            std::vector<std::unique_ptr<FfmpegRun>> runs;
            for (size_t c = first; c < std::min(clips.size(), first + group); ++c)
                runs.push_back(std::make_unique<FfmpegRun>(clips[c], "-threads 1 -filter_threads 1"));
            double slowest = 0;
            for (auto& r : runs) {
                const double t = r->finish();
                failed = failed || t <= 0;
                slowest = std::max(slowest, t);
            }
            seconds += slowest;
        }
        if (!failed && seconds > 0)
            rates.push_back(framesPerPass * kClipRepeats / seconds);
    }
    return summary(rates);
}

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
    char folder[] = "/tmp/video_stream_benchXXXXXX";
    if (!mkdtemp(folder))
        return 1;
    std::printf("ffmpeg: whole rows one decoder on N slice threads (frame threads beside it, for scale); "
                "4-slice rows one single-threaded decoder per slice stream, N side by side; median of %d runs "
                "and their range\n",
                kFfmpegRuns);
    std::printf("%-26s %8s %8s %13s %6s %9s %9s %9s %12s %12s\n", "configuration", "frames/s", "ffmpeg",
                "ffmpeg range", "ratio", "frame-thr", "p50 ms", "p99 ms", "model B/fr", "payload B/fr");
    auto line = [](const std::string& name, const Result& r, const Reference& reference,
                   const Reference& frameThreads, const std::string& note) {
        if (!r.ok) {
            std::printf("%-26s failed\n", name.c_str());
            return;
        }
        const double ratio = reference.median > 0 ? r.fps / reference.median : 0.0;
        char frameColumn[16] = "-";
        if (frameThreads.median > 0)
            std::snprintf(frameColumn, sizeof frameColumn, "%.1f", frameThreads.median);
        std::printf("%-26s %8.1f %8.1f %6.0f-%-6.0f %6.2f %9s %9.2f %9.2f %12.0f %12.0f%s%s\n", name.c_str(), r.fps,
                    reference.median, reference.low, reference.high, ratio, frameColumn, r.p50, r.p99, r.copied,
                    r.payload, ratio >= 0.9 ? "" : "  (below 0.9)", note.c_str());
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
        double tcpAt2 = 0;
        for (int threads : {1, 2, 4}) {
            // The first child of a stream writes its clips; the stream is the
            // same in every child.
            const Result result = runChild(self, stream.width, stream.height, stream.slices, threads, false,
                                           stream.frames, threads == 1 ? prefix : "");
            const std::string n = std::to_string(threads);
            const Reference reference =
                stream.slices == 1
                    ? ffmpegFps(clips[0], "-threads " + n + " -thread_type slice -filter_threads " + n,
                                stream.frames + warm)
                    : ffmpegSlicesFps(clips, threads, stream.frames + warm);
            // ffmpeg's frame threads are the same as its slice threads on one.
            const Reference frameThreads =
                stream.slices == 1 && threads > 1
                    ? ffmpegFps(clips[0], "-threads " + n + " -thread_type frame -filter_threads " + n,
                                stream.frames + warm)
                    : Reference();
            line(std::string(stream.name) + ", N=" + n, result, reference, frameThreads, "");
            if (threads == 2) {
                tcpAt2 = result.ok ? result.fps : 0;
                if (stream.height == 1080) {
                    const Result ssl =
                        runChild(self, stream.width, stream.height, stream.slices, 2, true, stream.frames, "");
                    char note[64] = "  (SSL/TCP -)";
                    if (ssl.ok && tcpAt2 > 0)
                        std::snprintf(note, sizeof note, "  (SSL/TCP %.2f)", ssl.fps / tcpAt2);
                    line(std::string(stream.name) + " SSL, N=2", ssl, reference, Reference(), note);
                }
            }
        }
        for (const std::string& clip : clips)
            std::remove(clip.c_str());
    }
    rmdir(folder);
    return 0;
}
