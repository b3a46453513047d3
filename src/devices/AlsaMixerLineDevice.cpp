/*
 * Presents the elements of one ALSA mixer as numbered lines with volume and mute controls. The
 * constructor lists the elements once, and element line ids are built from positions in that list.
 * Lookups hand out line ids, line ids give control ids, and getControlValues and setControlValues
 * take a control id apart again to reach the element and its direction. No table of ids is kept,
 * so the arithmetic on both sides must stay in step.
 */
#include "devices/AlsaMixerLineDevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>

namespace KvrAudio {

namespace {

// Ids from 1 up to this base are playback sides of elements, those above it and below WaveInLineId
// capture sides. Both sides of an element sit at the same offset.
constexpr uint32_t CaptureLineBase = 0x1000;
constexpr uint32_t WaveInLineId = 0x3000;
constexpr uint32_t SpeakersDestination = 0;
constexpr uint32_t WaveInDestination = 1;

constexpr uint32_t VolumeKind = 1;
constexpr uint32_t MuteKind = 2;

uint32_t controlId(uint32_t lineId, uint32_t kind)
{
    return lineId * 4 + kind;
}

// Clamps before scaling, so 1.2 gives 65535; 0.5 gives 32767.5, which rounds up to 32768.
uint32_t toValue(double fraction)
{
    return static_cast<uint32_t>(std::lround(std::min(std::max(fraction, 0.0), 1.0) * 65535.0));
}

} // namespace

// The mixer must be non-null and already attached, because the elements are listed only here.
// m_mixer is declared before m_elements, so it is set by the time the list is read through it.
AlsaMixerLineDevice::AlsaMixerLineDevice(std::unique_ptr<AlsaSimpleMixer> mixer)
    : m_mixer(std::move(mixer)), m_elements(m_mixer->elements())
{
    for (snd_mixer_elem_t* element : m_elements) {
        const bool capture = AlsaSimpleMixer::hasVolume(element, AlsaSimpleMixer::Direction::Capture) ||
                             AlsaSimpleMixer::hasSwitch(element, AlsaSimpleMixer::Direction::Capture);
        // An element named "Capture" is not offered as a source, whatever capture controls it has.
        // The rest keep their element order, and sourceLine takes a position in this list.
        if (capture && AlsaSimpleMixer::name(element) != "Capture") {
            m_captureSources.push_back(element);
        }
    }
}

AlsaMixerLineDevice::~AlsaMixerLineDevice() = default;

// Adding 1 keeps 0 free as the id of no line. An element missing from the list gets size + 1,
// which elementLine turns down.
uint32_t AlsaMixerLineDevice::playbackLineId(snd_mixer_elem_t* element) const
{
    const auto it = std::find(m_elements.begin(), m_elements.end(), element);
    return static_cast<uint32_t>(it - m_elements.begin()) + 1;
}

// Reverses the numbering: 3 becomes index 2 for playback, 0x1003 index 2 for capture. On failure
// the output is left untouched.
bool AlsaMixerLineDevice::elementLine(uint32_t lineId, ElementLine* line) const
{
    if (lineId == 0 || lineId >= WaveInLineId) {
        return false;
    }
    const bool capture = lineId > CaptureLineBase;
    const uint32_t index = (capture ? lineId - CaptureLineBase : lineId) - 1;
    if (index >= m_elements.size()) {
        return false;
    }
    line->element = m_elements[index];
    line->direction = capture ? AlsaSimpleMixer::Direction::Capture : AlsaSimpleMixer::Direction::Playback;
    return true;
}

// This destination stands for no element, hence no controls of its own; volume and mute belong to
// its source lines.
MixerLineDevice::Line AlsaMixerLineDevice::waveInDestination() const
{
    Line line;
    line.id = WaveInLineId;
    line.destination = WaveInDestination;
    line.componentType = DstWaveIn;
    line.name = "Capture";
    line.connections = static_cast<uint32_t>(m_captureSources.size());
    line.controls = 0;
    return line;
}

int AlsaMixerLineDevice::lineByComponentType(uint32_t componentType, Line* line)
{
    if (componentType == DstWaveIn) {
        *line = waveInDestination();
        return 0;
    }
    // Any other component type leaves the name null and ends as InvalidLine, just like a mixer
    // without the named element.
    const char* name = componentType == DstSpeakers ? "Master" : componentType == SrcWaveOut ? "PCM" : nullptr;
    snd_mixer_elem_t* element = name != nullptr ? m_mixer->element(name) : nullptr;
    if (element == nullptr) {
        return InvalidLine;
    }
    line->id = playbackLineId(element);
    line->destination = SpeakersDestination;
    line->componentType = componentType;
    line->name = name;
    // Must agree with sourceLine, where source 0 of the speakers exists only if "PCM" does.
    line->connections = componentType == DstSpeakers && m_mixer->element("PCM") != nullptr ? 1 : 0;
    line->controls = 0;
    std::vector<Control> controls;
    if (lineControls(line->id, &controls) == 0) {
        line->controls = static_cast<uint32_t>(controls.size());
    }
    return 0;
}

int AlsaMixerLineDevice::sourceLine(const Line& destination, uint32_t source, Line* line)
{
    if (destination.destination == SpeakersDestination) {
        return source == 0 ? lineByComponentType(SrcWaveOut, line) : InvalidLine;
    }
    if (destination.destination != WaveInDestination || source >= m_captureSources.size()) {
        return InvalidLine;
    }
    snd_mixer_elem_t* element = m_captureSources[source];
    // Moving the playback id up by the base keeps the two sides apart when an element has both.
    line->id = CaptureLineBase + playbackLineId(element);
    line->destination = WaveInDestination;
    line->componentType = 0; // ALSA elements carry no component type
    line->name = AlsaSimpleMixer::name(element);
    line->connections = 0;
    std::vector<Control> controls;
    line->controls = lineControls(line->id, &controls) == 0 ? static_cast<uint32_t>(controls.size()) : 0;
    return 0;
}

// Derives the list from what the element offers in the line's direction, so a line can have no
// control, one or two. The vector is emptied even when the id is refused.
int AlsaMixerLineDevice::lineControls(uint32_t lineId, std::vector<Control>* controls)
{
    controls->clear();
    // Has to come before elementLine, which refuses this id.
    if (lineId == WaveInLineId) {
        return 0;
    }
    ElementLine line;
    if (!elementLine(lineId, &line)) {
        return InvalidLine;
    }
    if (AlsaSimpleMixer::hasVolume(line.element, line.direction)) {
        controls->push_back(Control{controlId(lineId, VolumeKind), ControlVolume, 0});
    }
    if (AlsaSimpleMixer::hasSwitch(line.element, line.direction)) {
        controls->push_back(Control{controlId(lineId, MuteKind), ControlMute, 0});
    }
    return 0;
}

int AlsaMixerLineDevice::lineControlByType(uint32_t lineId, uint32_t controlType, Control* control)
{
    std::vector<Control> controls;
    const int rc = lineControls(lineId, &controls);
    if (rc != 0) {
        return rc;
    }
    for (const Control& candidate : controls) {
        if (candidate.type == controlType) {
            *control = candidate;
            return 0;
        }
    }
    return InvalidControl;
}

int AlsaMixerLineDevice::getControlValues(uint32_t id, std::vector<uint32_t>* values)
{
    // Changes made by other programs reach the elements through mixer events, so these are handled
    // before reading.
    m_mixer->refresh();
    const uint32_t lineId = id / 4;
    const uint32_t kind = id % 4;
    ElementLine line;
    if (!elementLine(lineId, &line)) {
        return InvalidControl;
    }
    if (kind == VolumeKind && AlsaSimpleMixer::hasVolume(line.element, line.direction)) {
        double fraction = 0.0;
        if (AlsaSimpleMixer::getVolume(line.element, line.direction, &fraction) < 0) {
            return Error;
        }
        values->assign(1, toValue(fraction));
        return 0;
    }
    if (kind == MuteKind && AlsaSimpleMixer::hasSwitch(line.element, line.direction)) {
        bool on = true;
        if (AlsaSimpleMixer::getSwitch(line.element, line.direction, &on) < 0) {
            return Error;
        }
        // The switch is on while sound passes, so mute is its opposite: on reads as 0, off as 1.
        values->assign(1, on ? 0 : 1);
        return 0;
    }
    return InvalidControl;
}

int AlsaMixerLineDevice::setControlValues(uint32_t id, const std::vector<uint32_t>& values)
{
    const uint32_t lineId = id / 4;
    const uint32_t kind = id % 4;
    ElementLine line;
    if (!elementLine(lineId, &line) || values.empty()) {
        return InvalidControl;
    }
    if (kind == VolumeKind && AlsaSimpleMixer::hasVolume(line.element, line.direction)) {
        // Only the first value counts, and anything above 65535 means full. On a range of 0..64,
        // 32768 is set as raw 32 and reads back as 32768.
        const double fraction = static_cast<double>(std::min<uint32_t>(values[0], 65535)) / 65535.0;
        return AlsaSimpleMixer::setVolume(line.element, line.direction, fraction) < 0 ? Error : 0;
    }
    if (kind == MuteKind && AlsaSimpleMixer::hasSwitch(line.element, line.direction)) {
        return AlsaSimpleMixer::setSwitch(line.element, line.direction, values[0] == 0) < 0 ? Error : 0;
    }
    return InvalidControl;
}

} // namespace KvrAudio
