// libFuzzer target over the Fenra decoder core. The first two bytes give the
// update rectangle (1 to 256 pixels each way), the rest is the picture. The
// rectangle lies inside a frame with a canary border, the payload in a buffer
// of exactly its size; the target aborts when the core writes outside the
// rectangle or answers with a code it does not have.
#include "codecs/fuzz/FuzzCanaryFrame.h"
#include "codecs/legacy/FenraCore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int w = 1 + data[0];
    const int h = 1 + data[1];
    const std::size_t length = size - 2;
    std::unique_ptr<uint8_t[]> payload(new uint8_t[length]);
    std::copy(data + 2, data + size, payload.get());

    FuzzCanaryFrame frame(w, h);
    std::vector<uint32_t*> rows;
    for (int i = 0; i < h; ++i)
        rows.push_back(frame.rect() + std::size_t(i) * std::size_t(frame.width));

    FenraCore core;
    core.setQuality(70);
    const int result = core.decode(w, h, length == 0 ? nullptr : payload.get(), length, rows.data());
    if (result < FenraCore::Ready || result > FenraCore::NoStartMarker || result == FenraCore::NoPicture)
        std::abort();
    frame.checkCanaries();
    return 0;
}
