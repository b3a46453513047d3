#pragma once
// NC updates: a 16-byte header with the lengths of the three sub-streams,
// then the sub-streams (see NcSubStreams). The sub-streams are copied into
// one buffer with zero bytes after each, so that the core's readers stay
// inside it; a header whose lengths reach beyond the payload, or a picture
// the core rejects, is logged and dropped.
//
// The core is the SSE2 one where the processor and the build have SSE2, else
// the portable one.
#include "codecs/IDecoder.h"
#include "codecs/legacy/NcSubStreams.h"

class NcBaseDecoder;

namespace KvrCodec {

class NcDecoder : public IDecoder
{
public:
    NcDecoder();
    ~NcDecoder() override;

    void decode(std::shared_ptr<ImageRegion> source, std::shared_ptr<ImageRegion> target) override;

private:
    std::unique_ptr<NcBaseDecoder> m_core;
    NcSubStreams m_streams;
};

} // namespace KvrCodec
