// Conversion dispatch and the routes whose input is grey or an RGB order.
#include "codecs/ImageConversion.h"

#include "codecs/PixelKernels.h"
#include "codecs/TemporaryImage.h"
#include "muvra/StringFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace ImageConversion {

namespace {

// newImage uses this to tell an allocation failure from other errors thrown as strings. The
// wording is the only mark, so it must match what Media_Image_Raw::create throws.
bool memoryFailure(const std::string& message)
{
    return message.find("Not enough memory") != std::string::npos;
}

// Strides count bytes, so the row offset is added to the byte pointer and the cast to T comes
// last; casting first would multiply the offset by sizeof(T).
template <typename T> T* row(const Media_Image_Raw* image, const MIR::Planes& planes, int plane, uint32_t y)
{
    return reinterpret_cast<T*>(planeData(image, planes, plane) + y * planes.plane[plane].stride);
}

bool sameType(const Media_Image_Raw* a, const Media_Image_Raw* b)
{
    return a->format.type == b->format.type;
}

// Rounds to the nearest value of an integer sample type and saturates; floats
// are kept.
template <typename T> T roundSaturate(double value)
{
    if constexpr (std::is_floating_point_v<T>) {
        return T(value);
    } else {
        // With the default rounding mode halves go to the even neighbour, so 76.5 becomes 76. The
        // clamp must come before the cast, because converting a double outside T's range to an
        // integer is undefined.
        double r = std::nearbyint(value);
        r = std::clamp(r, double(std::numeric_limits<T>::lowest()), double(std::numeric_limits<T>::max()));
        return T(r);
    }
}

// Weights the samples by position, so the input must be in R, G, B order; convert swaps BGR images
// first. For 8 bits, pure red (255, 0, 0) gives 76.245, stored as 76.
template <typename T> void rgbToGray(Media_Image_Raw* input, Media_Image_Raw* output)
{
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    for (uint32_t y = 0; y < input->height; ++y) {
        const T* s = row<const T>(input, in, 0, y);
        T* d = row<T>(output, out, 0, y);
        for (uint32_t x = 0; x < input->width; ++x, s += 3)
            d[x] = roundSaturate<T>(0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2]);
    }
}

// Hue is scaled from 0..360 degrees to 0..top and saturation from 0..1 to 0..top, while the value
// stays the largest sample. For 8 bits, pure blue (0, 0, 255) has delta = 255 and hue = 4 * 60 =
// 240, and is stored as 240 * 255 / 360 = 170, then 255, 255.
template <typename T> void rgbToHsv(Media_Image_Raw* input, Media_Image_Raw* output)
{
    constexpr double top = std::numeric_limits<T>::max();
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    for (uint32_t y = 0; y < input->height; ++y) {
        const T* s = row<const T>(input, in, 0, y);
        T* d = row<T>(output, out, 0, y);
        for (uint32_t x = 0; x < input->width; ++x, s += 3, d += 3) {
            double r = s[0], g = s[1], b = s[2];
            double v = std::max({r, g, b});
            double delta = v - std::min({r, g, b});
            // Black has v = 0; the test avoids dividing by zero and gives saturation 0.
            double saturation = v > 0 ? delta / v : 0.0;
            double hue = 0.0;
            // A grey pixel has delta = 0 and no defined hue, so it keeps 0 instead of dividing by
            // zero.
            if (delta > 0) {
                // v is a copy of one of the three samples, so exact comparison is reliable. On a
                // tie the earlier test wins: yellow (255, 255, 0) takes the red case and gets 1 *
                // 60 = 60 degrees.
                if (r == v)
                    hue = (g - b) / delta;
                else if (g == v)
                    hue = 2.0 + (b - r) / delta;
                else
                    hue = 4.0 + (r - g) / delta;
                hue *= 60.0;
                // Only the red case can go negative, when blue exceeds green: (255, 0, 128) gives
                // about -30.1, turned into 329.9 degrees.
                if (hue < 0)
                    hue += 360.0;
            }
            // The casts cut off the fraction. They can't overflow, since hue stays below 360 and
            // saturation is at most 1.
            d[0] = T(hue * top / 360.0);
            d[1] = T(saturation * top);
            d[2] = T(v);
        }
    }
}

// Keeps the order of the three samples, so RGB supplies the colours of an RGBA pixel and BGR those
// of a BGRA one; a change of order needs a swap beforehand.
template <typename T> void copy3To4(Media_Image_Raw* input, Media_Image_Raw* output)
{
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    for (uint32_t y = 0; y < input->height; ++y) {
        const T* s = row<const T>(input, in, 0, y);
        T* d = row<T>(output, out, 0, y);
        for (uint32_t x = 0; x < input->width; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

// The exchange is its own inverse, so one routine serves both directions: (10, 20, 30) becomes
// (30, 20, 10). With 4 channels the last sample keeps its place.
template <typename T> void swapFirstThird(Media_Image_Raw* input, Media_Image_Raw* output, int channels)
{
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    for (uint32_t y = 0; y < input->height; ++y) {
        const T* s = row<const T>(input, in, 0, y);
        T* d = row<T>(output, out, 0, y);
        for (uint32_t x = 0; x < input->width; ++x, s += channels, d += channels) {
            // Read before d[0] is written, so the swap also holds when input and output share a
            // buffer.
            T first = s[0];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = first;
            if (channels == 4)
                d[3] = s[3];
        }
    }
}

// Per-pixel route: readers yield R, G, B, A as doubles, writers store them.
using Reader = void (*)(const uint8_t*& position, double* rgba);
using Writer = void (*)(uint8_t*& position, const double* rgba);

// Sample positions of R, G, B, A per meaning index (-1: none).
constexpr int kOrder[6][4] = {{0, 0, 0, -1}, {0, 1, 2, -1}, {2, 1, 0, -1},
                              {0, 1, 2, 3},  {2, 1, 0, 3},  {3, 2, 1, 0}};
// Samples per pixel for each meaning index. The entries follow the order of findMeaningIndex, as
// do the rows of kOrder, kReaders and kWriters; a new meaning must take the same position in all
// of them.
constexpr int kChannels[6] = {1, 3, 3, 4, 4, 4};

// Decodes one pixel and moves position past it, so repeated calls walk along a row. M and T are
// fixed at compile time, which lets all instances share the Reader signature.
template <int M, typename T> void readPixel(const uint8_t*& position, double* rgba)
{
    T samples[4];
    // memcpy needs no alignment of position for T. Just the samples of this meaning are filled,
    // and kOrder refers to no others.
    std::memcpy(samples, position, sizeof(T) * kChannels[M]);
    position += sizeof(T) * kChannels[M];
    // Grey has order 0, 0, 0, so its one sample is spread over R, G and B; a component marked -1
    // reads as 0.
    for (int c = 0; c < 4; ++c)
        rgba[c] = kOrder[M][c] < 0 ? 0.0 : double(samples[kOrder[M][c]]);
}

// Counterpart of readPixel: puts each component at its sample position. R, G, B, A = 10, 20, 30,
// 40 written as ABGR (order 3, 2, 1, 0) is stored as 40, 30, 20, 10.
template <int M, typename T> void writePixel(uint8_t*& position, const double* rgba)
{
    T samples[4];
    if (M == 0) {
        // These grey weights differ from those of rgbToGray, so the result depends on the route:
        // pure 8-bit red gives 54.2 here and 76.2 there, before conversion to the sample type.
        samples[0] = truncateToSample<T>(0.212671 * rgba[0] + 0.71516 * rgba[1] + 0.072169 * rgba[2]);
    } else {
        for (int c = 0; c < 4; ++c)
            if (kOrder[M][c] >= 0)
                samples[kOrder[M][c]] = truncateToSample<T>(rgba[c]);
    }
    std::memcpy(position, samples, sizeof(T) * kChannels[M]);
    position += sizeof(T) * kChannels[M];
}

// The position in this list is the index findTypeIndex returns, so the two must change together.
template <int M> constexpr std::array<Reader, 8> readersOf()
{
    return {readPixel<M, uint8_t>, readPixel<M, uint16_t>, readPixel<M, uint32_t>, readPixel<M, int8_t>,
            readPixel<M, int16_t>, readPixel<M, int32_t>,  readPixel<M, float>,    readPixel<M, double>};
}

// Same type order as readersOf, since findTypeIndex serves both tables.
template <int M> constexpr std::array<Writer, 8> writersOf()
{
    return {writePixel<M, uint8_t>, writePixel<M, uint16_t>, writePixel<M, uint32_t>, writePixel<M, int8_t>,
            writePixel<M, int16_t>, writePixel<M, int32_t>,  writePixel<M, float>,    writePixel<M, double>};
}

// The first index is the meaning, the second the sample type. Separate tables of 48 readers and 48
// writers cover every pairing of input and output without code for each pair.
const std::array<std::array<Reader, 8>, 6> kReaders = {readersOf<0>(), readersOf<1>(), readersOf<2>(),
                                                       readersOf<3>(), readersOf<4>(), readersOf<5>()};
const std::array<std::array<Writer, 8>, 6> kWriters = {writersOf<0>(), writersOf<1>(), writersOf<2>(),
                                                       writersOf<3>(), writersOf<4>(), writersOf<5>()};

// It doesn't return, so callers can use it as a guard or final else with nothing after it. The
// string from text lives until the end of the throw expression, which keeps its c_str() valid
// while stringf reads it.
[[noreturn]] void notSupported(const char* from, const Media_Image_Raw* output)
{
    throw stringf("ImageConverter: Conversion from %s to %s not yet supported.", from, text(output->format).c_str());
}

// Runs first into a temporary of the input's size in format (under meaning),
// then second from the temporary into the output.
void twoStep(Media_Image_Raw* input, Media_Image_Raw* output, const MIR::Format& format, const char* meaning,
             void (*first)(Media_Image_Raw*, Media_Image_Raw*), void (*second)(Media_Image_Raw*, Media_Image_Raw*))
{
    // Callers pass the input's own format, so the temporary keeps its sample type: first meets
    // equal types, and second in effect compares the input's type with the output's.
    TemporaryImage temporary(input->width, input->height, format, meaning);
    first(input, temporary.get());
    second(temporary.get(), output);
}

} // namespace

std::string text(const MIR::Format& format)
{
    return Mir::format2String(format);
}

MIR::Format withMeaning(const MIR::Format& format, const char* meaning)
{
    MIR::Format copy = format;
    // snprintf ends the text with a null and cuts a name too long for the fixed-size field.
    std::snprintf(copy.meaning, sizeof copy.meaning, "%s", meaning);
    return copy;
}

// An out-of-memory failure reaches the caller as a std::string with the caller's wording, whether
// create threw a string or std::bad_alloc. Other strings are rethrown unchanged.
Media_Image_Raw* newImage(uint32_t width, uint32_t height, const MIR::Format& format, const char* memoryMessage)
{
    try {
        return Media_Image_Raw::create(width, height, format);
    } catch (const std::string& message) {
        if (memoryFailure(message))
            throw std::string(memoryMessage);
        throw;
    } catch (const std::bad_alloc&) {
        throw std::string(memoryMessage);
    }
}

// Picks the route by input meaning, then by output meaning, and throws where none fits. The pixel
// loops of the RGB routes run over the input's width and height, so the output must already be at
// least that large.
void convert(Media_Image_Raw* input, Media_Image_Raw* output)
{
    const MIR::Format& in = input->format;
    const MIR::Format& out = output->format;
    // Equal meaning and layout leave just the sample type to change. 1-bit images are held back,
    // because an 8-bit to 8-bit copy would leave 1 as 1 instead of 255; MONO ones reach MONO_MONO
    // below.
    if (in.isMeaning(out.meaning) && in.layout == out.layout &&
        !(in.type == MIR::UINT8 && MIR::getBitDepth(in) == 1)) {
        convertTypeOnly(input, output);
        return;
    }
    auto target = [&](const char* name) { return out.isMeaning(name); };
    if (in.isMeaning("MONO")) {
        if (target("RGB"))
            MONO_RGB(input, output);
        else if (target("YUV420"))
            MONO_YUV420(input, output);
        else if (target("MONO"))
            MONO_MONO(input, output);
        else
            notSupported("MONO", output);
    } else if (in.isMeaning("RGB")) {
        // RGB_RGBA keeps the sample order, so a BGRA target needs the swap to BGR first. ABGR puts
        // the fourth sample in front, which neither step can do, so it takes the per-pixel route.
        if (target("MONO"))
            RGB_MONO(input, output);
        else if (target("RGBA"))
            RGB_RGBA(input, output);
        else if (target("BGRA"))
            twoStep(input, output, in, "BGR", RGB_BGRSwap, RGB_RGBA);
        else if (target("ABGR"))
            RGBkind_RGBkind(input, output);
        else if (target("YUV444"))
            RGB_YUV444(input, output);
        else if (target("YUV420"))
            RGB_YUV420(input, output);
        else if (target("HSV"))
            RGB_HSV(input, output);
        else if (target("BGR"))
            RGB_BGRSwap(input, output);
        else
            notSupported("RGB", output);
    } else if (in.isMeaning("BGR")) {
        // Routes written for R, G, B order get a swapped temporary. BGRA needs none, because
        // RGB_RGBA keeps the order.
        if (target("MONO"))
            twoStep(input, output, in, "RGB", RGB_BGRSwap, RGB_MONO);
        else if (target("BGRA"))
            RGB_RGBA(input, output);
        else if (target("RGBA"))
            twoStep(input, output, in, "RGB", RGB_BGRSwap, RGB_RGBA);
        else if (target("ABGR"))
            RGBkind_RGBkind(input, output);
        else if (target("RGB"))
            RGB_BGRSwap(input, output);
        else if (target("YUV444"))
            twoStep(input, output, in, "RGB", RGB_BGRSwap, RGB_YUV444);
        else if (target("YUV420"))
            BGR_YUV420(input, output);
        else
            notSupported("BGR", output);
    } else if (in.isMeaning("RGBA") || in.isMeaning("BGRA")) {
        // The two orders differ just in which of R and B comes first, so one branch handles both
        // and the flag picks the opposite name as the swap target.
        bool rgba = in.isMeaning("RGBA");
        if (target(rgba ? "BGRA" : "RGBA"))
            RGB_BGRSwap(input, output);
        else if (target("MONO") || target("RGB") || target("BGR") || target("ABGR") || target("ARGB"))
            RGBkind_RGBkind(input, output);
        else if (target("YUV420"))
            rgba ? RGBA_YUV420(input, output) : BGRA_YUV420(input, output);
        else
            notSupported(rgba ? "RGBA" : "BGRA", output);
    } else if (in.isMeaning("RGGB") || in.isMeaning("BGGR") || in.isMeaning("GRBG") || in.isMeaning("GBRG")) {
        convertFromBayer(input, output);
    } else if (in.isMeaning("YUV444") || in.isMeaning("YUV422") || in.isMeaning("YUVJ422") ||
               in.isMeaning("YUV420") || in.isMeaning("UYVY") || in.isMeaning("YUYV")) {
        convertFromYuv(input, output);
    } else {
        throw stringf("ImageConverter: Conversion from format %s not yet supported.", text(in).c_str());
    }
}

void MONO_RGB(Media_Image_Raw* input, Media_Image_Raw* output)
{
    // Grey samples are duplicated byte-wise, so only 8-bit pixel images are
    // converted.
    if (!input->isType(MIR::UINT8) || !output->isType(MIR::UINT8) || output->isLayout(MIR::PLANAR))
        notSupported("MONO", output);
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    for (uint32_t y = 0; y < input->height; ++y) {
        const uint8_t* s = row<const uint8_t>(input, in, 0, y);
        uint8_t* d = row<uint8_t>(output, out, 0, y);
        for (uint32_t x = 0; x < input->width; ++x, d += 3)
            d[0] = d[1] = d[2] = s[x];
    }
}

// Expands 1-bit images to 8 bits. The input holds one pixel per byte, not eight packed ones: the
// loop reads s[x] for pixel x.
void MONO_MONO(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (!input->isType(MIR::UINT8) || !output->isType(MIR::UINT8))
        throw std::string("ImageConverter: Conversion from MONO to MONO for this type not yet supported.");
    if (!input->isBitDepth(MIR::BD1) || !output->isBitDepth(MIR::BD8))
        throw std::string("ImageConverter: Conversion from MONO to MONO for this bit depth not yet supported.");
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    for (uint32_t y = 0; y < input->height; ++y) {
        const uint8_t* s = row<const uint8_t>(input, in, 0, y);
        uint8_t* d = row<uint8_t>(output, out, 0, y);
        // 0 stays 0 and 1 becomes 255; min holds larger values at 255 too, such as 2 * 255 = 510.
        for (uint32_t x = 0; x < input->width; ++x)
            d[x] = uint8_t(std::min(255u, s[x] * 255u));
    }
}

// The grey plane is taken over as luma and both chroma planes are filled with the middle value,
// which means no colour, so no colour arithmetic is needed.
void MONO_YUV420(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (!output->isLayout(MIR::PLANAR))
        notSupported("MONO", output);
    bool bytes = input->isType(MIR::UINT8) && output->isType(MIR::UINT8);
    bool words = input->isType(MIR::UINT16) && output->isType(MIR::UINT16);
    if (!bytes && !words)
        throw std::string("ImageConverter: Conversion from MONO to YUV420 for different types not yet supported");
    uint16_t neutral = 128;
    // 16-bit samples are copied unscaled, so the output takes over the input's bit depth. That
    // must happen before neutral is worked out: at 10 bits it is 128 << 2 = 512, at 12 bits 2048.
    // The shift needs a depth of at least 8.
    if (words) {
        output->format.setBitDepth(MIR::getBitDepth(input->format));
        neutral = uint16_t(128u << (MIR::getBitDepth(output->format) - 8));
    }
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    // Bytes per sample, because the row length handed to copyPlane is in bytes.
    int sample = bytes ? 1 : 2;
    PixelKernels::copyPlane({planeData(input, in, 0), std::ptrdiff_t(in.plane[0].stride)}, planeData(output, out, 0),
                            out.plane[0].stride, int(input->width) * sample, int(input->height));
    for (int p = 1; p < 3; ++p) {
        // Chroma sizes come from the output's own plane table, so the rounding of odd image sizes
        // is decided in one place.
        for (uint32_t y = 0; y < out.plane[p].height; ++y) {
            if (bytes) {
                std::memset(row<uint8_t>(output, out, p, y), neutral, out.plane[p].width);
            } else {
                // memset repeats a single byte and can't produce a 16-bit value such as 512, so
                // words are filled sample by sample.
                uint16_t* d = row<uint16_t>(output, out, p, y);
                std::fill(d, d + out.plane[p].width, neutral);
            }
        }
    }
}

// Chooses the rgbToGray instance by sample type. The types must match because one T serves both
// images, and the input must be interleaved because the loop steps three samples per pixel.
void RGB_MONO(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (!sameType(input, output))
        throw std::string("ImageConverter: RGB_MONO conversion requires same bit depth currently.");
    if (input->isLayout(MIR::PLANAR))
        throw std::string("ImageConverter: RGB_MONO conversion requires pixel order data currently.");
    switch (input->format.type) {
    case MIR::UINT8:
        return rgbToGray<uint8_t>(input, output);
    case MIR::UINT16:
        return rgbToGray<uint16_t>(input, output);
    case MIR::SINT16:
        return rgbToGray<int16_t>(input, output);
    case MIR::FLOAT32:
        return rgbToGray<float>(input, output);
    default:
        throw stringf("ImageConverter: Conversion from RGB %s to Mono not yet supported. ",
                      text(input->format).c_str());
    }
}

// Takes 8 and 16-bit unsigned samples only: rgbToHsv scales by the largest value of T, which for a
// floating-point type would be no usable range.
void RGB_HSV(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (!sameType(input, output))
        throw std::string("ImageConverter: RGB_HSV conversion requires same bit depth currently.");
    if (input->isLayout(MIR::PLANAR))
        throw std::string("ImageConverter: RGB_HSV conversion requires pixel order data currently.");
    if (input->isType(MIR::UINT8))
        return rgbToHsv<uint8_t>(input, output);
    if (input->isType(MIR::UINT16))
        return rgbToHsv<uint16_t>(input, output);
    throw stringf("ImageConverter: Conversion from RGB %s to HSV not yet supported. ", text(input->format).c_str());
}

void RGB_RGBA(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (!sameType(input, output))
        throw std::string("ImageConverter: RGB_RGBA conversion requires same bit depth currently.");
    if (input->isLayout(MIR::PLANAR))
        throw std::string("ImageConverter: RGB_RGBA conversion requires pixel order data currently.");
    bool threeChannels = input->isMeaning("RGB") || input->isMeaning("BGR");
    if (threeChannels && input->isType(MIR::UINT8))
        return copy3To4<uint8_t>(input, output);
    if (threeChannels && input->isType(MIR::SINT16))
        return copy3To4<int16_t>(input, output);
    if (threeChannels && input->isType(MIR::FLOAT32))
        return copy3To4<float>(input, output);
    throw stringf("ImageConverter: Conversion from RGB %s to RGBA not yet supported. ", text(input->format).c_str());
}

// Works in both directions, with or without a fourth sample. The output's meaning isn't tested, so
// the caller must have chosen the opposite order.
void RGB_BGRSwap(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (!sameType(input, output))
        throw std::string("ImageConverter: RGB_BGRSwap conversion requires same bit depth currently.");
    if (input->isLayout(MIR::PLANAR))
        throw std::string("ImageConverter: RGB_BGRSwap conversion requires pixel order data currently.");
    // 0 marks a meaning without a swap and leads to the throw at the end, as does an unlisted
    // sample type.
    int channels = 0;
    if (input->isMeaning("RGB") || input->isMeaning("BGR"))
        channels = 3;
    else if (input->isMeaning("RGBA") || input->isMeaning("BGRA"))
        channels = 4;
    if (channels) {
        switch (input->format.type) {
        case MIR::UINT8: {
            MIR::Planes in = input->getPlanes(), out = output->getPlanes();
            PixelKernels::swapRedBlue8({planeData(input, in, 0), std::ptrdiff_t(in.plane[0].stride)}, channels,
                                       planeData(output, out, 0), out.plane[0].stride, int(input->width),
                                       int(input->height));
            return;
        }
        case MIR::UINT16:
            return swapFirstThird<uint16_t>(input, output, channels);
        case MIR::SINT32:
            return swapFirstThird<int32_t>(input, output, channels);
        case MIR::FLOAT32:
            return swapFirstThird<float>(input, output, channels);
        default:
            break;
        }
    }
    throw stringf("ImageConverter: Conversion from RGB %s to BGR not yet supported. ", text(input->format).c_str());
}

// The position in names is the index into kOrder, kChannels, kReaders and kWriters, so those
// tables fix its order.
int findMeaningIndex(const MIR::Format& format)
{
    static const char* const names[] = {"MONO", "RGB", "BGR", "RGBA", "BGRA", "ABGR"};
    for (int i = 0; i < 6; ++i)
        if (format.isMeaning(names[i]))
            return i;
    throw stringf("findMeaningIndex: Unsupported format %s.", text(format).c_str());
}

// The explicit switch keeps the reader and writer tables independent of the numeric values of the
// MIR constants.
int findTypeIndex(const MIR::Format& format)
{
    switch (format.type) {
    case MIR::UINT8:
        return 0;
    case MIR::UINT16:
        return 1;
    case MIR::UINT32:
        return 2;
    case MIR::SINT8:
        return 3;
    case MIR::SINT16:
        return 4;
    case MIR::SINT32:
        return 5;
    case MIR::FLOAT32:
        return 6;
    case MIR::FLOAT64:
        return 7;
    default:
        throw stringf("findTypeIndex: Invalid type in %s.", text(format).c_str());
    }
}

// General route for interleaved images: each pixel is decoded to R, G, B, A and encoded again, so
// meaning and sample type can change in one pass. No step multiplies by the ratio of the two
// types' ranges.
void RGBkind_RGBkind(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (input->isLayout(MIR::PLANAR) || output->isLayout(MIR::PLANAR))
        throw std::string("RGBkind_RGBkind does not support planar images.");
    // Looked up once per image. An unknown meaning or type throws here, before any output is
    // written.
    Reader read = kReaders[findMeaningIndex(input->format)][findTypeIndex(input->format)];
    Writer write = kWriters[findMeaningIndex(output->format)][findTypeIndex(output->format)];
    MIR::Planes in = input->getPlanes();
    MIR::Planes out = MIR::getPlanes(input->width, output->height, output->format);
    // A double holds 32-bit integers exactly, so the detour loses nothing for the integer types.
    double rgba[4];
    for (uint32_t y = 0; y < input->height; ++y) {
        // Both pointers are set anew from the stride in each row, because read and write advance
        // them by whole pixels and know nothing of row padding.
        const uint8_t* s = row<const uint8_t>(input, in, 0, y);
        uint8_t* d = row<uint8_t>(output, out, 0, y);
        for (uint32_t x = 0; x < input->width; ++x) {
            read(s, rgba);
            write(d, rgba);
        }
    }
}

} // namespace ImageConversion
