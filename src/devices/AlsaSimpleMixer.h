#pragma once
// An ALSA simple mixer attached to one control ("default", "hw:0", ...), with
// its elements looked up by name and their volumes read and set as fractions
// of the element's range (0.0 = minimum, 1.0 = maximum, linear over the raw
// range). Operations answer 0 or a negative ALSA error code.
//
//   AlsaSimpleMixer mixer;
//   if (mixer.isOpen() && mixer.attach("default") == 0) {
//       snd_mixer_elem_t* master = mixer.element("Master");
//       ...
//   }
#include <string>
#include <vector>

extern "C" {
typedef struct _snd_mixer snd_mixer_t;
typedef struct _snd_mixer_elem snd_mixer_elem_t;
}

namespace KvrAudio {

class AlsaSimpleMixer
{
public:
    enum class Direction { Playback, Capture };

    // Opens an empty mixer; openError() tells whether that failed.
    AlsaSimpleMixer();
    ~AlsaSimpleMixer();
    AlsaSimpleMixer(const AlsaSimpleMixer&) = delete;
    AlsaSimpleMixer& operator=(const AlsaSimpleMixer&) = delete;

    bool isOpen() const { return m_mixer != nullptr; }
    int openError() const { return m_openError; }
    // Attaches the control, registers the simple element class and loads the
    // elements.
    int attach(const std::string& control);
    // Takes in the changes the control announced since the last call.
    int refresh();

    // The element of that name and index 0; null when there is none.
    snd_mixer_elem_t* element(const std::string& name) const;
    std::vector<snd_mixer_elem_t*> elements() const;
    static std::string name(snd_mixer_elem_t* element);

    static bool hasVolume(snd_mixer_elem_t* element, Direction direction);
    static bool hasSwitch(snd_mixer_elem_t* element, Direction direction);
    // The first channel's volume.
    static int getVolume(snd_mixer_elem_t* element, Direction direction, double* fraction);
    // Every channel; the raw value nearest to the fraction, clamped to [0, 1].
    static int setVolume(snd_mixer_elem_t* element, Direction direction, double fraction);
    static int getSwitch(snd_mixer_elem_t* element, Direction direction, bool* on);
    static int setSwitch(snd_mixer_elem_t* element, Direction direction, bool on);

private:
    snd_mixer_t* m_mixer = nullptr;
    int m_openError = 0;
};

} // namespace KvrAudio
