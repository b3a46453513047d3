#pragma once
// The NC core's SSE2 back end: the inverse transform and the colour
// conversion eight samples per instruction, with the portable back end's
// results. Built only where the compiler targets SSE2 (every x86-64 build).
#if defined(__SSE2__)
#include "codecs/legacy/NcBaseDecoder.h"

#define QX_NC_HAVE_SSE2 1

class NcBaseDecoderSse2 : public NcBaseDecoder
{
public:
    NcBaseDecoderSse2();
    ~NcBaseDecoderSse2() override;

    void inverseTransform(const int16_t* coefficients, int16_t* samples) const override;
    void convertBlock(const int16_t* y, const int16_t* cb, const int16_t* cr, uint32_t* destination,
                      std::ptrdiff_t stride) const override;
};
#endif
