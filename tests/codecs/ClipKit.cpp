/*
 * Loads test clips by name from the QX_CODECS_CLIPS directory and checks decoded images against
 * stored raw frames. Loading failures are thrown, while comparePlanes returns a mismatch as text
 * that names the first differing row.
 */
#include "ClipKit.h"

#include "codecs/Media_Image_Raw.h"
#include "muvra/Media.h"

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
    std::vector<Bytes> units = readAccessUnits(clipPath(file));
    if (units.empty()) {
        throw std::runtime_error("cannot read " + file);
    }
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

std::string comparePlanes(const Media_Image_Raw* image, const Bytes& reference, std::size_t index)
{
    const MIR::Planes planes = image->getPlanes();
    const std::size_t sample = image->format.type == MIR::UINT16 ? 2 : 1;
    std::size_t frameBytes = 0;
    for (int p = 0; p < planes.count; ++p) {
        frameBytes += std::size_t(planes.plane[p].width) * planes.plane[p].height * sample;
    }
    // For 8-bit planes of 4x2, 2x1 and 2x1 a frame is 8 + 2 + 2 = 12 bytes, so index 2 starts at
    // 24 and needs a reference of at least 36 bytes.
    std::size_t at = frameBytes * index;
    if (at + frameBytes > reference.size()) {
        return "reference has no frame " + std::to_string(index);
    }
    for (int p = 0; p < planes.count; ++p) {
        const MIR::Plane& plane = planes.plane[p];
        const std::size_t row = std::size_t(plane.width) * sample;
        for (uint32_t y = 0; y < plane.height; ++y) {
            // Image rows are a stride apart, which may be more than the row's bytes; the padding
            // is left out because the reference has none.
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
