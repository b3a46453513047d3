/*
 * Creates, copies and samples uncompressed images whose pixels sit in media buffer 0. create()
 * fixes the size, the raised format and the buffer length together, and the other methods derive
 * strides, planes and channel steps from those public fields again on each call. Changing width,
 * height or format afterwards therefore changes how the same bytes are addressed, without resizing
 * the buffer. Copying and sampling work on raw pointers into that buffer and check their arguments
 * before touching pixels, while convertToIPL() only describes the buffer to IPL.
 */
#include "codecs/Media_Image_Raw.h"

#include "codecs/IplImage.h"
#include "muvra/StringFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

Media_Image_Raw::Media_Image_Raw(uint32_t w, uint32_t h, const MIR::Format& f)
    : Media("Image_Raw", sizeof(Media_Image_Raw), 1), width(w), height(h), format(f)
{
}

Media_Image_Raw* Media_Image_Raw::create(uint32_t width, uint32_t height, const MIR::Format& format)
{
    if (!MIR::isValidMeaning(format.meaning)) {
        // Thrown as a std::string, like the other fixed messages here, so a handler for
        // std::exception doesn't catch it.
        throw std::string("Media_Image_Raw: Invalid meaning specification.");
    }
    MIR::Format raised = format;
    raised.alignment = MIR::maxAlignment(format.alignment, MIR::getMaxNaturalAlignment(width, format));
    // The size is computed from the raised format, the same one the record stores, so the row
    // padding that later stride calculations expect is part of the allocation. It must fit 32 bits
    // because allocBuffer() is given a uint32_t.
    const std::size_t size = MIR::getImageSize(width, height, raised);
    if (size > UINT32_MAX) {
        MIR::refuseImageSize(size);
    }
    Media_Image_Raw* image = Muvra::createMedia<Media_Image_Raw>(width, height, raised);
    // The media already exists when its buffer is requested, so a failed allocation has to end its
    // usage before the exception goes on to the caller.
    try {
        image->allocBuffer(0, uint32_t(size));
    } catch (...) {
        Muvra::endMediaUsage(image);
        throw;
    }
    return image;
}

Media_Image_Raw* Media_Image_Raw::clone() const
{
    Media_Image_Raw* copy = create(width, height, format);
    copy->setTimestamp(getTimestamp());
    // The format is a public field and create() applies the alignment rule again, so the two
    // buffers can differ in length. The smaller length bounds the copy on both sides.
    const uint32_t size = getBufferSize(0) < copy->getBufferSize(0) ? getBufferSize(0) : copy->getBufferSize(0);
    if (size > 0) {
        std::memcpy(copy->getPixels(), getPixels(), size);
    }
    return copy;
}

std::size_t Media_Image_Raw::getChannelStep() const
{
    if (format.layout == MIR::PLANAR) {
        return getRowStride() * height;
    }
    return std::size_t(MIR::getBitsPerType(format.type) / 8);
}

namespace {

// The name fields are four bytes wide and zero padded, not C strings: "RGB" leaves one zero byte,
// while "GRAY" or "RGBA" fills the field with no terminator. Longer names are cut to four
// characters.
void copyName(char (&field)[4], const char* name)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name, std::min<std::size_t>(std::strlen(name), sizeof field));
}

const char* const kIplUnsupported = "Media_Image_Raw::convertToIPL: MIR specifications not supported by IPL.";

// Picks out the planar meanings whose chroma planes are smaller than the luma plane.
// getImageValInterp() refuses them because it steps from channel to channel by one full-size
// plane.
bool isSubsampledPlanar(const MIR::Format& format)
{
    return format.layout == MIR::PLANAR &&
           (format.isMeaning("YUV420") || format.isMeaning("YUV422") || format.isMeaning("YUV410") ||
            format.isMeaning("YUV420SemiPlanar"));
}

} // namespace

// The header borrows the pixel buffer rather than copying it, so it must not be used after this
// image is freed. Fields are filled in as the checks proceed, which is why a throw can leave the
// header half written.
void Media_Image_Raw::convertToIPL(IplImage* image) const
{
    image->nSize = 112;
    image->ID = 0;
    image->alphaChannel = 0;
    image->origin = 0;
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->roi = nullptr;
    image->maskROI = nullptr;
    image->imageId = nullptr;
    image->tileInfo = nullptr;
    const int channels = MIR::getNumChannels(format.meaning);
    image->nChannels = channels;

    if (isMeaning("MONO")) {
        copyName(image->colorModel, "GRAY");
        copyName(image->channelSeq, "GRAY");
    } else if (isMeaning("RGB")) {
        copyName(image->colorModel, "RGB");
        copyName(image->channelSeq, "RGB");
    } else if (isMeaning("BGR")) {
        // The colour model stays "RGB" for each channel order; only channelSeq tells BGR from RGB.
        copyName(image->colorModel, "RGB");
        copyName(image->channelSeq, "BGR");
    } else if (isMeaning("RGBA") || isMeaning("BGRA") || isMeaning("ABGR") || isMeaning("ARGB")) {
        copyName(image->colorModel, "RGB");
        copyName(image->channelSeq, format.meaning);
        image->alphaChannel = 4;
    } else if (isMeaning("YUV444") || isMeaning("YUV420") || isMeaning("YUV410")) {
        copyName(image->colorModel, "YUV");
        copyName(image->channelSeq, "YUV");
    } else if (isMeaning("HSV") || isMeaning("LUV") || isMeaning("XYZ") || isMeaning("HLS")) {
        copyName(image->colorModel, format.meaning);
        copyName(image->channelSeq, format.meaning);
    } else {
        throw stringf("Media_Image_Raw::convertToIPL: MIR specifications not supported by IPL: %s.",
                      Mir::format2String(format).c_str());
    }

    // Which channel counts pass depends on the sample type: UINT1 needs 1, SINT8, SINT16 and
    // FLOAT32 need 1 or 4, SINT32 needs 4, and UINT8 and UINT16 take whatever the meaning has. A
    // three-channel FLOAT32 RGB image is therefore refused.
    const bool oneOrFour = channels == 1 || channels == 4;
    switch (format.type) {
    case MIR::UINT1:
        if (channels != 1) {
            throw std::string(kIplUnsupported);
        }
        image->depth = IPL_DEPTH_1U;
        break;
    case MIR::UINT8: image->depth = IPL_DEPTH_8U; break;
    case MIR::UINT16: image->depth = IPL_DEPTH_16U; break;
    case MIR::SINT8:
    case MIR::SINT16:
    case MIR::FLOAT32:
        if (!oneOrFour) {
            throw std::string(kIplUnsupported);
        }
        image->depth = format.type == MIR::SINT8 ? IPL_DEPTH_8S
                       : format.type == MIR::SINT16 ? IPL_DEPTH_16S
                                                    : IPL_DEPTH_32F;
        break;
    case MIR::SINT32:
        if (channels != 4) {
            throw std::string(kIplUnsupported);
        }
        image->depth = IPL_DEPTH_32S;
        break;
    default: throw std::string(kIplUnsupported);
    }
    image->dataOrder = format.layout == MIR::PLANAR ? 1 : 0;

    const uint32_t alignment = MIR::maxAlignment(format.alignment, MIR::getMaxNaturalAlignment(width, format));
    if (alignment == MIR::ALIGN1) {
        throw std::string("Media_Image_Raw::convertToIPL: 1-byte alignment not supported by IPL.");
    }
    const std::size_t align = alignment == MIR::ALIGN8 ? 8 : 4;
    image->align = int32_t(align);
    std::size_t bits = std::size_t(width) * std::size_t(MIR::getBitsPerType(format.type));
    if (format.layout != MIR::PLANAR) {
        bits *= std::size_t(channels);
    }
    // Rounds the row up to a multiple of the alignment. Five 8-bit RGB pixels in PIXEL layout take
    // 15 bytes, and with an alignment of 4 the step is (15 + 3) / 4 * 4 = 16.
    const std::size_t step = (bits / 8 + align - 1) / align * align;
    std::size_t size = step * height;
    if (format.layout == MIR::PLANAR) {
        size *= std::size_t(channels);
    }
    // The header stores both values as signed 32-bit integers, so they are tested at full width
    // before being narrowed.
    if (step > INT32_MAX || size > INT32_MAX) {
        throw std::string(kIplUnsupported);
    }
    image->widthStep = int32_t(step);
    image->imageSize = int32_t(size);
    image->imageData = static_cast<char*>(getBuffer(0));
    image->imageDataOrigin = image->imageData;
}

void Media_Image_Raw::copyRegion(const Media_Image_Raw* source, Media_Image_Raw* destination, uint32_t sourceX,
                                 uint32_t sourceY, uint32_t destinationX, uint32_t destinationY, uint32_t width,
                                 uint32_t height)
{
    // These formats are refused because the plane loop below has no chroma divisors for YUV410,
    // and has those for YUV420 only in PLANAR layout.
    for (const Media_Image_Raw* image : {source, static_cast<const Media_Image_Raw*>(destination)}) {
        if (image->isMeaning("YUV410") || (image->isMeaning("YUV420") && !image->isLayout(MIR::PLANAR))) {
            throw stringf("Media_Image_Raw::copyRegion: image format %s not supported",
                          Mir::format2String(image->format).c_str());
        }
    }
    // Alignment is deliberately absent from this comparison: each image is walked with its own
    // strides, so differently padded rows can still be copied.
    if (source->format.interlace != destination->format.interlace ||
        source->isNotMeaning(destination->format.meaning) || source->format.layout != destination->format.layout ||
        source->format.type != destination->format.type) {
        throw std::string("Media_Image_Raw::copyRegion: src and dst formats differ");
    }
    // The sum is formed in 64 bits because it could wrap in 32: sourceX 4294967295 plus width 2
    // would become 1 and pass the test.
    if (uint64_t(sourceX) + width > source->width || uint64_t(sourceY) + height > source->height) {
        throw std::string("Media_Image_Raw::copyRegion: region extends beyond src bounds");
    }
    if (uint64_t(destinationX) + width > destination->width || uint64_t(destinationY) + height > destination->height) {
        throw std::string("Media_Image_Raw::copyRegion: region extends beyond dst bounds");
    }
    const std::size_t b = std::size_t(source->getBytesPerPixel());
    const MIR::Planes from = source->getPlanes();
    const MIR::Planes to = destination->getPlanes();
    const uint8_t* in = source->getPixels();
    uint8_t* out = destination->getPixels();
    for (int i = 0; i < from.count; ++i) {
        // Chroma planes of subsampled meanings are copied at their own size:
        // columns and rows divided like the plane, whole samples only.
        uint32_t divX = 1, divY = 1;
        std::size_t unit = b;
        if (i > 0 && source->isLayout(MIR::PLANAR)) {
            if (source->isMeaning("YUV420")) {
                divX = divY = 2;
            } else if (source->isMeaning("YUV422")) {
                divX = 2;
            } else if (source->isMeaning("YUV420SemiPlanar")) {
                // Both chroma samples share one plane here, so a column is a pair of samples and
                // the unit doubles.
                divX = divY = 2;
                unit = 2 * b;
            }
        }
        // Offsets and sizes are each divided with rounding down. For planar YUV420, a region at
        // sourceX 3 that is 5 wide and 3 high copies 2 chroma columns starting at column 1, and a
        // single chroma row.
        const std::size_t bytes = std::size_t(width / divX) * unit;
        const uint8_t* row = in + from.plane[i].offset + std::size_t(sourceX / divX) * unit +
                             std::size_t(sourceY / divY) * from.plane[i].stride;
        uint8_t* target = out + to.plane[i].offset + std::size_t(destinationX / divX) * unit +
                          std::size_t(destinationY / divY) * to.plane[i].stride;
        if (bytes == 0) {
            continue;
        }
        for (uint32_t r = 0; r < height / divY; ++r) {
            // Rows are copied with memcpy, so the source and destination rectangles must not
            // overlap in memory when both lie in the same image.
            std::memcpy(target, row, bytes);
            row += from.plane[i].stride;
            target += to.plane[i].stride;
        }
    }
}

void Media_Image_Raw::getImageValInterp(float u, float v, void* output) const
{
    // Empty images are refused here because width - 1 and height - 1 below would wrap around.
    if ((!isType(MIR::UINT8) && !isType(MIR::FLOAT32)) || isSubsampledPlanar(format) || width == 0 ||
        height == 0) {
        throw std::string("getImageValInterp: image type not supported");
    }
    // Written so that NaN fails the comparison and becomes 0, which keeps the later conversion to
    // an integer defined.
    u = u >= 0.0f ? std::min(u, 1.0f) : 0.0f;
    v = v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
    const float x = float(width - 1) * u;
    const float y = float(height - 1) * v;
    uint32_t ix = uint32_t(std::floor(x));
    uint32_t iy = uint32_t(std::floor(y));
    // At the far edge the cell moves back by one so that it still has a right neighbour. With
    // width 5 and u = 1, x is 4, ix drops from 4 to 3 and fx becomes 1, giving the last pixel the
    // full weight. A width of 1 keeps ix at 0 with fx 0.
    if (ix == width - 1 && ix > 0) {
        --ix;
    }
    if (iy == height - 1 && iy > 0) {
        --iy;
    }
    const float fx = x - float(ix);
    const float fy = y - float(iy);
    const uint32_t ix1 = std::min(ix + 1, width - 1);
    const uint32_t iy1 = std::min(iy + 1, height - 1);
    const int channels = MIR::getNumChannels(format.meaning);
    const std::size_t stride = getRowStride();
    const std::size_t pixel = std::size_t(getBytesPerPixel());
    const std::size_t channelStep = getChannelStep();
    const uint8_t* base = getPixels();
    for (int c = 0; c < channels; ++c) {
        auto at = [&](uint32_t px, uint32_t py) -> float {
            const uint8_t* p = base + std::size_t(py) * stride + std::size_t(px) * pixel + std::size_t(c) * channelStep;
            if (isType(MIR::UINT8)) {
                return float(*p);
            }
            float value;
            // Copying the bytes avoids reading a float through a pointer that may not be aligned
            // for it.
            std::memcpy(&value, p, sizeof value);
            return value;
        };
        // The four weights add up to 1, so the result stays between the smallest and largest
        // neighbour, apart from float rounding. With fx 0.25 and fy 0 the left pixel counts 0.75
        // and the right one 0.25.
        const float sum = at(ix, iy) * (1 - fx) * (1 - fy) + at(ix1, iy) * fx * (1 - fy) +
                          at(ix, iy1) * (1 - fx) * fy + at(ix1, iy1) * fx * fy;
        if (isType(MIR::UINT8)) {
            static_cast<uint8_t*>(output)[c] = uint8_t(sum);
        } else {
            static_cast<float*>(output)[c] = sum;
        }
    }
}
