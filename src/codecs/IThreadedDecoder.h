#pragma once
// What the receiver call-back servant needs of the legacy image decoder: a
// pool of worker threads that decode each update straight into the frame
// buffer and report each finished rectangle, in completion order.
//
// enqueue copies the payload before it returns and never blocks on decoding;
// every enqueued update yields exactly one result, also when it could not be
// decoded. popResult blocks until a result is there and answers false once
// the decoder has been shut down. shutDown stops the workers and drops what
// is still queued; it may be called more than once.
#include "codecs/ImageRegion.h"

#include <KvrCodec/ICodecIntf.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KvrCodec {

struct DecodeResultElement
{
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

class IThreadedDecoder
{
public:
    virtual ~IThreadedDecoder() = default;
    virtual void enqueue(ImageCodec codec, const uint8_t* payload, size_t payloadLength, int32_t x, int32_t y,
                         int32_t width, int32_t height, int32_t frameWidth, std::shared_ptr<ImageRegion> target) = 0;
    virtual bool popResult(DecodeResultElement& result) = 0;
    // The consumer has handled the result popResult gave it.
    virtual void resultDone() = 0;
    virtual void shutDown() = 0;
};

} // namespace KvrCodec
