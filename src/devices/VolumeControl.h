#pragma once
// The computer's playback volume for the main window's slider, on a scale
// from 0 (silent) to 99 (full), and the system beep. One object serves the
// whole program; its slots run on the GUI thread. Without a mixer the volume
// reads 99 and setting it does nothing.
//
//   QObject::connect(slider, &QSlider::valueChanged, &volume, &Receiver::VolumeControl::setVolume);
//   slider->setValue(volume.getVolume());
#include <QObject>

namespace Receiver {

class VolumeControl : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void setVolume(int value);
    // The system volume on the slider's scale, rounded to the nearest step, so
    // that setVolume(v) then getVolume() gives v back.
    int getVolume();
    void playBeep();
};

// Whether the computer has an audio output device: the default one opens.
bool isAudioOutputDeviceAvailable();

} // namespace Receiver
