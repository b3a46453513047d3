#pragma once
// Resizing of one whole image area between two buffers of the same sample
// type and channel count. Interpolation codes: 1 nearest neighbour, 2
// linear, 6 cubic (B = 0, C = 0.5), 8 super-sampling (area averaging, for
// reductions), 16 Lanczos with 2 lobes; linear, cubic and Lanczos replicate
// the border pixels. The result is 0, or -9999 (not supported) for another
// code, channel count or an empty area. Steps are row strides in bytes.
#include <cstddef>
#include <cstdint>

namespace MIR {

constexpr int RESIZE_NOT_SUPPORTED = -9999;

int resizeWithIpp(const uint8_t* source, std::ptrdiff_t sourceStep, uint8_t* destination,
                  std::ptrdiff_t destinationStep, int interpolation, int channels, int sourceWidth,
                  int sourceHeight, int destinationWidth, int destinationHeight);
int resizeWithIpp(const uint16_t* source, std::ptrdiff_t sourceStep, uint16_t* destination,
                  std::ptrdiff_t destinationStep, int interpolation, int channels, int sourceWidth,
                  int sourceHeight, int destinationWidth, int destinationHeight);

} // namespace MIR
