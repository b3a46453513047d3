#pragma once
// Test clips and their reference planes (made at build time by
// make_clips.sh), access units as "Video" media, and plane comparison.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Media_Image_Raw;

namespace Muvra {
class Media;
}

namespace ClipKit {

using Bytes = std::vector<uint8_t>;

std::string clipPath(const std::string& file);
// The access units of a clip, in stream order, as the demuxer splits them.
std::vector<Bytes> accessUnits(const std::string& file);
Bytes readFile(const std::string& file);
// A "Video" media holding bytes in buffer 0 (its creator's usage).
Muvra::Media* newVideo(const Bytes& bytes, int64_t timestamp = 0);

// Frame index of a reference file of tightly packed planar frames:
// "" when every plane of image equals it, else what differs.
std::string comparePlanes(const Media_Image_Raw* image, const Bytes& reference, std::size_t index);

} // namespace ClipKit
