#pragma once
// One libavcodec coder's context with its frame and packet, freed together.
extern "C" {
#include <libavcodec/avcodec.h>
}

namespace QxTest {

struct AvCodecHandles
{
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    AvCodecHandles() = default;
    AvCodecHandles(const AvCodecHandles&) = delete;
    AvCodecHandles& operator=(const AvCodecHandles&) = delete;
    ~AvCodecHandles()
    {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

} // namespace QxTest
