/*
 * Converts images through one intermediate form, tightly packed BGRA rows with the top row first,
 * so each direction is a decode followed by an encode. pngToDibV5 runs decodePng and then
 * dibV5FromPixels; dibToPng runs pixelsFromDib and then encodePng. Both decoders check the
 * dimensions before they allocate the pixel buffer and return nothing on input they cannot read,
 * which the two wrappers pass on. No state is kept between calls.
 */
#include "platform/ClipboardPngCodec.h"

#include "platform/LittleEndian.h"

#include <png.h>

#include <cstring>

namespace Platform {
namespace {

// Overwrites four existing bytes and does not grow the vector, so at + 4 must not exceed its size.
void putLe32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

const uint32_t kBitFields = 3;
const uint32_t kSrgb = 0x73524742; // 'sRGB'
const uint32_t kImagesIntent = 4;

} // namespace

std::optional<ClipboardPngCodec::Pixels> ClipboardPngCodec::decodePng(const std::string& png)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::nullopt;
    // The limit is tested on the header's dimensions, before the pixel buffer is allocated. The
    // product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32. At four bytes a
    // pixel the buffer stays within 256 MiB.
    if (image.width == 0 || image.height == 0 || static_cast<uint64_t>(image.width) * image.height > kMaxPixels) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Asking for BGRA makes libpng convert whatever the PNG holds, such as palette or grey, to
    // four 8-bit channels. It must be set before PNG_IMAGE_SIZE, which derives the buffer size
    // from it.
    image.format = PNG_FORMAT_BGRA;
    Pixels pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    pixels.bgra.resize(static_cast<size_t>(PNG_IMAGE_SIZE(image)));
    if (!png_image_finish_read(&image, nullptr, pixels.bgra.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return pixels;
}

std::optional<std::string> ClipboardPngCodec::encodePng(const Pixels& pixels)
{
    // libpng receives only a pointer and trusts the dimensions, so a buffer that does not match
    // them exactly is refused here.
    if (pixels.width == 0 || pixels.height == 0 ||
        pixels.bgra.size() != static_cast<size_t>(pixels.width) * pixels.height * 4)
        return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels.width;
    image.height = pixels.height;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // With no output memory this call only reports the size needed; the second call does the
    // writing.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.bgra.data(), 0, nullptr) || size == 0)
        return std::nullopt;
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.bgra.data(), 0, nullptr))
        return std::nullopt;
    png.resize(size);
    return png;
}

// Lays out the 124-byte header and then the pixels directly after it, since the masks are already
// inside the header. Rows need no padding, as four bytes a pixel always ends on a 32-bit boundary.
// The size check of encodePng is not made here, so the caller must pass a bgra of width * height *
// 4 bytes.
std::vector<uint8_t> ClipboardPngCodec::dibV5FromPixels(const Pixels& pixels)
{
    const size_t rowBytes = static_cast<size_t>(pixels.width) * 4;
    std::vector<uint8_t> dib(124, 0);
    putLe32(dib, 0, 124);
    putLe32(dib, 4, pixels.width);
    putLe32(dib, 8, pixels.height); // bottom-up
    dib[12] = 1;
    dib[14] = 32;
    putLe32(dib, 16, kBitFields);
    putLe32(dib, 20, static_cast<uint32_t>(rowBytes * pixels.height));
    putLe32(dib, 40, 0x00FF0000);
    putLe32(dib, 44, 0x0000FF00);
    putLe32(dib, 48, 0x000000FF);
    // The alpha mask lets pixelsFromDib tell a wholly transparent image from one whose fourth byte
    // is unused.
    putLe32(dib, 52, 0xFF000000);
    putLe32(dib, 56, kSrgb);
    putLe32(dib, 108, kImagesIntent);
    dib.reserve(dib.size() + rowBytes * pixels.height);
    // A positive height means the bottom row comes first, so rows are copied in reverse: a height
    // of 3 gives rows 2, 1, 0. Decrementing inside the test ends the unsigned loop at 0 without
    // wrapping.
    for (uint32_t row = pixels.height; row-- > 0;) {
        const auto first = pixels.bgra.begin() + static_cast<std::ptrdiff_t>(row * rowBytes);
        dib.insert(dib.end(), first, first + static_cast<std::ptrdiff_t>(rowBytes));
    }
    return dib;
}

std::optional<ClipboardPngCodec::Pixels> ClipboardPngCodec::pixelsFromDib(const std::vector<uint8_t>& dib)
{
    if (dib.size() < 40)
        return std::nullopt;
    const uint32_t infoSize = readLittleEndian32(&dib[0]);
    const int32_t width = static_cast<int32_t>(readLittleEndian32(&dib[4]));
    const int32_t height = static_cast<int32_t>(readLittleEndian32(&dib[8]));
    const uint16_t bits = static_cast<uint16_t>(dib[14] | dib[15] << 8);
    const uint32_t compression = readLittleEndian32(&dib[16]);
    if (infoSize < 40 || infoSize > dib.size() || width <= 0 || height == 0 || height == INT32_MIN ||
        (bits != 24 && bits != 32) || (compression != 0 && compression != kBitFields))
        return std::nullopt;
    // A negative height marks a top-down DIB; its magnitude is the row count. Widening before the
    // negation avoids signed overflow.
    const uint32_t rows = static_cast<uint32_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    if (static_cast<uint64_t>(width) * rows > kMaxPixels)
        return std::nullopt;
    // Bit fields other than the usual order are not read.
    size_t offset = infoSize;
    if (compression == kBitFields) {
        // The masks follow a 40-byte header, or are part of a longer one.
        const size_t masksAt = 40;
        // Only a 40-byte header has its masks outside it, so only then do the pixels start 12
        // bytes later. In both layouts the masks themselves begin at byte 40.
        if (infoSize == 40)
            offset += 12;
        if (dib.size() < masksAt + 12 || readLittleEndian32(&dib[masksAt]) != 0x00FF0000 ||
            readLittleEndian32(&dib[masksAt + 4]) != 0x0000FF00 || readLittleEndian32(&dib[masksAt + 8]) != 0x000000FF || bits != 32)
            return std::nullopt;
    }
    // DIB rows are padded to a multiple of four bytes: 3 pixels at 24 bits are 9 bytes, and (72 +
    // 31) / 32 * 4 gives a stride of 12.
    const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    // Comparing against the remaining bytes, after offset is known to be within the data, keeps
    // the subtraction from wrapping.
    if (offset > dib.size() || stride * rows > dib.size() - offset)
        return std::nullopt;
    const bool alphaMask = compression == kBitFields && infoSize >= 56 && readLittleEndian32(&dib[52]) == 0xFF000000;
    Pixels pixels;
    pixels.width = static_cast<uint32_t>(width);
    pixels.height = rows;
    pixels.bgra.resize(static_cast<size_t>(width) * rows * 4);
    bool anyAlpha = false;
    for (uint32_t y = 0; y < rows; ++y) {
        // Turns either row order into top row first: with 3 bottom-up rows, target row 0 comes
        // from source row 2.
        const uint32_t sourceRow = height > 0 ? rows - 1 - y : y;
        const uint8_t* source = &dib[offset + sourceRow * stride];
        uint8_t* target = &pixels.bgra[static_cast<size_t>(y) * width * 4];
        for (int32_t x = 0; x < width; ++x) {
            target[4 * x] = source[0];
            target[4 * x + 1] = source[1];
            target[4 * x + 2] = source[2];
            target[4 * x + 3] = bits == 32 ? source[3] : 0xFF;
            anyAlpha = anyAlpha || (bits == 32 && source[3] != 0);
            source += bits / 8;
        }
    }
    // 32-bit pixels without an alpha mask and with no alpha at all are opaque.
    if (bits == 32 && !alphaMask && !anyAlpha)
        for (size_t i = 3; i < pixels.bgra.size(); i += 4)
            pixels.bgra[i] = 0xFF;
    return pixels;
}

std::optional<std::vector<uint8_t>> ClipboardPngCodec::pngToDibV5(const std::string& png)
{
    auto pixels = decodePng(png);
    if (!pixels)
        return std::nullopt;
    return dibV5FromPixels(*pixels);
}

std::optional<std::string> ClipboardPngCodec::dibToPng(const std::vector<uint8_t>& dib)
{
    auto pixels = pixelsFromDib(dib);
    if (!pixels)
        return std::nullopt;
    return encodePng(*pixels);
}

} // namespace Platform
