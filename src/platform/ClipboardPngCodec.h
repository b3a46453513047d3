#pragma once
// Images between format 17 (a DIB with the version-5 header) and X's
// image/png, pixel for pixel: PNG decodes to a bottom-up 32-bit DIB with
// alpha, and a 24- or 32-bit DIB (of any header version) encodes to PNG.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

class ClipboardPngCodec
{
public:
    // Pixels as rows of blue, green, red and alpha bytes, top row first.
    struct Pixels
    {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> bgra;
    };

    // Images larger than this many pixels are refused.
    static constexpr uint64_t kMaxPixels = 64u * 1024 * 1024;

    static std::optional<std::vector<uint8_t>> pngToDibV5(const std::string& png);
    // A DIB of 24 or 32 bits per pixel; none for other depths, compressed
    // DIBs and headers that do not fit the data.
    static std::optional<std::string> dibToPng(const std::vector<uint8_t>& dib);

    static std::optional<Pixels> decodePng(const std::string& png);
    static std::optional<std::string> encodePng(const Pixels& pixels);
    static std::vector<uint8_t> dibV5FromPixels(const Pixels& pixels);
    static std::optional<Pixels> pixelsFromDib(const std::vector<uint8_t>& dib);
};

} // namespace Platform
