#pragma once
// A temporary raw image of a two-step conversion: created with a copy of a
// format under another meaning, released when it goes out of scope (also on
// failure). A temporary that cannot get its memory fails with
// "Not enough memory for temporary MIR.".
#include "codecs/Media_Image_Raw.h"

#include <cstdint>

class TemporaryImage
{
public:
    TemporaryImage(uint32_t width, uint32_t height, const MIR::Format& format, const char* meaning);
    TemporaryImage(uint32_t width, uint32_t height, const MIR::Format& format);
    ~TemporaryImage();
    TemporaryImage(const TemporaryImage&) = delete;
    TemporaryImage& operator=(const TemporaryImage&) = delete;

    Media_Image_Raw* get() const { return m_image; }

private:
    Media_Image_Raw* m_image;
};
