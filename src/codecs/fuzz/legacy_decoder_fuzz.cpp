// libFuzzer target over the legacy path's codec object, as a decoder pool's
// worker uses it: the first byte chooses the codec (its value modulo 4), the
// next two give the update rectangle (1 to 256 pixels each way), the rest is
// the payload. The rectangle lies inside a frame with a canary border, the
// payload in a buffer of exactly its size. One codec object per codec lives
// across inputs, so state left by one update meets the next. The target
// aborts when a decoder writes outside the rectangle.
#include "codecs/DecoderImpl.h"
#include "codecs/fuzz/FuzzCanaryFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    static KvrCodec::DecoderImplPtr codecs[4];
    const int codec = data[0] % 4;
    if (!codecs[codec]) {
        codecs[codec] = new KvrCodec::DecoderImpl;
        codecs[codec]->setCodec(static_cast<KvrCodec::ImageCodec>(codec));
    }
    const int w = 1 + data[1];
    const int h = 1 + data[2];
    std::vector<uint8_t> payload(data + 3, data + size);
    FuzzCanaryFrame frame(w, h);

    auto target = std::make_shared<KvrCodec::ImageRegion>();
    target->data = reinterpret_cast<uint8_t*>(frame.pixels.data());
    target->width = target->stride = frame.width;
    target->height = frame.height;
    target->size = frame.width * frame.height * 4;
    auto source = std::make_shared<KvrCodec::ImageRegion>();
    source->data = payload.data();
    source->length = payload.size();
    source->x = source->y = FuzzCanaryFrame::kBorder;
    source->width = w;
    source->height = h;
    source->size = w * h * 4;
    source->stride = frame.width;
    codecs[codec]->decode(source, target);
    frame.checkCanaries();
    return 0;
}
