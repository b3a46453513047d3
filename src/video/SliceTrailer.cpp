/*
 * Decodes the slice trailer byte by byte, independent of the host's byte order and alignment.
 */
#include "video/SliceTrailer.h"

namespace {

int32_t readLittleEndian(const uint8_t* p)
{
    // Bytes 10 00 00 00 (hex) give 16; FF FF FF FF gives -1.
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace

SliceTrailer SliceTrailer::read(const uint8_t* data, int32_t size)
{
    // For a 1000-byte payload the trailer starts at offset 972.
    const uint8_t* p = data + (size - kSize);
    SliceTrailer t;
    t.x = readLittleEndian(p);
    t.y = readLittleEndian(p + 4);
    t.width = readLittleEndian(p + 8);
    t.height = readLittleEndian(p + 12);
    t.sliceIndex = readLittleEndian(p + 16);
    t.frameNumber = readLittleEndian(p + 20);
    t.geometryTag = readLittleEndian(p + 24);
    return t;
}
