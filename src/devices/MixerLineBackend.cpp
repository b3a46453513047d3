/*
 * Defines the interface's virtual destructor out of line, in one place.
 */
#include "devices/MixerLineBackend.h"

namespace KvrAudio {

MixerLineBackend::~MixerLineBackend() = default;

} // namespace KvrAudio
