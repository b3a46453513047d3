#pragma once
// Small clipboard images the clipboard tests offer and expect back.
#include "platform/ClipboardPngCodec.h"

#include <cstdint>
#include <string>

namespace QxTest {

// A PNG of 3 by 2 pixels with alpha.
inline std::string smallClipboardPng()
{
    Platform::ClipboardPngCodec::Pixels pixels;
    pixels.width = 3;
    pixels.height = 2;
    for (uint8_t i = 0; i < 6; ++i)
        pixels.bgra.insert(pixels.bgra.end(),
                           {static_cast<uint8_t>(i * 40), 0x80, static_cast<uint8_t>(255 - i),
                            static_cast<uint8_t>(0x10 + i)});
    return *Platform::ClipboardPngCodec::encodePng(pixels);
}

} // namespace QxTest
