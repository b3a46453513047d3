/*
 * Serves models from a list in which a model's position is its device id. Wave-out and wave-in
 * opens both pass through openDevice, so opening the same id either way gives the same shared
 * model, with its values and write log.
 */
#include "devices/ModelMixerLineBackend.h"

namespace KvrAudio {

unsigned ModelMixerLineBackend::addDevice(std::shared_ptr<MixerModel> model)
{
    m_devices.push_back(std::move(model));
    return static_cast<unsigned>(m_devices.size() - 1);
}

int ModelMixerLineBackend::openWaveOut(unsigned id, std::shared_ptr<MixerLineDevice>* device)
{
    return openDevice(id, device);
}

int ModelMixerLineBackend::openWaveIn(unsigned id, std::shared_ptr<MixerLineDevice>* device)
{
    return openDevice(id, device);
}

unsigned ModelMixerLineBackend::deviceCount()
{
    return static_cast<unsigned>(m_devices.size());
}

std::string ModelMixerLineBackend::productName(unsigned index)
{
    return index < m_devices.size() ? m_devices[index]->productName() : std::string();
}

int ModelMixerLineBackend::openDevice(unsigned index, std::shared_ptr<MixerLineDevice>* device)
{
    if (index >= m_devices.size()) {
        return MixerLineDevice::BadDeviceId;
    }
    // Counted only once the index is known to be in range, so refused opens do not show in
    // openCount.
    ++m_opens;
    *device = m_devices[index];
    return 0;
}

} // namespace KvrAudio
