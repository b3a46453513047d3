#pragma once
// Uncompressed updates: rows of the rectangle's width in 32-bit pixels, no
// header and no padding. A payload shorter than width x height x 4 bytes is
// dropped.
#include "codecs/IDecoder.h"

namespace KvrCodec {

class RawDecoder : public IDecoder
{
public:
    void decode(std::shared_ptr<ImageRegion> source, std::shared_ptr<ImageRegion> target) override;
};

} // namespace KvrCodec
