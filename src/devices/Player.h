#pragma once
// Plays the remote computer's audio: every chunk is converted to the device
// format (44100 Hz, 16-bit stereo) and queued in one of five rotating slots,
// which a feeder thread writes to the device in order. A slot is busy until its
// last frame has played; a chunk that finds its slot busy is dropped and
// counted, and the count is logged when the stream closes.
//
// The Ice thread and the feeder share one lock; the feeder never holds it while
// it writes to the device, and `write` never waits for the device.
#include "core/LogRepeatLimit.h"
#include "devices/Converter.h"
#include "devices/IPlayer.h"
#include "devices/WaveOut.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KvrAudio {

class Player : public IPlayer
{
public:
    using DeviceFactory = std::function<std::unique_ptr<WaveOut>()>;

    static constexpr int DefaultDevice = -1;
    static constexpr int NoDevice = -2;
    static constexpr unsigned SlotCount = 5;
    static constexpr unsigned DeviceChannels = 2;
    static constexpr unsigned DeviceRate = 44100;
    static constexpr unsigned LeadInMilliseconds = 40;
    static constexpr unsigned MinChannels = 1;
    static constexpr unsigned MaxChannels = 2;
    static constexpr int MinRate = 8000;
    static constexpr int MaxRate = 192000;
    // An unsupported stream format is logged once per change of format: the
    // first this many changes, then one line per window with the count of
    // those left out, so a Sender that keeps changing formats cannot fill
    // the log.
    static constexpr unsigned FormatWarningsPerWindow = 10;
    static constexpr std::chrono::seconds FormatWarningWindow{60};

    // Plays on the ALSA PCM "default".
    explicit Player(int deviceId);
    // Plays on the devices `factory` makes (one for each opened stream).
    Player(int deviceId, DeviceFactory factory);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool initDevice(bool disabled) override;
    void setVolume(double volume) override;
    void open(short channels, short bits, int sampleRate) override;
    void start() override;
    void write(const Ice::ByteSeq& data) override;
    void setFormat(short channels, short bits, int sampleRate) override;
    void pause() override;
    void close() override;

    int deviceId() const;
    bool isOpen() const;
    float gain() const;
    // Chunks dropped since the last close.
    unsigned lostChunks() const;
    // Underruns the feeder recovered from since the player was made.
    unsigned underruns() const;
    // The opened device's period in frames (0 while closed).
    unsigned long periodFrames() const;
    // Slots whose chunk has not played in full yet.
    unsigned busySlots() const;
    // Frames handed to the device since the stream opened.
    uint64_t framesWritten() const;
    // Waits until the device has been handed `frames` frames of this stream (false on time-out).
    bool waitForFramesWritten(uint64_t frames, std::chrono::milliseconds timeout) const;

private:
    struct Slot
    {
        std::vector<uint8_t> data; // device frames; capacity kept between uses
        size_t length = 0;         // bytes queued, 0 when free
        size_t written = 0;        // bytes the feeder has handed to the device
        uint64_t endFrame = 0;     // device frame count once its last frame is written
    };

    static bool isSupportedFormat(short channels, int sampleRate);
    void setFormatLocked(short channels, short bits, int sampleRate);
    // Remembers the stream's format; true when it differs from the last one.
    bool noteFormatLocked(short channels, int sampleRate);
    // One WARN line for an unsupported format, within the rate bound.
    void warnFormatLocked(const char* method, short channels, int sampleRate);
    void closeLocked(std::unique_lock<std::mutex>& lock);
    bool isSlotBusyLocked(const Slot& slot) const;
    // Hands the next slot's unwritten frames to the device, without the lock
    // when `unlocked`: the frames taken, 0 when none are due or the device is full, or an error.
    long writeSlotLocked(std::unique_lock<std::mutex>& lock, WaveOut* device, bool unlocked);
    void queueLocked(const uint8_t* data, size_t bytes, bool convert);
    void feed(uint64_t generation);

    const DeviceFactory m_factory;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;             // the feeder's: work, or close
    mutable std::condition_variable m_progress; // frames reached the device
    std::unique_ptr<WaveOut> m_device;          // null while closed
    std::thread m_feeder;
    uint64_t m_stream = 0;     // advanced by every open, which empties the slots
    uint64_t m_generation = 0; // advanced by every open and close: a feeder of an older stream stops
    std::array<Slot, SlotCount> m_slots;
    unsigned m_nextSlot = 0;
    unsigned m_feedSlot = 0;
    uint64_t m_framesWritten = 0;
    int m_deviceId;
    Converter m_converter;
    unsigned m_lost = 0;
    unsigned m_underruns = 0;
    // The last format a stream was opened or set with, and the bound of its
    // WARN lines.
    bool m_hasFormat = false;
    short m_formatChannels = 0;
    int m_formatRate = 0;
    LogRepeatLimit m_formatLog{TRACE_WARN, "Player: unsupported stream formats", FormatWarningsPerWindow,
                               FormatWarningWindow};
    std::vector<uint8_t> m_leadIn; // device-format silence
    std::vector<uint8_t> m_converted;
};

} // namespace KvrAudio
