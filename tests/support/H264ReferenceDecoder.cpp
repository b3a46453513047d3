/*
 * Feeds access units one at a time to libavcodec and copies the pictures it yields into tightly
 * packed planar bytes. decode() sets up the codec and sends the packets; drain() empties the
 * decoder after each packet and once more after the flush. Both work on the same context, frame
 * and packet, held in one handle object.
 */
#include "support/H264ReferenceDecoder.h"

#include "support/AvCodecHandles.h"

#include <cstring>
#include <memory>
#include <stdexcept>

namespace QxTest {

namespace {

using Decoder = AvCodecHandles;

void drain(Decoder& decoder, std::vector<H264ReferenceDecoder::Picture>& out)
{
    // A packet may yield no picture or several, so this repeats until the decoder returns
    // something other than 0.
    while (avcodec_receive_frame(decoder.context, decoder.frame) == 0) {
        const AVFrame* f = decoder.frame;
        if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P)
            throw std::runtime_error("H264ReferenceDecoder: not a 4:2:0 picture");
        H264ReferenceDecoder::Picture picture;
        picture.width = f->width;
        picture.height = f->height;
        // Rows are copied one by one because linesize may exceed the visible width through
        // padding. At 640x480, plane 0 gives 307200 bytes and planes 1 and 2 give 320x240 = 76800
        // each, 460800 in all.
        for (int p = 0; p < 3; ++p) {
            const int w = p ? f->width / 2 : f->width, h = p ? f->height / 2 : f->height;
            for (int row = 0; row < h; ++row)
                picture.yuv.insert(picture.yuv.end(), f->data[p] + size_t(row) * f->linesize[p],
                                   f->data[p] + size_t(row) * f->linesize[p] + w);
        }
        out.push_back(std::move(picture));
        av_frame_unref(decoder.frame);
    }
}

} // namespace

std::vector<H264ReferenceDecoder::Picture> H264ReferenceDecoder::decode(const std::vector<Bytes>& units)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    Decoder decoder;
    decoder.context = codec ? avcodec_alloc_context3(codec) : nullptr;
    decoder.frame = av_frame_alloc();
    decoder.packet = av_packet_alloc();
    if (!decoder.context || !decoder.frame || !decoder.packet)
        throw std::runtime_error("H264ReferenceDecoder: no decoder");
    decoder.context->thread_count = 1;
    if (avcodec_open2(decoder.context, codec, nullptr) < 0)
        throw std::runtime_error("H264ReferenceDecoder: cannot open the decoder");
    std::vector<Picture> pictures;
    for (const Bytes& unit : units) {
        if (av_new_packet(decoder.packet, int(unit.size())) < 0)
            throw std::runtime_error("H264ReferenceDecoder: out of memory");
        std::memcpy(decoder.packet->data, unit.data(), unit.size());
        const int sent = avcodec_send_packet(decoder.context, decoder.packet);
        av_packet_unref(decoder.packet);
        if (sent < 0)
            throw std::runtime_error("H264ReferenceDecoder: the decoder refused an access unit");
        drain(decoder, pictures);
    }
    // A null packet starts the flush: the decoder then gives out the pictures it held back for
    // reordering.
    avcodec_send_packet(decoder.context, nullptr);
    drain(decoder, pictures);
    return pictures;
}

} // namespace QxTest
