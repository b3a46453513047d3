// Sample-type, bit-depth and alignment changes, and resizing.
#include "codecs/ImageConversion.h"

#include "codecs/MirResize.h"
#include "muvra/StringFormat.h"

#include <cfloat>
#include <cstring>

namespace ImageConversion {

namespace {

// convertTypeOnly chooses its integer routes with this; maxOf and the two sample accessors are
// meant for these three types alone.
bool isUnsigned(uint32_t type)
{
    return type == MIR::UINT8 || type == MIR::UINT16 || type == MIR::UINT32;
}

// Lists meanings whose chroma planes are smaller than the luma plane. YUV444 is absent because its
// planes are full size, so scaleUnsigned can treat it like other planar images.
bool isSubsampledYuv(const MIR::Format& format)
{
    for (const char* name : {"YUV422", "YUV420", "YUV410", "YUVJ422", "YUVJ420", "YUVJ410"})
        if (format.isMeaning(name))
            return true;
    return false;
}

// The limit is that of the storage type, not of the image's bit depth. Any type but UINT8 and
// UINT16 counts as 32-bit, so callers must rule out others first.
uint64_t maxOf(uint32_t type)
{
    return type == MIR::UINT8 ? 0xFFu : type == MIR::UINT16 ? 0xFFFFu : 0xFFFFFFFFu;
}

// The 64-bit result keeps the product in scaleUnsigned from overflowing: the largest, a 32-bit
// times a 16-bit maximum, is below 2^48. memcpy makes no demand on the row's alignment.
uint64_t readUnsigned(const uint8_t* row, uint32_t type, uint32_t i)
{
    switch (type) {
    case MIR::UINT8:
        return row[i];
    case MIR::UINT16: {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v;
    }
    default: {
        uint32_t v;
        std::memcpy(&v, row + 4 * i, 4);
        return v;
    }
    }
}

// i counts samples, not bytes. The casts keep just the low bits, so value must already fit the
// target type, as the scaling ensures.
void writeUnsigned(uint8_t* row, uint32_t type, uint32_t i, uint64_t value)
{
    switch (type) {
    case MIR::UINT8:
        row[i] = uint8_t(value);
        break;
    case MIR::UINT16: {
        uint16_t v = uint16_t(value);
        std::memcpy(row + 2 * i, &v, 2);
        break;
    }
    default: {
        uint32_t v = uint32_t(value);
        std::memcpy(row + 4 * i, &v, 4);
        break;
    }
    }
}

// out = floor(in * maxOut / maxIn) for every sample; rows of samples per plane.
void scaleUnsigned(Media_Image_Raw* input, Media_Image_Raw* output)
{
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    uint32_t channels = uint32_t(MIR::getNumChannels(input->format.meaning));
    bool planar = input->isLayout(MIR::PLANAR);
    // An interleaved row holds all channels; a planar image has one plane per channel, each taken
    // to have the full image size. Subsampled chroma planes would be overrun, so convertTypeOnly
    // keeps such images away.
    uint32_t samples = planar ? input->width : input->width * channels;
    int planes = planar ? int(channels) : 1;
    uint32_t fromType = input->format.type, toType = output->format.type;
    // From 8 to 16 bits the factor is 65535 / 255 = 257, so 200 becomes 51400. The other way, 300
    // gives 300 * 255 / 65535 = 1.
    uint64_t maxIn = maxOf(fromType), maxOut = maxOf(toType);
    for (int p = 0; p < planes; ++p)
        for (uint32_t y = 0; y < input->height; ++y) {
            const uint8_t* s = planeData(input, in, p) + y * in.plane[p].stride;
            uint8_t* d = planeData(output, out, p) + y * out.plane[p].stride;
            // Equal types need no scaling. Copying row by row lets the strides differ and leaves
            // the padding alone.
            if (fromType == toType) {
                std::memcpy(d, s, size_t(samples) * (MIR::getBitsPerType(fromType) / 8));
                continue;
            }
            for (uint32_t i = 0; i < samples; ++i)
                writeUnsigned(d, toType, i, readUnsigned(s, fromType, i) * maxOut / maxIn);
        }
}

// Stretches the range found in the image to 0..255. It takes two passes, since the scale isn't
// known until all samples are seen, and all channels share one range. For samples from -1 to 3 the
// scale is 255 / 4 = 63.75, and 1 becomes 127.5, cut to 127.
void normaliseFloat(Media_Image_Raw* input, Media_Image_Raw* output)
{
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    uint32_t samples = input->width * uint32_t(MIR::getNumChannels(input->format.meaning));
    // Starting from the opposite extremes lets the first ordinary sample set both bounds.
    float low = FLT_MAX, high = -FLT_MAX;
    for (uint32_t y = 0; y < input->height; ++y) {
        const float* s = reinterpret_cast<const float*>(planeData(input, in, 0) + y * in.plane[0].stride);
        for (uint32_t i = 0; i < samples; ++i) {
            low = s[i] < low ? s[i] : low;
            high = s[i] > high ? s[i] : high;
        }
    }
    // A flat image has no range: scale 0 avoids the division by zero and turns its samples into 0.
    float scale = high > low ? 255.0f / (high - low) : 0.0f;
    for (uint32_t y = 0; y < input->height; ++y) {
        const float* s = reinterpret_cast<const float*>(planeData(input, in, 0) + y * in.plane[0].stride);
        uint8_t* d = planeData(output, out, 0) + y * out.plane[0].stride;
        for (uint32_t i = 0; i < samples; ++i)
            d[i] = uint8_t(int((s[i] - low) * scale));
    }
}

// The resize code of an interpolation setting, or 0 for an unknown setting.
// Setting 2 asks for cubic interpolation (B = 0, C = 0.5).
int resizeCode(int setting)
{
    // Both callers throw on 0, so no supported setting may map to it.
    switch (setting) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 6;
    case 3:
        return 8;
    default:
        return 0;
    }
}

// Steps are in bytes for both sample types, while widths and heights count pixels. The input's
// type alone picks the resize overload, so the output must have the same type.
void resizePlane(const Media_Image_Raw* input, const uint8_t* source, std::ptrdiff_t sourceStep, uint32_t sw,
                 uint32_t sh, uint8_t* destination, std::ptrdiff_t destinationStep, uint32_t dw, uint32_t dh,
                 int code, int channels)
{
    if (!dw || !dh)
        return;
    if (!sw || !sh) {
        // An image without samples here (chroma of a 1-pixel-wide image):
        // the output plane is neutral.
        for (uint32_t y = 0; y < dh; ++y)
            std::memset(destination + y * destinationStep, input->isType(MIR::UINT8) ? 128 : 0,
                        size_t(dw) * channels * (input->isType(MIR::UINT8) ? 1 : 2));
        return;
    }
    if (input->isType(MIR::UINT8))
        MIR::resizeWithIpp(source, int(sourceStep), destination, int(destinationStep), code, int(sw), int(sh),
                           int(dw), int(dh), channels);
    else
        MIR::resizeWithIpp(reinterpret_cast<const uint16_t*>(source), int(sourceStep),
                           reinterpret_cast<uint16_t*>(destination), int(destinationStep), code, int(sw), int(sh),
                           int(dw), int(dh), channels);
}

} // namespace

// The order of the tests matters: the first takes integer images without subsampling, so the
// second sees those with at least one subsampled side, and convertYUVPlanarBits narrows these to
// planar YUV420.
void convertTypeOnly(Media_Image_Raw* input, Media_Image_Raw* output)
{
    uint32_t from = input->format.type, to = output->format.type;
    if (isUnsigned(from) && isUnsigned(to) && !isSubsampledYuv(input->format) && !isSubsampledYuv(output->format))
        return scaleUnsigned(input, output);
    if (isUnsigned(from) && isUnsigned(to))
        return convertYUVPlanarBits(input, output);
    // normaliseFloat reads and writes plane 0 alone, hence the demand for pixel layout on both
    // sides.
    if (from == MIR::FLOAT32 && to == MIR::UINT8 && input->isLayout(MIR::PIXEL) && output->isLayout(MIR::PIXEL))
        return normaliseFloat(input, output);
    throw stringf("convertTypeOnly not fully implemented yet for fromFormat = %s and toFormat = %s.",
                  text(input->format).c_str(), text(output->format).c_str());
}

// Strides are in bytes, so the 16-bit destination is stepped as bytes and cast back. From 8 to 10
// bits the shift is 2, and 255 becomes 1020.
void shiftRowsUp(const uint8_t* source, uint16_t* destination, std::size_t sourceStride,
                 std::size_t destinationStride, uint32_t width, uint32_t height, int shift)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = source + y * sourceStride;
        uint16_t* d = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(destination) + y * destinationStride);
        for (uint32_t x = 0; x < width; ++x)
            d[x] = uint16_t(unsigned(s[x]) << shift);
    }
}

// Drops the low bits without rounding: with shift 2, the 10-bit values 1020 to 1023 all become
// 255.
void shiftRowsDown(const uint16_t* source, uint8_t* destination, std::size_t sourceStride,
                   std::size_t destinationStride, uint32_t width, uint32_t height, int shift)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t* s =
            reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(source) + y * sourceStride);
        uint8_t* d = destination + y * destinationStride;
        for (uint32_t x = 0; x < width; ++x)
            d[x] = uint8_t(s[x] >> shift);
    }
}

void convertYUVPlanarBits(Media_Image_Raw* input, Media_Image_Raw* output)
{
    if (!input->isMeaning("YUV420") || !output->isMeaning("YUV420"))
        throw "For YUV formats, only 420 can be converted.";
    if (!input->isLayout(MIR::PLANAR))
        throw std::string("For YUV formats, only planar format images can be resized.");
    if (!input->isInterlace(MIR::PROGRE))
        throw "For YUV formats, only progressive format images can be converted.";
    // Positive when the depth grows: 8 to 10 gives 2, 10 to 8 gives -2. The sign must agree with
    // the change of type; equal types are neither up nor down and end in the throw below.
    int shift = MIR::getBitDepth(output->format) - MIR::getBitDepth(input->format);
    bool up = input->isType(MIR::UINT8) && output->isType(MIR::UINT16);
    bool down = input->isType(MIR::UINT16) && output->isType(MIR::UINT8);
    // A shift outside the sample's width is no bit-depth change.
    if ((!up && !down) || (up && (shift < 0 || shift > 8)) || (down && (-shift < 0 || -shift > 8)))
        throw std::string("ImageConvert: YUV Conversion bit not supported");
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    for (int p = 0; p < 3; ++p) {
        // The loop sizes are the output plane's, so each input plane must be at least as large.
        const MIR::Plane& plane = out.plane[p];
        if (up)
            shiftRowsUp(planeData(input, in, p), reinterpret_cast<uint16_t*>(planeData(output, out, p)),
                        in.plane[p].stride, plane.stride, plane.width, plane.height, shift);
        else
            shiftRowsDown(reinterpret_cast<const uint16_t*>(planeData(input, in, p)), planeData(output, out, p),
                          in.plane[p].stride, plane.stride, plane.width, plane.height, -shift);
    }
}

void resizeMIR(Media_Image_Raw* input, Media_Image_Raw* output, int interpolation)
{
    if (input->isMeaning("YUV410"))
        throw std::string("ImageConverter: Sorry, resizing for YUV410 not supported");
    // Neighbouring Bayer samples belong to different colours, so interpolating between them would
    // mix the colours.
    for (const char* bayer : {"RGGB", "BGGR", "GRBG", "GBRG"})
        if (input->isMeaning(bayer))
            throw std::string("ImageConverter: Sorry, resizing for Bayer images not supported");
    bool subsampledTable = isSubsampledYuv(input->format) || input->isMeaning("YUV444") ||
                           input->isMeaning("YUVJ444");
    // Planar YUV leaves before the interpolation check because the callee makes its own.
    if (input->isLayout(MIR::PLANAR) && subsampledTable)
        return resizeMirYUVPlanar(input, output, interpolation);
    int code = resizeCode(interpolation);
    if (!code)
        throw stringf("ImageConverter: resizeMir unknown interpolation method %i", interpolation);
    int channels = MIR::getNumChannels(input->format.meaning);
    bool typed = input->isType(MIR::UINT8) || input->isType(MIR::UINT16);
    // Interleaved channels are resized together as one plane, so the channel count goes along to
    // the resizer.
    if (input->isLayout(MIR::PIXEL)) {
        if (!typed)
            throw stringf("ImageConverter: resizeMIR unimplemented image type %s", text(input->format).c_str());
        if (channels != 1 && channels != 3 && channels != 4)
            throw stringf("ImageConverter: resizeMIR unimplemented number of channels %i", channels);
        MIR::Planes in = input->getPlanes(), out = output->getPlanes();
        resizePlane(input, planeData(input, in, 0), in.plane[0].stride, input->width, input->height,
                    planeData(output, out, 0), out.plane[0].stride, output->width, output->height, code, channels);
        return;
    }
    // Planar images that get this far aren't in the YUV list above, and both ways out throw: by
    // type first, then by channel count.
    if (input->isLayout(MIR::PLANAR)) {
        if (!typed)
            throw stringf("ImageConverter: resizeMIR unimplemented image type %s", text(input->format).c_str());
        throw stringf("ImageConverter: resizeMIR unimplemented number of channels %i", channels);
    }
    throw stringf("ImageConverter: resizeMIR unknown alignment %s", text(input->format).c_str());
}

// Makes its own layout, interpolation, meaning and type tests, so it can be called without
// resizeMIR; nothing is written before they pass.
void resizeMirYUVPlanar(Media_Image_Raw* input, Media_Image_Raw* output, int interpolation)
{
    if (!input->isLayout(MIR::PLANAR))
        throw std::string("For YUV formats, only planar format images can be resized.");
    int code = resizeCode(interpolation);
    if (!code)
        throw stringf("ImageConverter: resizeMirYUVPlanar unknown interpolation method %i", interpolation);
    if (!isSubsampledYuv(input->format) && !input->isMeaning("YUV444") && !input->isMeaning("YUVJ444"))
        throw stringf("ImageConverter: resizeMirYUVPlanar unknown meaning in %s", text(input->format).c_str());
    if (!input->isType(MIR::UINT8) && !input->isType(MIR::UINT16))
        throw stringf("ImageConverter: resizeMirYUVPlanar unimplemented image type %s", text(input->format).c_str());
    // Planes as the records lay them out, so each side is read and written
    // within its own buffer.
    MIR::Planes in = input->getPlanes(), out = output->getPlanes();
    bool interlaced = input->isInterlace(MIR::TOPINT) || input->isInterlace(MIR::BOTINT);
    // Each plane goes from its own input size to its own output size as a single channel. The
    // double bound stops at the smaller plane count.
    for (int p = 0; p < in.count && p < out.count; ++p) {
        const MIR::Plane& a = in.plane[p];
        const MIR::Plane& b = out.plane[p];
        const uint8_t* source = planeData(input, in, p);
        uint8_t* destination = planeData(output, out, p);
        if (!interlaced) {
            resizePlane(input, source, a.stride, a.width, a.height, destination, b.stride, b.width, b.height, code, 1);
            continue;
        }
        // Each field on its own: rows 0, 2, 4, ... and rows 1, 3, 5, ...
        for (uint32_t field = 0; field < 2; ++field) {
            // Field 0 gets the extra row of an odd height: 5 rows split into 3 and 2. A height of
            // 1 leaves field 1 without rows, a case resizePlane handles.
            uint32_t sh = (a.height + 1 - field) / 2, dh = (b.height + 1 - field) / 2;
            // Starting field 1 one row down and doubling the steps makes each field look like a
            // plane of its own, so rows of different fields aren't blended.
            resizePlane(input, source + field * a.stride, 2 * a.stride, a.width, sh, destination + field * b.stride,
                        2 * b.stride, b.width, dh, code, 1);
        }
    }
}

} // namespace ImageConversion
