// libFuzzer target over the video decoder task: the input is an H.264 byte
// stream, cut into access units as a stream parser finds them, and every
// unit goes through the task's decoding as one "Video" media. Whatever the
// bytes, the task must not crash, and every picture it hands out must lie
// inside its record with the record's own size and plane rules.
#include "codecs/Format.h"
#include "codecs/Media_Image_Raw.h"
#include "codecs/UMCVideoDecompressor.h"
#include "muvra/Framework.h"
#include "muvra/Media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

UMCVideoDecompressor* decoder()
{
    static UMCVideoDecompressor* task = [] {
        av_log_set_level(AV_LOG_QUIET);
        Muvra::begin();
        return new UMCVideoDecompressor("umcdecoderfuzz");
    }();
    return task;
}

void decodeUnit(UMCVideoDecompressor* task, const uint8_t* data, int size, int64_t timestamp)
{
    Muvra::Media* video = Muvra::createMedia<Muvra::Media>("Video", uint32_t(sizeof(Muvra::Media)), 1u);
    if (size > 0) {
        video->allocBuffer(0, uint32_t(size));
        std::memcpy(video->getBuffer(0), data, std::size_t(size));
    }
    video->setTimestamp(timestamp);
    Media_Image_Raw* image = nullptr;
    try {
        image = task->decompress(video);
    } catch (const std::string&) {
        // A clear refusal (a picture format the task does not take) is fine.
    }
    Muvra::endMediaUsage(video);
    if (image == nullptr) {
        return;
    }
    if (image->getBufferSize(0) != MIR::getImageSize(image->width, image->height, image->format)) {
        std::abort();
    }
    // Touch the last byte of every plane so that a plane beyond the buffer shows.
    const MIR::Planes planes = image->getPlanes();
    volatile uint8_t sink = 0;
    for (int i = 0; i < planes.count; ++i) {
        const MIR::Plane& plane = planes.plane[i];
        if (plane.height > 0 && plane.stride > 0) {
            sink = sink ^ image->getPixels()[plane.offset + plane.stride * plane.height - 1];
        }
    }
    Muvra::endMediaUsage(image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UMCVideoDecompressor* task = decoder();
    // Each input starts from a fresh decoder with nothing learnt.
    task->setCodec(0);

    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    if (parser == nullptr || context == nullptr) {
        std::abort();
    }
    // The parser reads ahead like the decoder: give it a padded copy.
    uint8_t* padded = static_cast<uint8_t*>(std::calloc(size + AV_INPUT_BUFFER_PADDING_SIZE, 1));
    if (size > 0) {
        std::memcpy(padded, data, size);
    }
    const uint8_t* in = padded;
    int left = int(size);
    int64_t timestamp = 0;
    for (;;) {
        uint8_t* unit = nullptr;
        int unitSize = 0;
        const int used = av_parser_parse2(parser, context, &unit, &unitSize, in, left, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used > 0) {
            in += used;
            left -= used;
        }
        if (unitSize > 0) {
            decodeUnit(task, unit, unitSize, timestamp++);
        }
        if (left <= 0 && unitSize == 0) {
            if (in == nullptr) {
                break;
            }
            in = nullptr; // flush the parser's last unit
            left = 0;
        }
    }
    std::free(padded);
    av_parser_close(parser);
    avcodec_free_context(&context);
    return 0;
}
