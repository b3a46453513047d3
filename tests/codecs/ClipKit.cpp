#include "ClipKit.h"

#include "codecs/Media_Image_Raw.h"
#include "muvra/Media.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ClipKit {

std::string clipPath(const std::string& file)
{
    return std::string(QX_CODECS_CLIPS) + "/" + file;
}

std::vector<Bytes> accessUnits(const std::string& file)
{
    std::vector<Bytes> units;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, clipPath(file).c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("cannot open " + file);
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        units.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return units;
}

Bytes readFile(const std::string& file)
{
    std::ifstream in(clipPath(file), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + file);
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

std::string comparePlanes(const Media_Image_Raw* image, const Bytes& reference, std::size_t index)
{
    const MIR::Planes planes = image->getPlanes();
    const std::size_t sample = image->format.type == MIR::UINT16 ? 2 : 1;
    std::size_t frameBytes = 0;
    for (int p = 0; p < planes.count; ++p) {
        frameBytes += std::size_t(planes.plane[p].width) * planes.plane[p].height * sample;
    }
    std::size_t at = frameBytes * index;
    if (at + frameBytes > reference.size()) {
        return "reference has no frame " + std::to_string(index);
    }
    for (int p = 0; p < planes.count; ++p) {
        const MIR::Plane& plane = planes.plane[p];
        const std::size_t row = std::size_t(plane.width) * sample;
        for (uint32_t y = 0; y < plane.height; ++y) {
            if (std::memcmp(image->getPixels() + plane.offset + y * plane.stride, reference.data() + at, row) != 0) {
                return "frame " + std::to_string(index) + " plane " + std::to_string(p) + " row " + std::to_string(y) +
                       " differs";
            }
            at += row;
        }
    }
    return "";
}

} // namespace ClipKit
