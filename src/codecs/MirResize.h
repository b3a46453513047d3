#pragma once
// Resizing of one image area, for the image converter: 8-bit and 16-bit
// unsigned samples with 1, 3 or 4 interleaved channels (planar images are
// resized one plane at a time with 1 channel). Row steps are in bytes.
//
// Interpolation codes: 1 nearest neighbour, 2 linear, 6 cubic (B = 0,
// C = 0.5), 8 super-sampling (area averaging), 16 Lanczos with 2 lobes.
// The result is 0 on success and -9999 ("not supported") for another
// interpolation code, another channel count or sample type, or sizes of 0.
#include <cstdint>

namespace MIR {

constexpr int RESIZE_NOT_SUPPORTED = -9999;

int resizeWithIpp(const uint8_t* source, int sourceStep, uint8_t* destination, int destinationStep,
                  int interpolation, int sourceWidth, int sourceHeight, int destinationWidth,
                  int destinationHeight, int channels);
int resizeWithIpp(const uint16_t* source, int sourceStep, uint16_t* destination, int destinationStep,
                  int interpolation, int sourceWidth, int sourceHeight, int destinationWidth,
                  int destinationHeight, int channels);

// Every other sample type answers "not supported" at once.
template <typename Sample>
int resizeWithIpp(const Sample*, int, Sample*, int, int, int, int, int, int, int)
{
    return RESIZE_NOT_SUPPORTED;
}

} // namespace MIR
