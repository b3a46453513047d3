#pragma once
// An output device in memory for the audio tests: it keeps every frame the
// player's feeder writes, and can be absent, refuse every format, or hold
// everything written unplayed (so the player's slots stay busy).
#include "devices/WaveOut.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace QxDevicesTest {

class ModelWaveOut : public KvrAudio::WaveOut
{
public:
    struct State
    {
        bool present = true;
        bool refuse = false;
        bool holdAll = false; // nothing ever plays
        int opens = 0;
        unsigned channels = 0;
        unsigned rate = 0;
        std::vector<short> samples; // every sample written, interleaved

        std::size_t frames() const { return channels ? samples.size() / channels : 0; }
    };

    class Shared
    {
    public:
        template <class F> auto with(F f)
        {
            std::lock_guard<std::mutex> lock(mutex);
            return f(state);
        }
        // Waits until `count` frames have been written in all.
        bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout)
        {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, timeout, [&] { return state.frames() >= count; });
        }

        std::mutex mutex;
        std::condition_variable changed;
        State state;
    };

    explicit ModelWaveOut(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    bool probe() override
    {
        return m_shared->with([](State& s) { return s.present; });
    }
    bool open(unsigned channels, unsigned sampleRate) override
    {
        return m_shared->with([&](State& s) {
            if (!s.present || s.refuse)
                return false;
            ++s.opens;
            s.channels = channels;
            s.rate = sampleRate;
            m_open = true;
            return true;
        });
    }
    long write(const short* samples, unsigned long frames) override
    {
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            State& s = m_shared->state;
            s.samples.insert(s.samples.end(), samples, samples + frames * s.channels);
            m_written += frames;
        }
        m_shared->changed.notify_all();
        return static_cast<long>(frames);
    }
    bool recover(int) override { return true; }
    long delay() override
    {
        return m_shared->with([&](State& s) { return s.holdAll ? static_cast<long>(m_written) : 0L; });
    }
    unsigned long periodFrames() const override { return 441; }
    void close() override { m_open = false; }

private:
    const std::shared_ptr<Shared> m_shared;
    unsigned long m_written = 0;
    bool m_open = false;
};

} // namespace QxDevicesTest
