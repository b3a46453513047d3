#include "devices/VolumeControl.h"

#include "devices/AlsaWaveOut.h"
#include "devices/SystemVolume.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace Receiver {

namespace {

constexpr double fullScale = 99.0;

} // namespace

void VolumeControl::setVolume(int value)
{
    KvrAudio::setSystemVolume(value / fullScale);
}

int VolumeControl::getVolume()
{
    const double volume = KvrAudio::getSystemVolume();
    if (std::isnan(volume))
        return 0;
    return static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * fullScale));
}

void VolumeControl::playBeep()
{
    QApplication::beep();
}

bool isAudioOutputDeviceAvailable()
{
    return KvrAudio::AlsaWaveOut().probe();
}

} // namespace Receiver
