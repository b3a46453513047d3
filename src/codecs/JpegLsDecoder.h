#pragma once
// JPEG-LS updates: little-endian int32 magic 42, int32 length N, then N bytes
// of a JPEG-LS stream. The header is read and checked before anything is
// decoded: only 8-bit images of 4 components, no larger than the rectangle,
// whose decoded lines are width x 4 bytes, are decoded. After any failure
// the decoder context is replaced by a fresh one, so that the next update
// starts clean.
#include "codecs/IDecoder.h"

namespace JpegLs {
class JlsContext;
}

namespace KvrCodec {

class JpegLsDecoder : public IDecoder
{
public:
    static constexpr int32_t kMagic = 42;

    JpegLsDecoder();
    ~JpegLsDecoder() override;
    JpegLsDecoder(const JpegLsDecoder&) = delete;
    JpegLsDecoder& operator=(const JpegLsDecoder&) = delete;

    void decode(std::shared_ptr<ImageRegion> source, std::shared_ptr<ImageRegion> target) override;

private:
    // Replaces the context by a new one; false when none could be made.
    bool renewContext();
    bool decodeStream(const uint8_t* stream, std::size_t length, const ImageRegion& source,
                      const ImageRegion& target);

    JpegLs::JlsContext* m_context = nullptr;
};

} // namespace KvrCodec
