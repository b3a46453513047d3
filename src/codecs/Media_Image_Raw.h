#pragma once
// An uncompressed image travelling between media-graph tasks: media type
// "Image_Raw" with one pixel buffer of exactly MIR::getImageSize(width,
// height, format) bytes, plus the image's width, height and format.
//
// Like every media it is freed without running a destructor, so it holds
// nothing beyond its buffer. Create it through create(), never through
// Muvra::createMedia directly (create() checks the format before the media
// exists and allocates the buffer):
//
//   Media_Image_Raw* image = Media_Image_Raw::create(1920, 1080, format);
//   MIR::Planes planes = image->getPlanes();
//   uint8_t* y = image->getPixels() + planes.plane[0].offset;
//   ...
//   Muvra::endMediaUsage(image);
#include "codecs/Format.h"
#include "muvra/Media.h"

#include <cstdint>

struct IplImage;

class Media_Image_Raw : public Muvra::Media
{
public:
    // A record with its buffer allocated. The format is copied and its
    // alignment raised to the natural alignment of a row of width pixels
    // (MIR::maxAlignment with MIR::getMaxNaturalAlignment), so a record whose
    // rows need no padding never claims a smaller alignment than they have.
    // Throws "Media_Image_Raw: Invalid meaning specification." for an
    // unknown meaning, the size refusal of MIR for a buffer above 4 GiB and
    // the media framework's messages when memory runs out.
    static Media_Image_Raw* create(uint32_t width, uint32_t height, const MIR::Format& format);

    // A new record of the same size and format (created again, so the
    // alignment rule runs again), with the time stamp and every buffer byte
    // copied.
    Media_Image_Raw* clone() const;

    uint8_t* getPixels() const { return static_cast<uint8_t*>(getBuffer(0)); }
    MIR::Planes getPlanes() const { return MIR::getPlanes(width, height, format); }
    std::size_t getRowStride() const { return MIR::getRowStride(width, format); }
    // Whole bytes per pixel: bits per pixel ÷ 8, rounded down.
    int getBytesPerPixel() const { return MIR::getBitsPerPixel(format) / 8; }
    // Bytes from one channel of a pixel to the next: the sample size in PIXEL
    // layout, a whole plane in PLANAR layout.
    std::size_t getChannelStep() const;

    bool isMeaning(const char* name) const { return format.isMeaning(name); }
    bool isNotMeaning(const char* name) const { return format.isNotMeaning(name); }
    bool isType(uint32_t code) const { return format.type == code; }
    bool isLayout(uint32_t code) const { return format.layout == code; }
    bool isInterlace(uint32_t code) const { return format.interlace == code; }
    bool isBitDepth(int32_t code) const { return format.bitDepth == code; }

    // Fills an IPL image header over the buffer. Throws
    // "Media_Image_Raw::convertToIPL: MIR specifications not supported by
    // IPL: %s.", "... not supported by IPL." or "... 1-byte alignment not
    // supported by IPL."; the header may then be partly filled.
    void convertToIPL(IplImage* image) const;

    // Copies a width x height rectangle from (sourceX, sourceY) of source to
    // (destinationX, destinationY) of destination. Both formats must agree in
    // meaning, layout, type and interlacing; the rectangle must lie inside
    // both images. Chroma planes are copied at their own (subsampled) size.
    // Every check runs before a pixel is touched.
    static void copyRegion(const Media_Image_Raw* source, Media_Image_Raw* destination, uint32_t sourceX,
                           uint32_t sourceY, uint32_t destinationX, uint32_t destinationY, uint32_t width,
                           uint32_t height);

    // Bilinear sample of every channel at the fraction (u, v) of the image
    // (each clamped to 0..1), one value per channel into output: bytes (the
    // sum truncated) for UINT8 images, floats for FLOAT32 images. An image 1
    // pixel wide or high is sampled along its other direction only. Other
    // types and subsampled planar meanings throw "getImageValInterp: image
    // type not supported".
    void getImageValInterp(float u, float v, void* output) const;

    uint32_t width;
    uint32_t height;
    MIR::Format format;

private:
    Media_Image_Raw(uint32_t width, uint32_t height, const MIR::Format& format);
    template <typename T, typename... Args> friend T* Muvra::createMedia(Args&&... args);
};

static_assert(Muvra::isMediaKind<Media_Image_Raw>, "Media_Image_Raw must be a media kind");
