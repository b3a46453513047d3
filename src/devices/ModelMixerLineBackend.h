#pragma once
// Line mixers held in memory: device N (in the order added) is wave-out and
// wave-in device N, named by its model's product name. Counts the opens.
#include "devices/MixerLineBackend.h"
#include "devices/MixerModel.h"

#include <vector>

namespace KvrAudio {

class ModelMixerLineBackend : public MixerLineBackend
{
public:
    // Returns the device's id.
    unsigned addDevice(std::shared_ptr<MixerModel> model);
    int openCount() const { return m_opens; }

    int openWaveOut(unsigned id, std::shared_ptr<MixerLineDevice>* device) override;
    int openWaveIn(unsigned id, std::shared_ptr<MixerLineDevice>* device) override;
    unsigned deviceCount() override;
    std::string productName(unsigned index) override;
    int openDevice(unsigned index, std::shared_ptr<MixerLineDevice>* device) override;

private:
    std::vector<std::shared_ptr<MixerModel>> m_devices;
    int m_opens = 0;
};

} // namespace KvrAudio
