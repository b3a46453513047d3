// Video decoder benchmark: the decoder task in a media graph (access-unit
// source -> decoder -> sink) at 1080p and 4K on 1, 2 and 4 scheduler
// threads, set up as the receiver sets it up (decoder threads as
// UMCVideoDecompressor::threadsFor gives them for one stream), against
// `ffmpeg -threads N -benchmark -i clip -f null -` on the same clips in the
// same run. Prints frames per second of both and their ratio (target: the
// task at 0.9 of ffmpeg or better).
//
// The clips are made at start-up with ffmpeg and libx264 from its test
// pattern as the Sender streams: one slice per picture, no B-frames, zero
// latency, one encoder thread; in a temporary folder that is removed at the
// end.
#include "AccessUnits.h"

#include "codecs/Media_Image_Raw.h"
#include "codecs/UMCVideoDecompressor.h"
#include "muvra/Framework.h"
#include "muvra/Media.h"
#include "muvra/Task.h"
#include "muvra/ThreadContext.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <condition_variable>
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

struct Clip
{
    std::string path;
    std::vector<Bytes> units;
};

std::string g_folder;
std::map<int, Clip> g_clips; // by picture height
// Mean frames per second, by (height, threads), of the task and of ffmpeg.
std::map<std::pair<int, int>, double> g_task;
std::map<std::pair<int, int>, double> g_ffmpeg;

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

bool makeClip(int width, int height, int frames)
{
    const std::string path = g_folder + "/clip" + std::to_string(height) + ".h264";
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
                                std::to_string(width) + "x" + std::to_string(height) +
                                ":rate=30 -frames:v " + std::to_string(frames) +
                                " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -threads 1 -f h264 " +
                                path + " 2>&1";
    const std::string output = run(command);
    Clip clip{path, ClipKit::readAccessUnits(path)};
    if (clip.units.size() != size_t(frames)) {
        std::fprintf(stderr, "decoder_bench: could not make %s: %s\n", path.c_str(), output.c_str());
        return false;
    }
    g_clips[height] = std::move(clip);
    return true;
}

class CountingSink : public Muvra::Task
{
public:
    explicit CountingSink(const std::string& name) : Task(name, "CountingSink", false)
    {
        addInputPin("in", "image", "Image_Raw");
    }
    void commence() override {}
    void conclude() override {}
    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext*) override
    {
        Muvra::endMediaUsage(media[0]);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_changed.notify_all();
        return true;
    }
    void waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_count >= count; });
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count = 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_count = 0;
};

void concluded(bool, const std::string&) {}

void BM_DecoderTask(benchmark::State& state)
{
    const int height = int(state.range(0));
    const int threads = int(state.range(1));
    const Clip& clip = g_clips.at(height);
    const std::string suffix = std::to_string(height) + "_" + std::to_string(threads);
    Muvra::setNumThreads(unsigned(threads));
    auto* source = new ClipKit::ClipSource("source" + suffix, &clip.units);
    auto* decoder = new UMCVideoDecompressor("umcdecoder" + suffix);
    auto* sink = new CountingSink("sink" + suffix);
    Muvra::connect(source, "out", "video", "video", "in", decoder);
    Muvra::connect(decoder, "out", "image", "image", "in", sink);
    decoder->setCodec(0);
    decoder->setNumThreads(UMCVideoDecompressor::threadsFor(threads, 1, std::thread::hardware_concurrency()));
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        sink->reset();
        const auto begin = std::chrono::steady_clock::now();
        Muvra::start(source, concluded, "bench");
        sink->waitFor(clip.units.size());
        const auto end = std::chrono::steady_clock::now();
        Muvra::stop(source);
        const double run = std::chrono::duration<double>(end - begin).count();
        state.SetIterationTime(run);
        seconds += run;
        ++runs;
    }
    const double fps = double(clip.units.size()) * double(runs) / seconds;
    state.counters["fps"] = fps;
    g_task[{height, threads}] = fps;
    Muvra::destroy(source);
}

void BM_Ffmpeg(benchmark::State& state)
{
    const int height = int(state.range(0));
    const int threads = int(state.range(1));
    const Clip& clip = g_clips.at(height);
    const std::string command = "ffmpeg -nostdin -hide_banner -threads " + std::to_string(threads) +
                                " -benchmark -i " + clip.path + " -f null - 2>&1";
    double seconds = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const std::string output = run(command);
        const size_t at = output.find("rtime=");
        if (at == std::string::npos) {
            state.SkipWithError("ffmpeg printed no benchmark line");
            return;
        }
        const double rtime = std::atof(output.c_str() + at + 6);
        state.SetIterationTime(rtime);
        seconds += rtime;
        ++runs;
    }
    const double fps = double(clip.units.size()) * double(runs) / seconds;
    state.counters["fps"] = fps;
    g_ffmpeg[{height, threads}] = fps;
}

void registerAll()
{
    for (int height : {1080, 2160}) {
        for (int threads : {1, 2, 4}) {
            benchmark::RegisterBenchmark("DecoderTask", BM_DecoderTask)
                ->Args({height, threads})
                ->ArgNames({"height", "threads"})
                ->UseManualTime()
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("Ffmpeg", BM_Ffmpeg)
                ->Args({height, threads})
                ->ArgNames({"height", "threads"})
                ->UseManualTime()
                ->Iterations(5)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_ERROR);
    char folder[] = "/tmp/decoder_bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("decoder_bench: mkdtemp");
        return 1;
    }
    g_folder = folder;
    int status = 1;
    if (makeClip(1920, 1080, 120) && makeClip(3840, 2160, 60)) {
        Muvra::begin();
        benchmark::Initialize(&argc, argv);
        registerAll();
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        Muvra::end();
        std::printf("\n%-8s %-8s %12s %12s %8s\n", "height", "threads", "task fps", "ffmpeg fps", "ratio");
        for (const auto& [key, fps] : g_task) {
            const auto other = g_ffmpeg.find(key);
            if (other != g_ffmpeg.end() && other->second > 0) {
                std::printf("%-8d %-8d %12.1f %12.1f %7.2fx%s\n", key.first, key.second, fps, other->second,
                            fps / other->second, fps / other->second >= 0.9 ? "" : "  (below 0.9x)");
            }
        }
        status = 0;
    }
    run("rm -rf " + g_folder);
    return status;
}
