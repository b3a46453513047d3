/*
 * Runs pixels through the codec's own JPEG-LS encoder and frames the result as a payload. encode()
 * packs the rows into one contiguous buffer, the codec hands its output to a callback that appends
 * it to a byte vector, and wrap() puts the eight-byte header in front. A stream reaches wrap()
 * from encode() only when each codec step succeeded.
 */
#include "codecs/legacy/encoders/JpegLsPayloadEncoder.h"

#include "codecs/legacy/JpegLs.h"

#include <cstddef>
#include <cstring>

namespace {

int jlsPayloadWrite(void* user, const unsigned char* bytes, int count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

void jlsPayloadWord(std::vector<uint8_t>& out, int32_t value)
{
    const uint32_t word = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

} // namespace

std::vector<uint8_t> JpegLsPayloadEncoder::encode(const uint32_t* pixels, int width, int height, int stride,
                                                  int near, int interleave)
{
    JpegLs::JlsInfo info;
    info.width = width;
    info.height = height;
    info.components = 4;
    info.alphabet = 256;
    info.scan[0].alphabet = 256;
    info.scan[0].interleave = interleave;
    info.scan[0].near = near;
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * 4);
    // stride counts pixels, not bytes. Copying row by row drops what lies beyond width, so the
    // codec can be given rows of exactly width * 4 bytes.
    for (int y = 0; y < height; ++y)
        std::memcpy(samples.data() + static_cast<size_t>(y) * width * 4,
                    pixels + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
    std::vector<uint8_t> stream;
    JpegLs::JlsContext* context = JpegLs::JlsCreate();
    const bool ok = context && JpegLs::StartEncode(context, jlsPayloadWrite, &stream, &info) &&
                    JpegLs::Encode(context, samples.data(), static_cast<std::ptrdiff_t>(width) * 4);
    if (context)
        JpegLs::JlsDestroy(context);
    return ok ? wrap(stream) : std::vector<uint8_t>();
}

std::vector<uint8_t> JpegLsPayloadEncoder::wrap(const std::vector<uint8_t>& stream, int32_t magic)
{
    std::vector<uint8_t> payload;
    payload.reserve(stream.size() + 8);
    jlsPayloadWord(payload, magic);
    // The length leaves out the header: a 300-byte stream gives 2C 01 00 00 here and a payload of
    // 308 bytes.
    jlsPayloadWord(payload, static_cast<int32_t>(stream.size()));
    payload.insert(payload.end(), stream.begin(), stream.end());
    return payload;
}
