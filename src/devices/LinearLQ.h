#pragma once
// Linear interpolation in single precision, each chunk on its own: any ratio.
#include "devices/Filter.h"

namespace KvrAudio {

class LinearLQ : public Filter
{
public:
    explicit LinearLQ(const Converter* converter) : Filter(converter) {}
    void process(unsigned channel, short* out, unsigned outFrames, const short* in,
                 unsigned inFrames) override;
};

} // namespace KvrAudio
