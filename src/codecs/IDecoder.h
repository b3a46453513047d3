#pragma once
// One legacy image decoder: decodes an update's payload (the source region)
// straight into the frame buffer (the target region). Decoders never throw;
// a payload they cannot decode is logged and dropped, and nothing is written
// outside the source rectangle.
#include "codecs/ImageRegion.h"

#include <memory>

namespace KvrCodec {

class IDecoder
{
public:
    virtual ~IDecoder() = default;
    virtual void decode(std::shared_ptr<ImageRegion> source, std::shared_ptr<ImageRegion> target) = 0;
    // Kept for the decoders' common shape; every decoder of the receiver
    // ignores them.
    virtual void flush() {}
    virtual void reset() {}
};

} // namespace KvrCodec
