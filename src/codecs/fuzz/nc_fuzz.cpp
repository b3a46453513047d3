// libFuzzer target over the NC decoder core. The first two bytes give the
// update rectangle (1 to 256 pixels each way), the rest is an NC payload with
// its header. The rectangle lies inside a frame with a canary border; every
// back end of the build decodes the input, and the target aborts when a back
// end writes outside the rectangle or the back ends disagree about the result
// or any pixel.
#include "codecs/fuzz/FuzzCanaryFrame.h"
#include "codecs/legacy/NcBaseDecoderPortable.h"
#include "codecs/legacy/NcBaseDecoderSse2.h"
#include "codecs/legacy/NcSubStreams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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
    FuzzCanaryFrame a(w, h);
    const int resultA = portable.decode(a.rect(), a.width, w, h, streams);
    a.checkCanaries();
#if defined(QX_NC_HAVE_SSE2)
    static NcBaseDecoderSse2 sse2;
    FuzzCanaryFrame b(w, h);
    const int resultB = sse2.decode(b.rect(), b.width, w, h, streams);
    b.checkCanaries();
    if (resultA != resultB || a.pixels != b.pixels)
        std::abort();
#endif
    return 0;
}
