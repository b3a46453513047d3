#include "devices/VolumeControl.h"

#include "devices/AlsaWaveOut.h"
#include "devices/IMixer.h"
#include "devices/SystemVolume.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace Receiver {

namespace {

constexpr double fullScale = 99.0;

} // namespace

VolumeControl::VolumeControl(QObject* parent) : QObject(parent) {}

VolumeControl::VolumeControl(std::shared_ptr<KvrAudio::IMixer> mixer, QObject* parent)
    : QObject(parent), m_mixer(std::move(mixer))
{
}

VolumeControl::~VolumeControl() = default;

void VolumeControl::setVolume(int value)
{
    // The slider reaches 100: the fraction stays within 0.0 to 1.0.
    const double volume = std::clamp(value / fullScale, 0.0, 1.0);
    if (m_mixer)
        m_mixer->setVolume(0, volume);
    else
        KvrAudio::setSystemVolume(volume);
}

int VolumeControl::getVolume()
{
    double volume = 1.0;
    if (m_mixer)
        m_mixer->getVolume(0, &volume);
    else
        volume = KvrAudio::getSystemVolume();
    // Tested before the clamp, since NaN passes through std::clamp and lround has no defined
    // result for it.
    if (std::isnan(volume))
        return 0;
    // Step 50 is set as 0.50505 and rounds back to 50; truncation could give 49.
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

#include "moc_VolumeControl.cpp"
