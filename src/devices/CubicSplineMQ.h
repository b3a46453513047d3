#pragma once
// Four-point cubic interpolation in integer arithmetic for the exact ratios 2
// and 4; its history carries over from chunk to chunk, so chunks join without a seam.
#include "devices/Filter.h"

#include <cstdint>

namespace KvrAudio {

class CubicSplineMQ : public Filter
{
public:
    explicit CubicSplineMQ(const Converter* converter) : Filter(converter) {}
    void reset() override;
    void process(unsigned channel, short* out, unsigned outFrames, const short* in,
                 unsigned inFrames) override;

private:
    struct History
    {
        int32_t a = 0;
        int32_t b = 0;
        int32_t c = 0;
    };
    History m_first;  // channel 0
    History m_others; // every other channel
};

} // namespace KvrAudio
