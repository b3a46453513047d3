#pragma once
// The process-wide mixer behind the volume slider, and the choice of mixer.
//
//   KvrAudio::setSystemVolume(value / 99.0);
//   double v = KvrAudio::getSystemVolume();   // 0.0 .. 1.0; 1.0 when no mixer
#include <memory>

namespace KvrAudio {

class IMixer;

// The endpoint mixer from system version 6 on, else the legacy mixer. The
// version is read once per process; a failing endpoint mixer passes its
// exception on.
std::shared_ptr<IMixer> createMixer();

// Makes the process-wide mixer when there is none yet (a failure is tried
// again on the next call), then reads or sets line 0. Without a mixer the
// volume reads 1.0 and setting it does nothing.
double getSystemVolume();
void setSystemVolume(double volume);

// The process-wide mixer; empty until getSystemVolume or setSystemVolume made one.
std::shared_ptr<IMixer> systemMixer();
// Releases the process-wide mixer (process exit).
void releaseSystemMixer();

} // namespace KvrAudio
