/*
 * Turns incoming sound chunks into device frames and plays them from a separate thread. The
 * caller's side (open, then start and write) fills slots at m_nextSlot, while the feeder empties
 * them at m_feedSlot; both indices rotate the same way, so chunks play in arrival order. open must
 * succeed first, since start and write do nothing without m_device. Methods ending in Locked
 * expect m_mutex to be held, and two of them, closeLocked and writeSlotLocked, can release it for
 * a while. m_generation tells a feeder to stop, and m_stream tells a finished device write that
 * its slot has been emptied meanwhile.
 */
#include "devices/Player.h"

#include "devices/AlsaWaveOut.h"

#include "core/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

namespace KvrAudio {

namespace {

// One frame is a sample for both channels: 2 * 2 bytes = 4 bytes. Slot lengths are in bytes and
// device counts in frames, so this converts between them.
constexpr size_t DeviceFrameBytes = Player::DeviceChannels * sizeof(short);

} // namespace

Player::Player(int deviceId) : Player(deviceId, [] { return std::unique_ptr<WaveOut>(new AlsaWaveOut()); }) {}

// The factory is only stored here; devices are made in initDevice, for a probe, and in open.
Player::Player(int deviceId, DeviceFactory factory) : m_factory(std::move(factory)), m_deviceId(deviceId)
{
    m_converter.setDestination(DeviceChannels, Converter::Signed16, DeviceRate);
    // 40 * 44100 / 1000 = 1764 frames, times 4 bytes = 7056 bytes of silence. Multiplying first
    // matters, as 40 / 1000 would be 0 in integers.
    m_leadIn.assign(LeadInMilliseconds * DeviceRate / 1000 * DeviceFrameBytes, 0);
}

// The feeder must be joined before the members go away: it uses them, and destroying a joinable
// std::thread ends the process.
Player::~Player()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    closeLocked(lock);
}

// Probes a temporary device without the lock and destroys it before the result is stored. A stream
// that is already open is not touched; NoDevice only makes later opens return early.
bool Player::initDevice(bool disabled)
{
    bool available = false;
    if (!disabled) {
        std::unique_ptr<WaveOut> device = m_factory ? m_factory() : nullptr;
        available = device && device->probe();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceId = available ? DefaultDevice : NoDevice;
    return available;
}

void Player::setVolume(double volume)
{
    // NaN becomes 0.0, 1.7 becomes 1.0 and -0.2 becomes 0.0. Queued chunks are already converted,
    // so a new gain reaches only later ones.
    const double clamped = std::isnan(volume) ? 0.0 : std::min(1.0, std::max(0.0, volume));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_converter.setGain(static_cast<float>(clamped));
}

void Player::open(short channels, short bits, int sampleRate)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Closing comes before every check, so an open that is refused still ends the previous stream.
    closeLocked(lock);
    if (m_deviceId == NoDevice)
        return;
    // The format is noted before it is judged, so a repeated open with the same unsupported format
    // is not logged again.
    const bool changed = noteFormatLocked(channels, sampleRate);
    if (!isSupportedFormat(channels, sampleRate)) {
        if (changed)
            warnFormatLocked("open", channels, sampleRate);
        return;
    }
    m_converter.setDestination(DeviceChannels, Converter::Signed16, DeviceRate);
    setFormatLocked(channels, bits, sampleRate);
    for (Slot& slot : m_slots) {
        slot.length = 0;
        slot.written = 0;
        slot.endFrame = 0;
    }
    m_nextSlot = 0;
    m_feedSlot = 0;
    m_framesWritten = 0;
    // Another thread's close may still be waiting for its feeder's device write at this point; the
    // new number stops that write from being booked on the slots just emptied.
    ++m_stream;

    std::unique_ptr<WaveOut> device = m_factory ? m_factory() : nullptr;
    // On failure m_device stays null, which turns the following start and write calls into no-ops.
    if (!device || !device->open(DeviceChannels, DeviceRate)) {
        QX_LOG_ERROR("Player::open: failed to open audio output device");
        return;
    }
    m_device = std::move(device);
    // Assigning to a std::thread that is still joinable would end the process; closeLocked has
    // moved the old one out. The new feeder waits for m_mutex until open returns.
    m_feeder = std::thread(&Player::feed, this, ++m_generation);
}

// Queues the silent lead-in ahead of the first chunk. It is already in device format, so it skips
// conversion, but it takes up one of the five slots.
void Player::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device)
        return;
    m_converter.updateFilter();
    queueLocked(m_leadIn.data(), m_leadIn.size(), false);
}

void Player::write(const Ice::ByteSeq& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device || data.empty())
        return;
    queueLocked(data.data(), data.size(), true);
}

// Changes only the converter's source side. Chunks already queued hold device frames and play on
// unaffected, and the device stays open. An unsupported format closes the stream, so writes are
// ignored until the next open.
void Player::setFormat(short channels, short bits, int sampleRate)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool changed = noteFormatLocked(channels, sampleRate);
    if (!isSupportedFormat(channels, sampleRate)) {
        if (changed)
            warnFormatLocked("setFormat", channels, sampleRate);
        closeLocked(lock);
        return;
    }
    setFormatLocked(channels, bits, sampleRate);
}

// Only frees the next slot if its chunk has finished playing. Queued chunks and the feeder carry
// on.
void Player::pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device)
        return;
    Slot& slot = m_slots[m_nextSlot];
    if (slot.length != 0 && !isSlotBusyLocked(slot))
        slot.length = 0;
}

void Player::close()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    closeLocked(lock);
}

int Player::deviceId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceId;
}

bool Player::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device != nullptr;
}

float Player::gain() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_converter.gain();
}

unsigned Player::lostChunks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lost;
}

unsigned Player::underruns() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_underruns;
}

unsigned long Player::periodFrames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device ? m_device->periodFrames() : 0;
}

unsigned Player::busySlots() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned busy = 0;
    for (const Slot& slot : m_slots) {
        // The device test makes a closed player report 0 even if slots still hold unplayed bytes.
        if (slot.length != 0 && m_device && isSlotBusyLocked(slot))
            ++busy;
    }
    return busy;
}

uint64_t Player::framesWritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_framesWritten;
}

// Woken by writeSlotLocked after each successful write. A total already reached returns at once,
// and since open sets the count back to 0, `frames` counts from the start of the stream.
bool Player::waitForFramesWritten(uint64_t frames, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_progress.wait_for(lock, timeout, [&] { return m_framesWritten >= frames; });
}

// Bounds are inclusive: mono or stereo, and 8000 Hz passes while 7999 Hz does not. The bit depth
// is not examined.
bool Player::isSupportedFormat(short channels, int sampleRate)
{
    return channels >= static_cast<short>(MinChannels) && channels <= static_cast<short>(MaxChannels) &&
           sampleRate >= MinRate && sampleRate <= MaxRate;
}

// The very first format counts as a change. Opening 3 channels at 44100 Hz twice gives true, then
// false, so only the first call can lead to a warning.
bool Player::noteFormatLocked(short channels, int sampleRate)
{
    const bool changed = !m_hasFormat || channels != m_formatChannels || sampleRate != m_formatRate;
    m_hasFormat = true;
    m_formatChannels = channels;
    m_formatRate = sampleRate;
    return changed;
}

void Player::warnFormatLocked(const char* method, short channels, int sampleRate)
{
    QX_LOG_LIMITED(m_formatLog, "Player::" << method << ": unsupported stream format: " << channels
                                           << " channels, " << sampleRate << " Hz (" << MinChannels << " to "
                                           << MaxChannels << " channels, " << MinRate << " to " << MaxRate
                                           << " Hz are played); the stream is not played");
}

void Player::setFormatLocked(short channels, short /*bits*/, int sampleRate)
{
    // The samples are 16-bit whatever the stream announces, and the lead-in is
    // silence in the device's format, so `bits` sizes nothing.
    m_converter.setSource(static_cast<unsigned>(channels), Converter::Signed16,
                          static_cast<unsigned>(sampleRate));
    m_converter.updateFilter();
}

// Ends the stream with the lock held on entry and on return, but released in between, so callers
// must not rely on state read before the call. Without an open device only the lost count is
// reported and reset.
void Player::closeLocked(std::unique_lock<std::mutex>& lock)
{
    if (m_device) {
        // The generation has to change before the wake-up, or the feeder could find nothing new
        // and go back to sleep. Moving the device and thread into locals makes the player count as
        // closed from here on.
        ++m_generation;
        std::unique_ptr<WaveOut> device = std::move(m_device);
        std::thread feeder = std::move(m_feeder);
        m_wake.notify_all();
        // The feeder needs the mutex to notice the new generation, so joining it with the lock
        // held would deadlock.
        lock.unlock();
        if (feeder.joinable())
            feeder.join();
        lock.lock();
        // What the device takes at once still goes to it before the rest is dropped.
        while (writeSlotLocked(lock, device.get(), false) > 0) {
        }
        lock.unlock();
        device->close();
        device.reset();
        lock.lock();
    }
    if (m_lost != 0) {
        QX_LOG_DEBUG("Player::close: Audio buffers lost: " << m_lost);
        m_lost = 0;
    }
}

// The device's delay is taken as frames written but not yet heard. With 5000 frames written and a
// delay of 1200, 3800 have played: a slot ending at frame 4410 is busy, one ending at 3528 is
// free.
bool Player::isSlotBusyLocked(const Slot& slot) const
{
    if (slot.written < slot.length)
        return true; // not all of it reached the device yet
    // A negative delay counts as 0, and the std::min below keeps the unsigned subtraction from
    // wrapping when the delay exceeds the frames written.
    const long delay = m_device ? std::max(0L, m_device->delay()) : 0;
    const uint64_t played =
        m_framesWritten - std::min<uint64_t>(m_framesWritten, static_cast<uint64_t>(delay));
    return slot.endFrame > played;
}

// Puts one chunk into the next slot, or drops it if that slot is busy. The slots rotate, so this
// one is the oldest; m_nextSlot stays put after a drop and the next chunk tries the same slot.
void Player::queueLocked(const uint8_t* data, size_t bytes, bool convert)
{
    Slot& slot = m_slots[m_nextSlot];
    if (slot.length != 0) {
        if (isSlotBusyLocked(slot)) {
            ++m_lost;
            return;
        }
        // Freed before the conversion, so a chunk that converts to no frames leaves the slot empty
        // and the index unmoved.
        slot.length = 0;
    }
    if (convert) {
        m_converter.convert(data, bytes, m_converted);
        data = m_converted.data();
        bytes = m_converted.size();
    }
    if (bytes == 0)
        return; // less than one frame: nothing to play
    slot.data.assign(data, data + bytes);
    slot.length = bytes;
    slot.written = 0;
    slot.endFrame = 0;
    m_nextSlot = (m_nextSlot + 1) % SlotCount;
    m_wake.notify_all();
}

// Writes as much of the current slot as the device accepts and books the result. If it takes 1024
// frames of the 7056-byte lead-in, `written` becomes 4096 and 740 frames remain for the next call.
long Player::writeSlotLocked(std::unique_lock<std::mutex>& lock, WaveOut* device, bool unlocked)
{
    Slot& slot = m_slots[m_feedSlot];
    if (slot.written >= slot.length)
        return 0;
    // Only the feeder (or the closing thread once the feeder has ended)
    // touches a slot that has not been written in full.
    const auto* samples = reinterpret_cast<const short*>(slot.data.data() + slot.written);
    const size_t frames = (slot.length - slot.written) / DeviceFrameBytes;
    const uint64_t stream = m_stream;
    if (unlocked)
        lock.unlock();
    const long written = device->write(samples, frames);
    if (unlocked)
        lock.lock();
    // If the stream has changed, the slot has been emptied for new data, so neither it nor the
    // frame count may be updated.
    if (stream != m_stream || written <= 0)
        return written;
    slot.written += static_cast<size_t>(written) * DeviceFrameBytes;
    m_framesWritten += static_cast<uint64_t>(written);
    // A rest smaller than one frame cannot be written, so it counts as done; otherwise the feeder
    // would stay on this slot.
    if (slot.length - slot.written < DeviceFrameBytes) {
        slot.written = slot.length;
        slot.endFrame = m_framesWritten;
        m_feedSlot = (m_feedSlot + 1) % SlotCount;
    }
    m_progress.notify_all();
    return written;
}

// The feeder thread's loop. The raw device pointer stays valid while the lock is released because
// closeLocked joins this thread before it closes the device. The generation is compared again
// after each device call, since a close may have come in meanwhile.
void Player::feed(uint64_t generation)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (generation == m_generation && m_device) {
        WaveOut* device = m_device.get();
        Slot& slot = m_slots[m_feedSlot];
        if (slot.written >= slot.length) {
            // A spurious wake-up is harmless: the loop checks the generation and the slot again.
            m_wake.wait(lock);
            continue;
        }
        const long written = writeSlotLocked(lock, device, true);
        if (generation != m_generation)
            break;
        if (written > 0)
            continue;
        if (written < 0) {
            // ALSA reports an underrun as -EPIPE and a suspended stream as -ESTRPIPE; both are
            // counted here.
            const bool underrun = written == -EPIPE || written == -ESTRPIPE;
            if (underrun) {
                ++m_underruns;
                QX_LOG_DEBUG("Player::feed: underrun on the audio output device, recovered");
            }
            lock.unlock();
            const bool recovered = device->recover(static_cast<int>(written));
            lock.lock();
            if (generation != m_generation)
                break;
            // `written` was not advanced by the failed call, so the same frames are tried again.
            if (recovered)
                continue;
            QX_LOG_DEBUG("Player::feed: audio output device failed (" << written << "); chunk dropped");
            // Marks the rest of the chunk as done and moves on, so one unplayable chunk cannot
            // block those behind it.
            slot.written = slot.length;
            slot.endFrame = m_framesWritten;
            m_feedSlot = (m_feedSlot + 1) % SlotCount;
        }
        // The device is full (or failed): try again in a quarter period, or when closed.
        const auto quarterPeriod = std::chrono::microseconds(
            std::max<unsigned long>(1, device->periodFrames()) * 250000 / DeviceRate);
        // A period of 1024 frames gives 1024 * 250000 / 44100 = 5804 microseconds. The wait
        // releases the lock, and a new chunk or a close ends it early.
        m_wake.wait_for(lock, quarterPeriod);
    }
}

} // namespace KvrAudio
