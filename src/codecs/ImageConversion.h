#pragma once
// The conversions of the image converter between raw images of the same
// width and height: convert() picks the route for a pair of formats and
// each route writes the output image that its caller created with the
// target format (it allocates only temporaries). resizeMIR() resizes into
// an output of the same format and another size. Every failure is thrown as
// a std::string with its message (the few marked otherwise as a plain
// character string); a failed route leaves its output incomplete.
#include "codecs/Media_Image_Raw.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace ImageConversion {

// Runs the route for the pair of formats, or fails with
// "ImageConverter: Conversion from format %s not yet supported.".
void convert(Media_Image_Raw* input, Media_Image_Raw* output);

// Grey and RGB-family routes.
void MONO_RGB(Media_Image_Raw* input, Media_Image_Raw* output);
void MONO_MONO(Media_Image_Raw* input, Media_Image_Raw* output);
void MONO_YUV420(Media_Image_Raw* input, Media_Image_Raw* output);
void RGB_MONO(Media_Image_Raw* input, Media_Image_Raw* output);
void RGB_HSV(Media_Image_Raw* input, Media_Image_Raw* output);
void RGB_RGBA(Media_Image_Raw* input, Media_Image_Raw* output);
void RGB_BGRSwap(Media_Image_Raw* input, Media_Image_Raw* output);
// Per-pixel route between "MONO", "RGB", "BGR", "RGBA", "BGRA" and "ABGR" of
// any sample type: values are kept (no scaling), truncated toward zero and
// cut to the target's width.
void RGBkind_RGBkind(Media_Image_Raw* input, Media_Image_Raw* output);
int findMeaningIndex(const MIR::Format& format);
int findTypeIndex(const MIR::Format& format);

// YUV routes.
void convertFromYuv(Media_Image_Raw* input, Media_Image_Raw* output);
void YUV420_RGB(Media_Image_Raw* input, Media_Image_Raw* output);
void YUV420_BGR(Media_Image_Raw* input, Media_Image_Raw* output);
void YUV420_BGRA(Media_Image_Raw* input, Media_Image_Raw* output);
void YUV420_MONO(Media_Image_Raw* input, Media_Image_Raw* output);
void YUV422_RGB(Media_Image_Raw* input, Media_Image_Raw* output);
void YUV422_MONO(Media_Image_Raw* input, Media_Image_Raw* output);
void YUVJ422_RGB(Media_Image_Raw* input, Media_Image_Raw* output);
void YUVJ422_MONO(Media_Image_Raw* input, Media_Image_Raw* output);
void YUV444_RGB(Media_Image_Raw* input, Media_Image_Raw* output);
void YUYV_YUV420(Media_Image_Raw* input, Media_Image_Raw* output);
void YUYV_RGB(Media_Image_Raw* input, Media_Image_Raw* output);
void YUYV_BGRA(Media_Image_Raw* input, Media_Image_Raw* output);
void UYVY_YUV420(Media_Image_Raw* input, Media_Image_Raw* output);
void UYVY_RGB(Media_Image_Raw* input, Media_Image_Raw* output);
void UYVY_BGRA(Media_Image_Raw* input, Media_Image_Raw* output);
void RGB_YUV444(Media_Image_Raw* input, Media_Image_Raw* output);
// The output's width and height are made even (its own record changes).
void RGB_YUV420(Media_Image_Raw* input, Media_Image_Raw* output);
void RGBA_YUV420(Media_Image_Raw* input, Media_Image_Raw* output);
void BGR_YUV420(Media_Image_Raw* input, Media_Image_Raw* output);
void BGRA_YUV420(Media_Image_Raw* input, Media_Image_Raw* output);

// Sample type, bit depth and alignment changes of one meaning and layout.
void convertTypeOnly(Media_Image_Raw* input, Media_Image_Raw* output);
void convertYUVPlanarBits(Media_Image_Raw* input, Media_Image_Raw* output);
void shiftRowsUp(const uint8_t* source, uint16_t* destination, std::size_t sourceStride,
                 std::size_t destinationStride, uint32_t width, uint32_t height, int shift);
void shiftRowsDown(const uint16_t* source, uint8_t* destination, std::size_t sourceStride,
                   std::size_t destinationStride, uint32_t width, uint32_t height, int shift);

// Resizing; interpolation settings: 0 nearest neighbour, 1 linear, 2 cubic,
// 3 super-sampling.
void resizeMIR(Media_Image_Raw* input, Media_Image_Raw* output, int interpolation);
void resizeMirYUVPlanar(Media_Image_Raw* input, Media_Image_Raw* output, int interpolation);

// Bayer mosaics ("RGGB", "BGGR", "GRBG", "GBRG"), even sizes only.
void convertFromBayer(Media_Image_Raw* input, Media_Image_Raw* output);
// Full-colour demosaic of 8-bit samples into packed R, G, B; mosaic codes
// "BGGR" 0, "RGGB" 1, "GBRG" 2, "GRBG" 3. Returns 0, or -8 for a null
// buffer, -6 for an empty or odd size, -5 for an unknown code.
int demosaicIpp(const uint8_t* input, std::size_t inputStride, uint8_t* output, std::size_t outputStride,
                uint32_t width, uint32_t height, int mosaic);
// "ippiCFAT_RGB failed: %s" with the status's name.
std::string demosaicFailure(int status);

// Shared helpers of the routes.
std::string text(const MIR::Format& format);
// A new record; a failure to get its memory is thrown as memoryMessage.
Media_Image_Raw* newImage(uint32_t width, uint32_t height, const MIR::Format& format, const char* memoryMessage);
// The format with another meaning.
MIR::Format withMeaning(const MIR::Format& format, const char* meaning);
// A value as a sample of type T: truncated toward zero through a 64-bit
// integer, keeping the low-order bits that fit (floats are kept).
template <typename T> T truncateToSample(double value)
{
    if constexpr (std::is_floating_point_v<T>) {
        return T(value);
    } else {
        if (std::isnan(value))
            return T(0);
        double limited = std::clamp(value, -9.2e18, 9.2e18);
        return T(static_cast<uint64_t>(static_cast<int64_t>(limited)));
    }
}
// Address of plane index of an image.
inline uint8_t* planeData(const Media_Image_Raw* image, const MIR::Planes& planes, int index)
{
    return image->getPixels() + planes.plane[index].offset;
}

} // namespace ImageConversion
