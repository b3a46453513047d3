#pragma once
// A wave-out device for timing tests without a paced device: its play
// position moves only when the test advances its clock, so which chunks still
// play is up to the test. It keeps every frame written to it. The player makes
// one device for each stream through the factory; the test keeps the state
// they share.
#include "devices/WaveOut.h"
#include "support/WaveOutClock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace QxTest {

class WaveOutClockModel : public KvrAudio::WaveOut
{
public:
    explicit WaveOutClockModel(std::shared_ptr<WaveOutClock> clock) : m_clock(std::move(clock)) {}
    ~WaveOutClockModel() override { close(); }

    static std::function<std::unique_ptr<KvrAudio::WaveOut>()> factory(std::shared_ptr<WaveOutClock> clock)
    {
        return [clock] { return std::unique_ptr<KvrAudio::WaveOut>(new WaveOutClockModel(clock)); };
    }

    bool probe() override
    {
        std::lock_guard<std::mutex> lock(m_clock->mutex);
        return !m_clock->absent;
    }
    bool open(unsigned channels, unsigned /*sampleRate*/) override
    {
        std::lock_guard<std::mutex> lock(m_clock->mutex);
        if (m_clock->refuse)
            return false;
        m_channels = channels;
        m_open = true;
        m_clock->open = true;
        ++m_clock->opens;
        m_clock->written = 0;
        m_clock->played = 0;
        m_clock->changed.notify_all();
        return true;
    }
    long write(const short* samples, unsigned long frames) override
    {
        std::lock_guard<std::mutex> lock(m_clock->mutex);
        if (m_clock->underrunsDue != 0 && !m_underrun) {
            --m_clock->underrunsDue;
            m_underrun = true;
            m_clock->played = m_clock->written;
        }
        if (m_underrun)
            return -EPIPE;
        const uint64_t inFlight = m_clock->written - m_clock->played;
        const uint64_t room = m_clock->bufferFrames > inFlight ? m_clock->bufferFrames - inFlight : 0;
        const auto taken = static_cast<unsigned long>(std::min<uint64_t>(room, frames));
        m_clock->samples.insert(m_clock->samples.end(), samples, samples + taken * m_channels);
        m_clock->written += taken;
        m_clock->changed.notify_all();
        return static_cast<long>(taken);
    }
    bool recover(int error) override
    {
        std::lock_guard<std::mutex> lock(m_clock->mutex);
        if (error == -EPIPE) {
            m_underrun = false;
            ++m_clock->recoveries;
        }
        return true;
    }
    long delay() override
    {
        std::lock_guard<std::mutex> lock(m_clock->mutex);
        return static_cast<long>(m_clock->written - m_clock->played);
    }
    unsigned long periodFrames() const override
    {
        std::lock_guard<std::mutex> lock(m_clock->mutex);
        return m_clock->periodFrames;
    }
    void close() override
    {
        std::lock_guard<std::mutex> lock(m_clock->mutex);
        if (!m_open)
            return;
        m_open = false;
        m_clock->open = false;
        ++m_clock->closes;
        m_clock->changed.notify_all();
    }

private:
    std::shared_ptr<WaveOutClock> m_clock;
    unsigned m_channels = 2;
    bool m_open = false;
    bool m_underrun = false;
};

} // namespace QxTest
