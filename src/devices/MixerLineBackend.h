#pragma once
// Where the legacy mixer gets its line mixers from: the mixer of a wave-out or
// wave-in device by id, and the devices that can be searched by their mixer's
// product name in id order. Each open answers 0 and the device, or an error
// code of MixerLineDevice.
#include "devices/MixerLineDevice.h"

#include <memory>
#include <string>

namespace KvrAudio {

class MixerLineBackend
{
public:
    virtual ~MixerLineBackend();

    virtual int openWaveOut(unsigned id, std::shared_ptr<MixerLineDevice>* device) = 0;
    virtual int openWaveIn(unsigned id, std::shared_ptr<MixerLineDevice>* device) = 0;

    virtual unsigned deviceCount() = 0;
    // The product name of device index's mixer; empty when it has none.
    virtual std::string productName(unsigned index) = 0;
    virtual int openDevice(unsigned index, std::shared_ptr<MixerLineDevice>* device) = 0;
};

} // namespace KvrAudio
