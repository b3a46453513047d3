/*
 * Copies an uncompressed rectangle row by row into its place in the target, once it is known to
 * lie inside the target and to have its full payload.
 */
#include "codecs/RawDecoder.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"

#include <cstring>

namespace KvrCodec {

void RawDecoder::decode(std::shared_ptr<ImageRegion> source, std::shared_ptr<ImageRegion> target)
{
    if (!source || !target || !source->insideOf(*target))
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(source->width) * 4;
    const uint64_t needed = uint64_t(rowBytes) * static_cast<uint64_t>(source->height);
    if (!source->data || source->length < needed) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "RawDecoder::decode: payload of "
                                                  << source->length << " bytes is shorter than " << needed);
        return;
    }
    // Strides count pixels: a target stride of 100 steps 400 bytes, while the packed source
    // advances by its own row width.
    const std::size_t pitch = static_cast<std::size_t>(target->stride) * 4;
    uint8_t* row = ImageRegion::pixel(*target, *source);
    for (int32_t i = 0; i < source->height; ++i, row += pitch)
        std::memcpy(row, source->data + static_cast<std::size_t>(i) * rowBytes, rowBytes);
}

} // namespace KvrCodec
