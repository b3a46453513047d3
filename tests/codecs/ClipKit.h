#pragma once
// The test clips and their reference planes (made at build time by
// make_clips.sh), and plane comparison.
#include "AccessUnits.h"

#include <cstddef>
#include <string>

class Media_Image_Raw;

namespace ClipKit {

std::string clipPath(const std::string& file);
// The access units of a test clip; throws when it cannot be read.
std::vector<Bytes> accessUnits(const std::string& file);
Bytes readFile(const std::string& file);

// Frame index of a reference file of tightly packed planar frames:
// "" when every plane of image equals it, else what differs.
std::string comparePlanes(const Media_Image_Raw* image, const Bytes& reference, std::size_t index);

} // namespace ClipKit
