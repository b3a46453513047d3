/*
 * Holds the out-of-line virtual destructor that device implementations build on.
 */
#include "devices/MixerLineDevice.h"

namespace KvrAudio {

MixerLineDevice::~MixerLineDevice() = default;

} // namespace KvrAudio
