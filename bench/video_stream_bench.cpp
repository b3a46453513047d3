// Video stream benchmark: pre-encoded H.264 frames (libx264, the scripted
// Sender's picture) sent by the scripted Sender over loopback Ice to the
// receiver's video plane servant, decoded by the media graph and written
// into a display model, whole and in 4 slices, on 1 and 2 scheduler
// threads; against `ffmpeg -threads N -i clip -pix_fmt bgra -f null -` on
// the same frames in the same run (target: 0.9 of ffmpeg or better). Also
// prints p50/p99 latency from the first sendData of a frame to the end of
// its write into the model, the bytes copied per frame, SSL against TCP on
// loopback, and 4K whole against sliced.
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
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kSession = 3;
// ffmpeg's clip holds the frames this many times over, so that its start-up
// weighs little.
constexpr int kClipRepeats = 10;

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

// One configuration; prints "fps p50 p99 modelBytes payloadBytes".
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
        if (!clip.empty()) { // the whole frames for ffmpeg, kClipRepeats times (each copy starts with an IDR)
            std::ofstream out(clip, std::ios::binary);
            for (int r = 0; r < kClipRepeats; ++r)
                for (const auto& frame : encoded)
                    out.write(reinterpret_cast<const char*>(frame[0].data()), std::streamsize(frame[0].size()));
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

double ffmpegFps(const std::string& clip, int threads, int frames)
{
    const std::string output = run("ffmpeg -nostdin -hide_banner -threads " + std::to_string(threads) +
                                   " -benchmark -i " + clip + " -pix_fmt bgra -f null - 2>&1");
    const size_t at = output.find("rtime=");
    if (at == std::string::npos)
        return 0;
    const double rtime = std::atof(output.c_str() + at + 6);
    return rtime > 0 ? frames * kClipRepeats / rtime : 0;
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
    const std::string clip = std::string(folder) + "/clip1080.h264";
    const std::string clip4k = std::string(folder) + "/clip2160.h264";
    std::printf("%-26s %8s %8s %6s %9s %9s %12s %12s\n", "configuration", "frames/s", "ffmpeg", "ratio", "p50 ms",
                "p99 ms", "model B/fr", "payload B/fr");
    auto line = [](const std::string& name, const Result& r, double reference) {
        if (!r.ok) {
            std::printf("%-26s failed\n", name.c_str());
            return;
        }
        std::printf("%-26s %8.1f %8.1f %6.2f %9.2f %9.2f %12.0f %12.0f\n", name.c_str(), r.fps, reference,
                    reference > 0 ? r.fps / reference : 0.0, r.p50, r.p99, r.copied, r.payload);
    };
    for (int threads : {1, 2}) {
        const Result whole = runChild(self, 1920, 1080, 1, threads, false, frames, clip);
        const double reference = ffmpegFps(clip, threads, frames + 10);
        line("1080p whole, N=" + std::to_string(threads), whole, reference);
        line("1080p 4 slices, N=" + std::to_string(threads), runChild(self, 1920, 1080, 4, threads, false, frames, ""),
             reference);
    }
    const double reference2 = ffmpegFps(clip, 2, frames + 10);
    line("1080p whole SSL, N=2", runChild(self, 1920, 1080, 1, 2, true, frames, ""), reference2);
    line("1080p 4 slices SSL, N=2", runChild(self, 1920, 1080, 4, 2, true, frames, ""), reference2);
    const int frames4k = std::max(20, frames / 4);
    const Result whole4k = runChild(self, 3840, 2160, 1, 2, false, frames4k, clip4k);
    const double reference4k = ffmpegFps(clip4k, 2, frames4k + 10);
    line("4K whole, N=2", whole4k, reference4k);
    line("4K 4 slices, N=2", runChild(self, 3840, 2160, 4, 2, false, frames4k, ""), reference4k);
    std::remove(clip.c_str());
    std::remove(clip4k.c_str());
    rmdir(folder);
    return 0;
}
