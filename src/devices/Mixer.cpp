/*
 * Maps four fixed line numbers to controls on two mixers and reads or writes volume, mute and the
 * recording source through them. A call on a line goes through openLineMixer, which opens that
 * line's side if needed and fills its LineRecord entries with control ids; the call then uses
 * those ids on the device. The playback and recording sides keep separate devices, modes and
 * records, so changing one side's mode leaves the other alone. The ids belong to the device they
 * were found on, so a mode change drops the device and its records together.
 */
#include "devices/Mixer.h"

#include "devices/AlsaMixerLineBackend.h"
#include "devices/MixerLineBackend.h"

#include <vector>

namespace KvrAudio {

namespace {

// These four values are both the line numbers callers pass in and the indexes into m_lines.
constexpr unsigned PlaybackMasterLine = 0;
constexpr unsigned WaveOutLine = 1;
constexpr unsigned LoopbackLine = 2;
constexpr unsigned MicrophoneLine = 3;

constexpr int WaveOutMode = 0;
constexpr int WaveInMode = 2;
constexpr int NamedDeviceMode = 4;

const char RemoteAudioPrefix[] = "Kv Remote Audio";

bool isLoopbackName(const std::string& name)
{
    return name == "Wave Out Mix" || name == "Stereo Mix" || name == "Stereo Mix Volume" ||
           name == "\"What U Hear\"";
}

// The line a recording source stands for, first rule first; -1 when it is ignored.
int classifySource(const MixerLineDevice::Line& source)
{
    if (source.componentType == MixerLineDevice::SrcMicrophone || source.name == "Microphone") {
        return MicrophoneLine;
    }
    // This range is dropped before the loopback names are tested, so such a source called "Stereo
    // Mix" still gives -1, while one called "Microphone" was already taken above.
    if (source.componentType >= 0x1004 && source.componentType <= 0x1006) {
        return -1;
    }
    if (isLoopbackName(source.name)) {
        return LoopbackLine;
    }
    return -1;
}

} // namespace

Mixer::Mixer() : Mixer(std::make_shared<AlsaMixerLineBackend>()) {}

Mixer::Mixer(std::shared_ptr<MixerLineBackend> backend) : m_backend(std::move(backend))
{
    clearPlaybackLines();
    clearRecordingLines();
}

Mixer::~Mixer() = default;

int Mixer::setPlaybackMixerMode(int mode)
{
    // Releasing the device makes the next call on a playback line open one under the new mode.
    // Nothing is opened here, so the answer is 0 even for an unknown mode, which fails only on
    // that next call.
    m_playback.reset();
    clearPlaybackLines();
    m_playbackMode = mode;
    return 0;
}

int Mixer::setRecordingMixerMode(int mode)
{
    m_recording.reset();
    clearRecordingLines();
    m_recordingMode = mode;
    m_recordingMixerId = 0;
    return 0;
}

void Mixer::clearPlaybackLines()
{
    m_lines[PlaybackMasterLine] = LineRecord();
    m_lines[WaveOutLine] = LineRecord();
    // openLineMixer and lookUpControls choose the side by this flag, and a fresh record has it
    // false, so it must be set again after each reset.
    m_lines[PlaybackMasterLine].onPlayback = true;
    m_lines[WaveOutLine].onPlayback = true;
}

void Mixer::clearRecordingLines()
{
    m_lines[LoopbackLine] = LineRecord();
    m_lines[MicrophoneLine] = LineRecord();
}

int Mixer::open(int mode, unsigned id, std::shared_ptr<MixerLineDevice>* device)
{
    if (!m_backend) {
        return MixerLineDevice::BadDeviceId;
    }
    switch (mode) {
    case WaveOutMode:
        return m_backend->openWaveOut(id, device);
    case WaveInMode:
        return m_backend->openWaveIn(id, device);
    case NamedDeviceMode: {
        const unsigned count = m_backend->deviceCount();
        for (unsigned index = 0; index < count; ++index) {
            const std::string name = m_backend->productName(index);
            // The - 1 leaves out the terminating null, so "Kv Remote Audio 1" matches, while an
            // empty or shorter name does not.
            if (name.compare(0, sizeof(RemoteAudioPrefix) - 1, RemoteAudioPrefix) == 0) {
                return m_backend->openDevice(index, device);
            }
        }
        return MixerLineDevice::BadDeviceId;
    }
    default:
        return MixerLineDevice::BadDeviceId;
    }
}

// For a playback line, value is a component type and the line is looked up first; for a recording
// line it is already the id of a source found by enumeration. A playback line that is not there
// leaves its record without controls. Each id is stored only when its lookup answers 0, so it
// means something only while its flag is set.
void Mixer::lookUpControls(MixerLineDevice& device, unsigned line, uint32_t value)
{
    LineRecord& record = m_lines[line];
    uint32_t lineId = value;
    if (record.onPlayback) {
        MixerLineDevice::Line info;
        if (device.lineByComponentType(value, &info) != 0) {
            return;
        }
        record.found = true;
        lineId = info.id;
    }
    MixerLineDevice::Control control;
    record.hasVolume = device.lineControlByType(lineId, MixerLineDevice::ControlVolume, &control) == 0;
    if (record.hasVolume) {
        record.volumeControl = control.id;
    }
    record.hasMute = device.lineControlByType(lineId, MixerLineDevice::ControlMute, &control) == 0;
    if (record.hasMute) {
        record.muteControl = control.id;
    }
}

int Mixer::openPlayback()
{
    std::shared_ptr<MixerLineDevice> device;
    const int rc = open(m_playbackMode, 0, &device);
    // A backend that answers 0 but gives no device is reported as a bad device id, so success from
    // here means a device is open.
    if (rc != 0 || !device) {
        return rc != 0 ? rc : MixerLineDevice::BadDeviceId;
    }
    m_playback = device;
    // The results of these lookups do not affect the return value: a mixer that lacks one of the
    // lines still opens, and calls on that line see the missing controls.
    lookUpControls(*device, PlaybackMasterLine, MixerLineDevice::DstSpeakers);
    lookUpControls(*device, WaveOutLine, MixerLineDevice::SrcWaveOut);
    return 0;
}

int Mixer::openRecording()
{
    std::shared_ptr<MixerLineDevice> device;
    const int rc = open(m_recordingMode, m_recordingMixerId, &device);
    if (rc != 0 || !device) {
        return rc != 0 ? rc : MixerLineDevice::BadDeviceId;
    }
    // Stored first because the enumeration reads m_recording, and released again if that fails, so
    // the next call on a recording line tries a new open.
    m_recording = device;
    const int error = enumerateRecordingSources();
    if (error != 0) {
        m_recording.reset();
    }
    return error;
}

int Mixer::enumerateRecordingSources()
{
    MixerLineDevice& device = *m_recording;
    MixerLineDevice::Line destination;
    int rc = device.lineByComponentType(MixerLineDevice::DstWaveIn, &destination);
    if (rc != 0) {
        return rc;
    }
    m_recordingConnections = destination.connections;
    m_hasSelector = false;
    if (destination.controls > 0) {
        std::vector<MixerLineDevice::Control> controls;
        rc = device.lineControls(destination.id, &controls);
        if (rc != 0) {
            return rc;
        }
        // The loop does not stop at a match, so with several selector controls the last one is
        // used.
        for (const MixerLineDevice::Control& control : controls) {
            if (control.type == MixerLineDevice::ControlMultiplexer ||
                control.type == MixerLineDevice::ControlMixer) {
                m_selectorControl = control.id;
                m_hasSelector = true;
            }
        }
    }
    for (uint32_t s = 0; s < m_recordingConnections; ++s) {
        MixerLineDevice::Line source;
        rc = device.sourceLine(destination, s, &source);
        if (rc != 0) {
            return rc;
        }
        const int line = classifySource(source);
        if (line < 0) {
            continue;
        }
        // If two sources stand for the same line, the later one replaces the earlier one's control
        // flags and selector item.
        lookUpControls(device, static_cast<unsigned>(line), source.id);
        // Selector items run in the reverse order of the sources: with 3 connections, source 0
        // gets item 2 and source 2 gets item 0.
        m_lines[line].selectorItem = m_recordingConnections - 1 - s;
        m_lines[line].found = true;
    }
    return 0;
}

int Mixer::openLineMixer(unsigned line, MixerLineDevice** device)
{
    if (line >= LineCount) {
        return 1;
    }
    if (m_lines[line].onPlayback) {
        if (!m_playback && openPlayback() != 0) {
            return 1;
        }
        *device = m_playback.get();
    } else {
        if (!m_recording && openRecording() != 0) {
            return 1;
        }
        *device = m_recording.get();
    }
    return 0;
}

int Mixer::getVolume(unsigned line, double* volume)
{
    MixerLineDevice* device = nullptr;
    if (volume == nullptr || openLineMixer(line, &device) != 0) {
        return 1;
    }
    const LineRecord& record = m_lines[line];
    if (!record.hasVolume) {
        *volume = 1.0;
        return 0;
    }
    std::vector<uint32_t> values;
    // An empty answer counts as a failure, since values[0] is read below.
    if (device->getControlValues(record.volumeControl, &values) != 0 || values.empty()) {
        return 1;
    }
    *volume = static_cast<double>(values[0]) / 65535.0;
    return 0;
}

int Mixer::setVolume(unsigned line, double volume)
{
    MixerLineDevice* device = nullptr;
    if (openLineMixer(line, &device) != 0) {
        return 1;
    }
    const LineRecord& record = m_lines[line];
    if (!record.hasVolume) {
        return 1;
    }
    // 0.5 scales to 32767.5 and is written as 32767. The upper limit is tested before the cast,
    // because converting a double that does not fit in uint32_t is undefined.
    const double scaled = volume * 65535.0;
    uint32_t value = 0;
    if (scaled >= 65535.0) {
        value = 65535;
    } else if (scaled > 0.0) { // negative and NaN write 0
        value = static_cast<uint32_t>(scaled);
    }
    return device->setControlValues(record.volumeControl, {value}) == 0 ? 0 : 1;
}

int Mixer::getMute(unsigned line, int* muted)
{
    MixerLineDevice* device = nullptr;
    if (muted == nullptr || openLineMixer(line, &device) != 0) {
        return 1;
    }
    const LineRecord& record = m_lines[line];
    if (!record.hasMute) {
        *muted = 0;
        return 0;
    }
    std::vector<uint32_t> values;
    if (device->getControlValues(record.muteControl, &values) != 0 || values.empty()) {
        return 1;
    }
    *muted = static_cast<int>(values[0]);
    return 0;
}

int Mixer::setMute(unsigned line, int muted)
{
    MixerLineDevice* device = nullptr;
    if (openLineMixer(line, &device) != 0) {
        return 1;
    }
    const LineRecord& record = m_lines[line];
    if (!record.hasMute) {
        return 1;
    }
    // Written as a 16-bit quantity.
    const uint32_t value = static_cast<uint16_t>(muted);
    return device->setControlValues(record.muteControl, {value}) == 0 ? 0 : 1;
}

int Mixer::selectRecordingSource(unsigned line)
{
    // The range test comes first because the side test indexes m_lines. Playback lines are refused
    // before any mixer is opened for them.
    if (line >= LineCount || m_lines[line].onPlayback) {
        return 1;
    }
    MixerLineDevice* device = nullptr;
    if (openLineMixer(line, &device) != 0) {
        return 1;
    }
    const LineRecord& record = m_lines[line];
    if (!record.found) {
        return 1;
    }
    if (m_hasSelector && m_recordingConnections > 1) {
        // A selector is written as a whole, one value for each item: with 3 connections and item 2
        // chosen, that is {0, 0, 1}. With a single connection there is nothing to choose and the
        // write is skipped.
        std::vector<uint32_t> items(m_recordingConnections, 0);
        if (record.selectorItem < items.size()) {
            items[record.selectorItem] = 1;
        }
        if (device->setControlValues(m_selectorControl, items) != 0) {
            return 1;
        }
    }
    if (!record.hasMute) {
        return 0;
    }
    const unsigned other = line == LoopbackLine ? MicrophoneLine : LoopbackLine;
    // The chosen line is unmuted first, and the other is muted only if that worked, so a failure
    // leaves the other source as it was. The second result is ignored, because the other line may
    // be absent or have no mute control.
    const int result = setMute(line, 0);
    if (result == 0) {
        setMute(other, 1);
    }
    return result;
}

} // namespace KvrAudio
