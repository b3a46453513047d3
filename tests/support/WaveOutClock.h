#pragma once
// The clock of the clock-driven wave-out model (WaveOutClockModel): what the
// devices of one test were written and how much of it has played. Its play
// position moves only when the test advances it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace QxTest {

struct WaveOutClock
{
    std::mutex mutex;
    std::condition_variable changed;
    bool absent = false;       // probe answers false
    bool refuse = false;       // open answers false
    unsigned underrunsDue = 0; // writes that answer -EPIPE until recovered
    unsigned recoveries = 0;
    unsigned long periodFrames = 441;
    unsigned long bufferFrames = 8 * 441;
    unsigned opens = 0;
    unsigned closes = 0;
    bool open = false;
    uint64_t written = 0;       // frames written since the device opened
    uint64_t played = 0;        // frames played since the device opened
    std::vector<short> samples; // every frame written, all streams

    // Plays `frames` more of what was written.
    void advance(uint64_t frames)
    {
        std::lock_guard<std::mutex> lock(mutex);
        played = std::min(written, played + frames);
        changed.notify_all();
    }
    // Plays everything written so far.
    void playAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        played = written;
        changed.notify_all();
    }
    // Waits (at most a minute, a hang guard) until `frames` frames in all have
    // been written.
    bool waitForSamples(size_t frames, unsigned channels = 2)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60),
                                [&] { return samples.size() >= frames * channels; });
    }
    size_t sampleCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size();
    }
};

} // namespace QxTest
