#pragma once

#include "codecs/legacy/JlsInfo.h"

#include <cstdint>

namespace JpegLs {

class JlsContext;

// The colour transforms of a scan (0 none, 1-3 reversible, 4 lossy YCbCr,
// 5 matrix): undone per line after decoding, applied per line before encoding.
class JlsColourTransform
{
public:
    // decoded and output hold width pixels of components samples each.
    static bool inverse(JlsContext& context, const JlsScanInfo& scan, int alphabet, const uint16_t* decoded,
                        uint16_t* output, int width, int components);
    // Transforms the line in place.
    static bool forward(JlsContext& context, const JlsScanInfo& scan, int alphabet, uint16_t* line, int width,
                        int components);
};

} // namespace JpegLs
