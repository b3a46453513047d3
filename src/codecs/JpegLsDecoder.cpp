/*
 * Decodes JPEG-LS updates straight into the frame buffer, using a library context that is kept
 * between updates. decode checks the rectangle and the 8-byte prefix; decodeStream then checks the
 * image header before it runs StartDecode, GetInfo and Decode in that order. When decodeStream
 * returns false, decode replaces the context. If no new one can be made, m_context stays null and
 * later updates return at once.
 */
#include "codecs/JpegLsDecoder.h"

#include "codecs/legacy/JlsMemorySource.h"
#include "codecs/legacy/JpegLs.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"

#include <cstddef>
#include <cstdint>

namespace KvrCodec {

namespace {

void jpegLsMessage(void*, const char* text)
{
    QX_LOG_DEBUG("JPEG-LS decoder message: " << (text ? text : ""));
}

// Assembles the value byte by byte, so neither the alignment of the payload nor the host's byte
// order matters: 2A 00 00 00 gives 42.
int32_t jpegLsWord(const uint8_t* bytes)
{
    return static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                uint32_t(bytes[3]) << 24);
}

} // namespace

JpegLsDecoder::JpegLsDecoder()
{
    if (!renewContext())
        QX_LOG_ERROR("JpegLsDecoder::JpegLsDecoder: failed to create encoder.");
}

JpegLsDecoder::~JpegLsDecoder()
{
    if (m_context)
        JpegLs::JlsDestroy(m_context);
}

bool JpegLsDecoder::renewContext()
{
    if (m_context)
        JpegLs::JlsDestroy(m_context);
    // Overwrites the destroyed pointer even when creation fails, so the destructor cannot free the
    // old context again.
    m_context = JpegLs::JlsCreate();
    if (m_context)
        JpegLs::JlsSetMessageCallback(m_context, &jpegLsMessage, nullptr);
    return m_context != nullptr;
}

void JpegLsDecoder::decode(std::shared_ptr<ImageRegion> source, std::shared_ptr<ImageRegion> target)
{
    if (!m_context || !source || !target || !source->insideOf(*target))
        return;
    // The length test must come before the magic is read; 8 bytes cover both this word and the
    // length word below.
    if (!source->data || source->length < 8 || jpegLsWord(source->data) != kMagic) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "JpegLsDecoder::decode: Corrupt data stream");
        return;
    }
    const int32_t length = jpegLsWord(source->data + 4);
    // The sign is tested first because a negative length would convert to a huge unsigned number.
    // The subtraction cannot wrap after the check above; a 100-byte payload allows a stream of at
    // most 92 bytes.
    if (length < 0 || uint64_t(length) > source->length - 8) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "JpegLsDecoder::decode: Corrupt data stream");
        return;
    }
    if (!decodeStream(source->data + 8, static_cast<std::size_t>(length), *source, *target) &&
        !renewContext())
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "JpegLsDecoder::decode: failed to create encoder.");
}

bool JpegLsDecoder::decodeStream(const uint8_t* stream, std::size_t length, const ImageRegion& source,
                                 const ImageRegion& target)
{
    JpegLs::JlsInfo info;
    JpegLs::JlsMemorySource header{stream, length, 0};
    if (!JpegLs::JlsReadHeader(&JpegLs::JlsMemorySource::read, &header, &info, &jpegLsMessage, nullptr)) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "JpegLsDecoder::decode: StartDecode failed");
        return false;
    }
    // A smaller image is accepted and lands in the rectangle's top-left corner. A larger one would
    // write outside the area that insideOf approved.
    if (info.alphabet != 256 || info.components != 4 || info.width <= 0 || info.height <= 0 ||
        info.width > source.width || info.height > source.height ||
        JpegLs::JlsOutputLineBytes(info) != static_cast<std::size_t>(info.width) * 4) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "JpegLsDecoder::decode: image "
                                                  << info.width << "x" << info.height << " of "
                                                  << info.components << " components and " << info.alphabet
                                                  << " levels does not fit the rectangle " << source.width
                                                  << "x" << source.height);
        return true; // nothing was decoded: the context is untouched
    }
    // Starts a second source at offset 0, because reading the header has already consumed part of
    // the first one.
    JpegLs::JlsMemorySource input{stream, length, 0};
    if (!JpegLs::StartDecode(m_context, &JpegLs::JlsMemorySource::read, &input)) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "JpegLsDecoder::decode: StartDecode failed");
        return false;
    }
    if (!JpegLs::GetInfo(m_context, &info)) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "JpegLsDecoder::decode: GetInfo failed");
        return false;
    }
    // The stride counts pixels and the decoder takes bytes: 1920 becomes 7680. With x = 10 and y =
    // 2, output starts at byte (2 * 1920 + 10) * 4 = 15400.
    if (!JpegLs::Decode(m_context, ImageRegion::pixel(target, source),
                        static_cast<std::ptrdiff_t>(target.stride) * 4)) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "JpegLsDecoder::decode: Decode failed");
        return false;
    }
    return true;
}

} // namespace KvrCodec
