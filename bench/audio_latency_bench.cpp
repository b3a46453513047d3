// Latency of the player: a 22050 Hz stereo stream in 10 ms (and 20 ms) chunks, written in
// real time as the Sender sends it, from each write to the moment the chunk's
// first frame reaches the device, as p50/p99 in periods of the opened device.
// Into the paced test PCM the moment is the plug-in's transfer call; into
// ALSA's null PCM (which does not pace) it is the feeder's hand-over.
//
//   audio_latency_bench [chunks]   (2000 unless given)
#include "devices/Player.h"

#include "AlsaTestHome.h"
#include "Percentile.h"

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr unsigned Rate = 22050;
constexpr uint64_t LeadInFrames = 1764;

uint64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

Ice::ByteSeq chunk(unsigned first, unsigned frames)
{
    Ice::ByteSeq bytes(frames * 4);
    for (unsigned i = 0; i < frames; ++i) {
        const auto value =
            static_cast<short>(std::lround(16384.0 * std::sin(2.0 * Pi * 1000.0 * (first + i) / Rate)));
        std::memcpy(&bytes[i * 4], &value, 2);
        std::memcpy(&bytes[i * 4 + 2], &value, 2);
    }
    return bytes;
}

void run(const char* device, bool paced, unsigned chunkMs, unsigned chunks)
{
    const unsigned chunkFrames = Rate * chunkMs / 1000;
    QxAlsaTest::AlsaTestHome home;
    if (paced)
        home.usePacedPcm();
    else
        home.writeAsoundrc("pcm.!default { type null }\n");
    KvrAudio::Player player(KvrAudio::Player::DefaultDevice);
    player.open(2, 16, Rate);
    if (!player.isOpen()) {
        std::printf("%-12s %2u ms  the device did not open\n", device, chunkMs);
        return;
    }
    const double periodNs = player.periodFrames() * 1e9 / 44100.0;
    std::vector<uint64_t> firstFrame;
    std::vector<uint64_t> appended;
    std::vector<double> latencies;
    player.start();
    uint64_t frame = LeadInFrames;
    const auto begin = std::chrono::steady_clock::now();
    for (unsigned c = 0; c < chunks; ++c) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(1000ull * chunkMs * c));
        const auto data = chunk(c * chunkFrames, chunkFrames);
        const unsigned lostBefore = player.lostChunks();
        const uint64_t at = nowNs();
        player.write(data);
        if (player.lostChunks() != lostBefore)
            continue; // dropped: it never reaches the device
        firstFrame.push_back(frame);
        appended.push_back(at);
        frame += 2 * chunkFrames;
        if (!paced && player.waitForFramesWritten(firstFrame.back() + 1, std::chrono::seconds(1)))
            latencies.push_back((nowNs() - at) / periodNs);
    }
    const unsigned lost = player.lostChunks();
    const unsigned underruns = player.underruns();
    const unsigned long periodFrames = player.periodFrames();
    player.close();
    if (paced) {
        const auto transfers = QxAlsaTest::readTransfers(home.path("transfers.txt"));
        size_t t = 0;
        for (size_t c = 0; c < firstFrame.size(); ++c) {
            while (t < transfers.size() && transfers[t].firstFrame + transfers[t].frames <= firstFrame[c])
                ++t;
            if (t == transfers.size())
                break;
            latencies.push_back((static_cast<double>(transfers[t].ns) - static_cast<double>(appended[c])) /
                                periodNs);
        }
    }
    std::printf("%-12s %2u ms  period %4lu frames  chunks %5u  measured %5zu  p50 %6.2f  p99 %6.2f periods  "
                "lost %u  underruns %u\n",
                device, chunkMs, periodFrames, chunks, latencies.size(), QxBench::percentile(latencies, 0.5),
                QxBench::percentile(latencies, 0.99), lost, underruns);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const unsigned chunks = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2000;
    std::printf("From the write of a chunk (22050 Hz stereo) to its first frame at the device:\n");
    for (unsigned chunkMs : {10u, 20u}) {
        run("paced PCM", true, chunkMs, chunks);
        run("null PCM", false, chunkMs, chunks);
    }
    return 0;
}
