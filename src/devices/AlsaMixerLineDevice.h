#pragma once
// The line mixer of one ALSA control, laid out as AlsaMixerLineBackend.h
// describes: destination 0 is the speakers ("Master", with source "PCM"),
// destination 1 the wave-in destination over the capture elements.
#include "devices/AlsaSimpleMixer.h"
#include "devices/MixerLineDevice.h"

#include <memory>

namespace KvrAudio {

class AlsaMixerLineDevice : public MixerLineDevice
{
public:
    explicit AlsaMixerLineDevice(std::unique_ptr<AlsaSimpleMixer> mixer);
    ~AlsaMixerLineDevice() override;

    int lineByComponentType(uint32_t componentType, Line* line) override;
    int sourceLine(const Line& destination, uint32_t source, Line* line) override;
    int lineControlByType(uint32_t lineId, uint32_t controlType, Control* control) override;
    int lineControls(uint32_t lineId, std::vector<Control>* controls) override;
    int getControlValues(uint32_t controlId, std::vector<uint32_t>* values) override;
    int setControlValues(uint32_t controlId, const std::vector<uint32_t>& values) override;

private:
    struct ElementLine
    {
        snd_mixer_elem_t* element = nullptr;
        AlsaSimpleMixer::Direction direction = AlsaSimpleMixer::Direction::Playback;
    };

    bool elementLine(uint32_t lineId, ElementLine* line) const;
    uint32_t playbackLineId(snd_mixer_elem_t* element) const;
    Line waveInDestination() const;

    std::unique_ptr<AlsaSimpleMixer> m_mixer;
    std::vector<snd_mixer_elem_t*> m_elements;
    std::vector<snd_mixer_elem_t*> m_captureSources;
};

} // namespace KvrAudio
