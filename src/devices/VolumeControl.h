#pragma once
// The computer's playback volume for the main window's slider, on a scale
// from 0 (silent) to 99 (full), and the system beep. One object serves the
// whole program; its slots run on the GUI thread. Without a mixer the volume
// reads 99 and setting it does nothing.
//
// The slider runs from 0 to 100: every value from 99 up sets full volume,
// never more, and negative values set silence.
//
//   QObject::connect(slider, &QSlider::valueChanged, &volume, &Receiver::VolumeControl::setVolume);
//   slider->setValue(volume.getVolume());
#include <QObject>

#include <memory>

namespace KvrAudio {
class IMixer;
} // namespace KvrAudio

namespace Receiver {

class VolumeControl : public QObject
{
    Q_OBJECT
public:
    // On the process-wide system mixer.
    explicit VolumeControl(QObject* parent = nullptr);
    // On line 0 of the given mixer instead (a model mixer in tests); null
    // means the system mixer.
    explicit VolumeControl(std::shared_ptr<KvrAudio::IMixer> mixer, QObject* parent = nullptr);
    ~VolumeControl() override;

public slots:
    void setVolume(int value);
    // The system volume on the slider's scale, rounded to the nearest step, so
    // that setVolume(v) then getVolume() gives v back.
    int getVolume();
    void playBeep();

private:
    std::shared_ptr<KvrAudio::IMixer> m_mixer;
};

// Whether the computer has an audio output device: the default one opens.
bool isAudioOutputDeviceAvailable();

} // namespace Receiver
