// libFuzzer target over the NC decoder core. The first two bytes give the
// update rectangle (1 to 256 pixels each way), the rest is an NC payload with
// its header. The rectangle lies inside a frame with a canary border; every
// back end of the build decodes the input, and the target aborts when a back
// end writes outside the rectangle or the back ends disagree about the result
// or any pixel.
#include "codecs/legacy/NcBaseDecoderPortable.h"
#include "codecs/legacy/NcBaseDecoderSse2.h"
#include "codecs/legacy/NcSubStreams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kNcFuzzCanary = 0xA5C3E1F7u;
constexpr int kNcFuzzBorder = 8;

struct NcFuzzFrame
{
    NcFuzzFrame(int w, int h)
        : width(w + 2 * kNcFuzzBorder), height(h + 2 * kNcFuzzBorder), rectWidth(w), rectHeight(h),
          pixels(std::size_t(width) * std::size_t(height), kNcFuzzCanary)
    {
    }
    uint32_t* rect()
    {
        return pixels.data() + std::size_t(kNcFuzzBorder) * std::size_t(width) + kNcFuzzBorder;
    }
    void checkCanaries() const
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= kNcFuzzBorder && x < kNcFuzzBorder + rectWidth &&
                                    y >= kNcFuzzBorder && y < kNcFuzzBorder + rectHeight;
                if (!inside && pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] != kNcFuzzCanary)
                    std::abort();
            }
    }
    int width, height, rectWidth, rectHeight;
    std::vector<uint32_t> pixels;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int w = 1 + data[0];
    const int h = 1 + data[1];
    // A copy of exactly the payload's bytes, so that a read past it shows.
    const std::vector<uint8_t> payload(data + 2, data + size);
    NcSubStreams streams;
    if (!streams.parse(payload.data(), payload.size()))
        return 0;

    static NcBaseDecoderPortable portable;
    NcFuzzFrame a(w, h);
    const int resultA = portable.decode(a.rect(), a.width, w, h, streams);
    a.checkCanaries();
#if defined(QX_NC_HAVE_SSE2)
    static NcBaseDecoderSse2 sse2;
    NcFuzzFrame b(w, h);
    const int resultB = sse2.decode(b.rect(), b.width, w, h, streams);
    b.checkCanaries();
    if (resultA != resultB || a.pixels != b.pixels)
        std::abort();
#endif
    return 0;
}
