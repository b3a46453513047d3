/*
 * Decodes Fenra updates straight into the frame buffer. Each update that passes the opening checks
 * points one row pointer per source row into the target, and the core writes through them. The
 * pointer table is remade only when the frame size changes.
 */
#include "codecs/FenraDecoder.h"

#include "codecs/legacy/FenraCore.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"

namespace KvrCodec {

FenraDecoder::FenraDecoder()
{
    renewCore();
}

FenraDecoder::~FenraDecoder() = default;

void FenraDecoder::renewCore()
{
    m_core = std::make_unique<FenraCore>();
    m_core->setQuality(kQuality);
}

void FenraDecoder::allocateRows(int n)
{
    // A negative n counts as 0, since the cast alone would turn it into a huge size.
    m_rows.assign(static_cast<std::size_t>(n > 0 ? n : 0), nullptr);
}

void FenraDecoder::decode(std::shared_ptr<ImageRegion> source, std::shared_ptr<ImageRegion> target)
{
    if (!m_core || !source || !target || !source->insideOf(*target))
        return;
    if (target->width != m_frameWidth || target->height != m_frameHeight) {
        allocateRows(target->height);
        m_frameWidth = target->width;
        m_frameHeight = target->height;
    }
    uint8_t* row = ImageRegion::pixel(*target, *source);
    // The stride counts 4-byte pixels: 1920 gives a row step of 7680 bytes.
    const std::size_t pitch = static_cast<std::size_t>(target->stride) * 4;
    for (int32_t i = 0; i < source->height; ++i, row += pitch)
        m_rows[static_cast<std::size_t>(i)] = reinterpret_cast<uint32_t*>(row);
    if (m_core->decode(source->width, source->height, source->data, source->data ? source->length : 0,
                       m_rows.data()) != FenraCore::Ready) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR,
                                "FenraDecoder::decode: resetting decoder due to internal error");
        renewCore();
    }
}

} // namespace KvrCodec
