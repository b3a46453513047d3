/*
 * Keeps one decoder matching the selected codec and forwards image updates to it after checking
 * their rectangle. setCodec replaces the decoder and decode uses whichever is current, with no
 * lock between them, so both belong on one thread.
 */
#include "codecs/DecoderImpl.h"

#include "codecs/FenraDecoder.h"
#include "codecs/JpegLsDecoder.h"
#include "codecs/NcDecoder.h"
#include "codecs/RawDecoder.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"

namespace KvrCodec {

DecoderImpl::DecoderImpl() : m_supportedCodecs{Nc, Fenra, JpegLs, Raw}
{
    // Makes a decoder at once, so decode works before any codec is chosen.
    setCodec(Raw);
}

DecoderImpl::~DecoderImpl() = default;

void DecoderImpl::setCodec(ImageCodec codec, const Ice::Current&)
{
    const int value = static_cast<int>(codec);
    // Selecting the current codec again keeps the decoder object and its state. A value that left
    // no decoder goes through the switch again.
    if (value == m_type && m_decoder)
        return;
    m_type = value;
    // The old decoder goes first, so an unknown value cannot leave it decoding data of another
    // codec.
    m_decoder.reset();
    switch (value) {
    case Raw:
        m_decoder = std::make_unique<RawDecoder>();
        QX_LOG_DEBUG("DecoderImpl::setCodec, Using RAW codec");
        break;
    case Fenra:
        m_decoder = std::make_unique<FenraDecoder>();
        QX_LOG_DEBUG("DecoderImpl::setCodec, Using Kv2 codec");
        break;
    case Nc:
        m_decoder = std::make_unique<NcDecoder>();
        QX_LOG_DEBUG("DecoderImpl::setCodec, Using NC codec");
        break;
    case JpegLs:
        m_decoder = std::make_unique<JpegLsDecoder>();
        QX_LOG_DEBUG("DecoderImpl::setCodec, Using JPEG-LS codec");
        break;
    default:
        QX_LOG_DEBUG("DecoderImpl::setCodec, codec " << value << " is not decoded here");
        break;
    }
}

ImageCodec DecoderImpl::getCodec(const Ice::Current&)
{
    // Reports the last value set, even one that has no decoder.
    return static_cast<ImageCodec>(m_type);
}

void DecoderImpl::setQualityFactor(Ice::Int, const Ice::Current&) {}

Ice::Int DecoderImpl::getQualityFactor(const Ice::Current&)
{
    return 65;
}

ImageCodecSeq DecoderImpl::getSupportedCodecs(const Ice::Current&)
{
    return m_supportedCodecs;
}

void DecoderImpl::setQualityBoost(bool, const Ice::Current&) {}

void DecoderImpl::decode(std::shared_ptr<ImageRegion> source, std::shared_ptr<ImageRegion> target)
{
    if (!m_decoder || !source || !target)
        return;
    // Checked here once for all codecs, before a decoder sees the rectangle.
    if (!source->insideOf(*target)) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "DecoderImpl::decode: dropping rectangle "
                                                  << source->x << "," << source->y << " " << source->width
                                                  << "x" << source->height << " outside the frame "
                                                  << target->width << "x" << target->height);
        return;
    }
    // Both references are handed over, so neither may be used here afterwards.
    m_decoder->decode(std::move(source), std::move(target));
}

} // namespace KvrCodec
