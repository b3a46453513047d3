#pragma once

#include <cstdint>

namespace JpegLs {

// One scan of a JPEG-LS image: its coding parameters, colour transform and
// mapping table.
struct JlsScanInfo
{
    int32_t interleave = 1; // 0 plane, 1 line, 2 pixel (sample-interleaved)
    int32_t near = 0;
    int32_t shift = 0;
    int32_t t1 = -1;
    int32_t t2 = -1;
    int32_t t3 = -1;
    int32_t reset = 64;
    int32_t rloc = 0;
    int32_t colourTransform = 0;
    int32_t forwardMatrix[64] = {};
    int32_t inverseMatrix[64] = {};
    int32_t offsetFlag[8] = {};
    int32_t shiftBits[8] = {};
    int32_t alphabet = 256;
    int32_t components = 1;
    int32_t selector[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t paletteValid = 0;
    int32_t paletteSize = 0;
    int32_t paletteEntryWidth = 0;
    int32_t palette[256] = {};
};

// The frame: what a decoder reads from the header and an encoder writes.
struct JlsInfo
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t alphabet = 256;
    int32_t components = 1;
    int32_t restart = 0;
    int32_t restartInterval = 0;
    int32_t sampX[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t sampY[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t componentId[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t scanCount = 1;
    JlsScanInfo scan[4];
};

} // namespace JpegLs
