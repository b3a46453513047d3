// libFuzzer target over the Fenra decoder core. The first two bytes give the
// update rectangle (1 to 256 pixels each way), the rest is the picture. The
// rectangle lies inside a frame with a canary border, the payload in a buffer
// of exactly its size; the target aborts when the core writes outside the
// rectangle or answers with a code it does not have.
#include "codecs/legacy/FenraCore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kFenraFuzzCanary = 0xA5C3E1F7u;
constexpr int kFenraFuzzBorder = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int w = 1 + data[0];
    const int h = 1 + data[1];
    const std::size_t length = size - 2;
    std::unique_ptr<uint8_t[]> payload(new uint8_t[length == 0 ? 1 : length]);
    std::copy(data + 2, data + size, payload.get());

    const int width = w + 2 * kFenraFuzzBorder;
    const int height = h + 2 * kFenraFuzzBorder;
    std::vector<uint32_t> pixels(std::size_t(width) * std::size_t(height), kFenraFuzzCanary);
    std::vector<uint32_t*> rows;
    for (int i = 0; i < h; ++i)
        rows.push_back(pixels.data() + std::size_t(kFenraFuzzBorder + i) * std::size_t(width) +
                       kFenraFuzzBorder);

    FenraCore core;
    core.setQuality(70);
    const int result = core.decode(w, h, length == 0 ? nullptr : payload.get(), length, rows.data());
    if (result < FenraCore::Ready || result > FenraCore::NoStartMarker || result == FenraCore::NoPicture)
        std::abort();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= kFenraFuzzBorder && x < kFenraFuzzBorder + w && y >= kFenraFuzzBorder &&
                                y < kFenraFuzzBorder + h;
            if (!inside && pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] != kFenraFuzzCanary)
                std::abort();
        }
    return 0;
}
