#pragma once
// The legacy line mixer: four lines (IMixer.h) found on a playback mixer and a
// recording mixer, by component type and by name. Each side's mixer is opened
// on first use and kept until its mode changes. Open modes:
//   0  the mixer of wave-out device 0
//   2  the mixer of wave-in device 0
//   4  the first device whose mixer's product name begins with "Kv Remote Audio"
//   other: no mixer; every operation on that side answers 1
// The playback side starts in mode 0, the recording side in mode 2.
//
// Failures never log: a missing line, mixer or control answers 1; a missing
// volume control reads as full volume and a missing mute control as not muted.
#include "devices/IMixer.h"
#include "devices/MixerLineDevice.h"

#include <cstdint>
#include <memory>

namespace KvrAudio {

class MixerLineBackend;

class Mixer : public IMixer
{
public:
    // Over the ALSA line backend (control "default", elements by name).
    Mixer();
    explicit Mixer(std::shared_ptr<MixerLineBackend> backend);
    ~Mixer() override;

    int setPlaybackMixerMode(int mode) override;
    int setRecordingMixerMode(int mode) override;
    int getVolume(unsigned line, double* volume) override;
    int setVolume(unsigned line, double volume) override;
    int getMute(unsigned line, int* muted) override;
    int setMute(unsigned line, int muted) override;
    int selectRecordingSource(unsigned line) override;

    static constexpr unsigned LineCount = 4;

private:
    struct LineRecord
    {
        uint32_t volumeControl = 0;
        uint32_t muteControl = 0;
        uint32_t selectorItem = 0;
        bool found = false;
        bool hasVolume = false;
        bool hasMute = false;
        bool onPlayback = false;
    };

    int open(int mode, unsigned id, std::shared_ptr<MixerLineDevice>* device);
    int openLineMixer(unsigned line, MixerLineDevice** device);
    int openPlayback();
    int openRecording();
    int enumerateRecordingSources();
    void lookUpControls(MixerLineDevice& device, unsigned line, uint32_t value);
    void clearPlaybackLines();
    void clearRecordingLines();

    std::shared_ptr<MixerLineBackend> m_backend;
    std::shared_ptr<MixerLineDevice> m_playback;
    std::shared_ptr<MixerLineDevice> m_recording;
    LineRecord m_lines[LineCount];
    uint32_t m_selectorControl = 0;
    uint32_t m_recordingConnections = 0;
    bool m_hasSelector = false;
    unsigned m_recordingMixerId = 0;
    int m_playbackMode = 0;
    int m_recordingMode = 2;
};

} // namespace KvrAudio
