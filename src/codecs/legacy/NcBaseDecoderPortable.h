#pragma once
// The NC core's back end in plain C++: 16-bit arithmetic with wrap-around in
// loops the compiler may vectorise. Used where SSE2 is missing, and the
// reference the vector back end is tested against.
#include "codecs/legacy/NcBaseDecoder.h"

class NcBaseDecoderPortable : public NcBaseDecoder
{
public:
    NcBaseDecoderPortable();
    ~NcBaseDecoderPortable() override;

    void inverseTransform(const int16_t* coefficients, int16_t* samples) const override;
    void convertBlock(const int16_t* y, const int16_t* cb, const int16_t* cr, uint32_t* destination,
                      std::ptrdiff_t stride) const override;
};
