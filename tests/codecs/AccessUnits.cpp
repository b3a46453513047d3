/*
 * Reads a clip file into packets held in memory and feeds them to a media graph one production at
 * a time. readAccessUnits copies the packets out of the demuxer, newVideo wraps one in a media,
 * and ClipSource walks the list by requesting its own next production while units remain.
 */
#include "AccessUnits.h"

#include "muvra/Media.h"
#include "muvra/ThreadContext.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>

namespace ClipKit {

std::vector<Bytes> readAccessUnits(const std::string& path)
{
    std::vector<Bytes> units;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        return units;
    }
    AVPacket* packet = av_packet_alloc();
    // End of file and a read error both end the loop, and the units read so far are kept.
    while (av_read_frame(context, packet) >= 0) {
        // The bytes are copied before the unref, which lets go of the packet's data.
        units.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return units;
}

Muvra::Media* newVideo(const Bytes& bytes, int64_t timestamp)
{
    Muvra::Media* media = Muvra::createMedia<Muvra::Media>("Video", uint32_t(sizeof(Muvra::Media)), 1u);
    if (!bytes.empty()) {
        media->allocBuffer(0, uint32_t(bytes.size()));
        std::memcpy(media->getBuffer(0), bytes.data(), bytes.size());
    }
    media->setTimestamp(timestamp);
    return media;
}

ClipSource::ClipSource(const std::string& name, const std::vector<Bytes>* units)
    : TaskSource(name, "ClipSource"), m_units(units)
{
    addOutputPin("out", "video", "Video");
}

void ClipSource::commence()
{
    m_next = 0;
    if (!m_units->empty()) {
        suggestProduction();
    }
}

bool ClipSource::produce(ThreadContext* context)
{
    Muvra::Media* video = newVideo((*m_units)[m_next], int64_t(m_next));
    context->push("out", "video", video);
    Muvra::endMediaUsage(video);
    // With three units, the productions for 0 and 1 request another and the one for 2 does not.
    if (++m_next < m_units->size()) {
        suggestProduction();
    }
    return true;
}

} // namespace ClipKit
