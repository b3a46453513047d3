#pragma once
// The legacy mixer's lines on ALSA, whose elements carry names but no
// component types. Wave-out and wave-in device 0 are control "default"; the
// searchable devices are the sound cards in number order ("hw:N"), named by
// their mixer name. On each control:
//   - the speakers destination is element "Master" (playback volume and
//     switch), the wave-out source element "PCM";
//   - the wave-in destination's sources are the elements with a capture
//     volume or capture switch, in element order, each with component type 0;
//     their volume is the capture volume, their mute the capture switch off.
//     The destination has no multiplexer: where the control has an exclusive
//     "Capture Source", ALSA puts it behind those capture switches, so the
//     unmuting that selects a source also picks it there.
// Volume values run 0..65535, linear over the element's range.
#include "devices/MixerLineBackend.h"

namespace KvrAudio {

class AlsaMixerLineBackend : public MixerLineBackend
{
public:
    int openWaveOut(unsigned id, std::shared_ptr<MixerLineDevice>* device) override;
    int openWaveIn(unsigned id, std::shared_ptr<MixerLineDevice>* device) override;
    unsigned deviceCount() override;
    std::string productName(unsigned index) override;
    int openDevice(unsigned index, std::shared_ptr<MixerLineDevice>* device) override;

    // Opens the line mixer of an ALSA control.
    static int openControl(const std::string& control, std::shared_ptr<MixerLineDevice>* device);
};

} // namespace KvrAudio
