/*
 * Picks a decoding core once at construction, then for each update splits the payload into
 * sub-streams and lets the core write the pixels directly into the target region.
 */
#include "codecs/NcDecoder.h"

#include "codecs/legacy/NcBaseDecoderPortable.h"
#include "codecs/legacy/NcBaseDecoderSse2.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "platform/CpuFeatures.h"

namespace KvrCodec {

NcDecoder::NcDecoder()
{
#if defined(QX_NC_HAVE_SSE2)
    if (CpuFeatures().hasSse2()) {
        m_core = std::make_unique<NcBaseDecoderSse2>();
        QX_LOG_DEBUG("NcDecoder::NcDecoder: Creating SSE2 NC decoder");
        return;
    }
#endif
    m_core = std::make_unique<NcBaseDecoderPortable>();
    QX_LOG_DEBUG("NcDecoder::NcDecoder: Creating portable NC decoder");
}

// Defined here because the header only forward-declares NcBaseDecoder, and unique_ptr needs the
// complete type to delete it.
NcDecoder::~NcDecoder() = default;

void NcDecoder::decode(std::shared_ptr<ImageRegion> source, std::shared_ptr<ImageRegion> target)
{
    if (!m_core || !source || !target || !source->insideOf(*target))
        return;
    // The order matters: parse() fills m_streams, which the core then reads.
    if (!source->data || !m_streams.parse(source->data, source->length) ||
        m_core->decode(reinterpret_cast<uint32_t*>(ImageRegion::pixel(*target, *source)), target->stride,
                       source->width, source->height, m_streams) != NcBaseDecoder::Decoded)
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "NcDecoder::decode: Could not perform NC decoding");
}

} // namespace KvrCodec
