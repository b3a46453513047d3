#pragma once
// Placing a decoded slice (planar 4:2:0) into a BGRA frame: the frame
// format of the reassemblers, the bound check against the frame actually
// allocated, and the conversion straight into the slice's place (alpha 0).
#include "codecs/Media_Image_Raw.h"

#include <cstdint>

class SlicePlacement
{
public:
    // "BGRA", 8-bit samples, interleaved, rows padded to 8 bytes.
    static MIR::Format frameFormat();
    // The slice is planar 4:2:0 and lies wholly within the frame at (x, y).
    static bool fits(const Media_Image_Raw& frame, const Media_Image_Raw& slice, int64_t x, int64_t y);
    // Converts the slice into the frame at (x, y); the caller checked fits.
    static void place(Media_Image_Raw& frame, const Media_Image_Raw& slice, int64_t x, int64_t y);
    // The decoded slice has the size its trailer gives.
    static bool matches(const Media_Image_Raw& slice, int64_t width, int64_t height);
    // A width × height frame is no larger than the decoded slices together:
    // a frame whose size only trailers claim is not allocated.
    static bool covered(int64_t width, int64_t height, Media_Image_Raw* const* slices, size_t count);
};
