/*
 * Turns pixel formats into text and back, and into the sizes and plane positions of raw images.
 * The name tables are indexed by the numeric codes, so one table serves both to print a code and
 * to look up a name. Sizes build on each other: bits per type give bits per pixel, these give a
 * row stride, and getPlanes combines strides into plane offsets and the image size. Its arithmetic
 * on buffer sizes goes through checked helpers that throw on overflow.
 */
#include "codecs/Format.h"

#include "muvra/StringFormat.h"

#include <cstring>

namespace MIR {

namespace {

// The two tables share one index: "YUYV" is entry 6 and has kChannels[6] = 2 channels, "RGBA" is
// entry 22 and has 4. A new meaning needs its entry at the same place in both.
const char* const kMeanings[] = {"MONO",    "RGGB",    "BGGR",    "GRBG",    "GBRG",   "UYVY",    "YUYV",
                                 "RGB",     "BGR",     "YUV444",  "YUV422",  "YUV420", "YUV410",  "YUVJ444",
                                 "YUVJ422", "YUVJ420", "YUVJ410", "YUV420SemiPlanar",  "HSV",     "LUV",
                                 "XYZ",     "HLS",     "RGBA",    "BGRA",    "ABGR",   "ARGB"};
const int kChannels[] = {1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4};
static_assert(sizeof(kMeanings) / sizeof(kMeanings[0]) == 26, "26 meanings");
static_assert(sizeof(kChannels) / sizeof(kChannels[0]) == 26, "one channel count per meaning");

// The order must follow the codes in the header, as the position of a name is its code: UINT16 is
// 2, so kTypeNames[2] and kTypeBits[2] = 16 belong to it.
const char* const kTypeNames[] = {"UINT1", "UINT8", "UINT16", "UINT32", "SINT8", "SINT16", "SINT32", "FLOAT32", "FLOAT64"};
const int kTypeBits[] = {1, 8, 16, 32, 8, 16, 32, 32, 64};
const char* const kLayoutNames[] = {"PIXEL", "PLANAR"};
const char* const kAlignmentNames[] = {"ALIGN1", "ALIGN4", "ALIGN8"};
const char* const kInterlaceNames[] = {"PROGRE", "TOPINT", "BOTINT"};
const char* const kBitDepthNames[] = {"BD1", "BD8", "BD9", "BD10", "BD11", "BD12", "BD16", "BDDEF"};
// BDDEF has no entry because it has no width of its own; getBitDepth resolves it before indexing.
const int kBitDepthBits[] = {1, 8, 9, 10, 11, 12, 16};

template <std::size_t N> int indexOf(const char* const (&names)[N], const char* name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (std::strcmp(names[i], name) == 0) {
            return int(i);
        }
    }
    return -1;
}

// Checked because a wrapped product would be a small size that looks valid. refuseImageSize does
// not return, so the result is handed back only when it is exact.
std::size_t mul(std::size_t a, std::size_t b)
{
    std::size_t result;
    if (__builtin_mul_overflow(a, b, &result)) {
        refuseImageSize(SIZE_MAX);
    }
    return result;
}

std::size_t add(std::size_t a, std::size_t b)
{
    std::size_t result;
    if (__builtin_add_overflow(a, b, &result)) {
        refuseImageSize(SIZE_MAX);
    }
    return result;
}

} // namespace

Format::Format() : meaning{}, type(TYPE_UNSET), layout(LAYOUT_UNSET), alignment(ALIGN_UNSET),
                   interlace(INTERLACE_UNSET), bitDepth(BDDEF)
{
}

Format::Format(const char* meaningText, uint32_t typeCode, uint32_t layoutCode, uint32_t alignmentCode,
               uint32_t interlaceCode)
    : meaning{}, type(typeCode), layout(layoutCode), alignment(alignmentCode), interlace(interlaceCode),
      bitDepth(BDDEF)
{
    const char* text = meaningText ? meaningText : "";
    const std::size_t length = std::strlen(text);
    // The thrown value is a plain C string, so a handler for std::string does not catch it.
    if (length >= MEANING_SIZE - 1) {
        throw "Meaning string must be less than 31 characters.";
    }
    std::memcpy(meaning, text, length + 1);
}

void Format::setBitDepth(int bits)
{
    // The type is tested first, so even 0 is refused for signed, float and unset types; the type
    // must be set before the depth.
    if (type != UINT1 && type != UINT8 && type != UINT16 && type != UINT32) {
        throw stringf("Cannot set bit depth to %d due to wrong type", bits);
    }
    switch (bits) {
    case 0: bitDepth = BDDEF; return;
    case 1: bitDepth = BD1; return;
    case 8: bitDepth = BD8; return;
    case 9: bitDepth = BD9; return;
    case 10: bitDepth = BD10; return;
    case 11: bitDepth = BD11; return;
    case 12: bitDepth = BD12; return;
    case 16: bitDepth = BD16; return;
    default: throw stringf("Cannot set bit depth to %d", bits);
    }
}

bool Format::isMeaning(const char* name) const
{
    return name != nullptr && std::strcmp(meaning, name) == 0;
}

int getBitDepth(Format format)
{
    if (format.bitDepth == BDDEF) {
        return getBitsPerType(format.type);
    }
    if (format.bitDepth < BD1 || format.bitDepth > BD16) {
        throw std::string("Unknown bitdepth");
    }
    return kBitDepthBits[format.bitDepth];
}

bool isValidMeaning(const char* meaning)
{
    return meaning != nullptr && indexOf(kMeanings, meaning) >= 0;
}

int getNumChannels(const char* meaning)
{
    const int index = meaning ? indexOf(kMeanings, meaning) : -1;
    if (index < 0) {
        throw std::string("MIR::getNumChannels: Meaning not recognized.");
    }
    return kChannels[index];
}

int getBitsPerType(uint32_t type)
{
    if (type >= TYPE_UNSET) {
        throw std::string("MIR::getBitsPerType: Type not recognized");
    }
    return kTypeBits[type];
}

int getBitsPerPixel(Format format)
{
    const int bits = getBitsPerType(format.type);
    return format.layout == PLANAR ? bits : bits * getNumChannels(format.meaning);
}

std::size_t getRowStride(uint32_t width, Format format)
{
    const std::size_t bits = std::size_t(width) * std::size_t(getBitsPerPixel(format));
    // Rounds up to whole bytes first, then to the alignment: 10 pixels of 1-bit MONO are 10 bits,
    // so 2 bytes, which become 4 with ALIGN4 and 8 with ALIGN8.
    const std::size_t bytes = (bits + 7) / 8;
    switch (format.alignment) {
    case ALIGN1: return bytes;
    case ALIGN4: return (bytes + 3) & ~std::size_t(3);
    default: return (bytes + 7) & ~std::size_t(7);
    }
}

uint32_t getMaxNaturalAlignment(uint32_t width, Format format)
{
    std::size_t bits = std::size_t(width) * std::size_t(getBitsPerType(format.type));
    if (format.layout == PIXEL) {
        try {
            bits *= std::size_t(getNumChannels(format.meaning));
        } catch (const std::string& text) {
            throw "MIR::getMaxNaturalAlignment: " + text;
        }
    }
    // For packed 8-bit RGB, 8 pixels are 192 bits, a multiple of 64, so ALIGN8; 4 pixels are 96
    // bits, so ALIGN4; 5 pixels are 120 bits, so ALIGN1.
    if (bits % 64 == 0) {
        return ALIGN8;
    }
    return bits % 32 == 0 ? ALIGN4 : ALIGN1;
}

// The codes cannot simply be compared as numbers: ALIGN_UNSET is 3, above ALIGN8, yet here it
// counts as no more than ALIGN1.
uint32_t maxAlignment(uint32_t first, uint32_t second)
{
    if (first == ALIGN8 || second == ALIGN8) {
        return ALIGN8;
    }
    if (first == ALIGN4 || second == ALIGN4) {
        return ALIGN4;
    }
    return ALIGN1;
}

std::size_t getImageSize(uint32_t width, uint32_t height, Format format)
{
    return getPlanes(width, height, format).imageSize;
}

void refuseImageSize(std::size_t bytes)
{
    throw stringf("Muvra::Media::allocBuffer: Not enough memory to allocated buffer #0 with %zu bytes.", bytes);
}

Planes getPlanes(uint32_t width, uint32_t height, Format format)
{
    Planes planes{};
    const std::size_t lumaStride = getRowStride(width, format);
    const std::size_t lumaSize = mul(lumaStride, height);
    planes.plane[0] = {0, lumaStride, width, height};
    planes.count = 1;
    if (format.layout != PLANAR) {
        planes.imageSize = lumaSize;
        return planes;
    }
    // U starts right after the luma plane and V right after U, both with the same stride. For 1920
    // × 1080 8-bit YUV420 with ALIGN1, U is at 2073600 and V at 2073600 + 960 × 540 = 2592000.
    auto chroma = [&](uint32_t w, uint32_t h, std::size_t stride) {
        const std::size_t first = lumaSize;
        const std::size_t second = add(first, mul(stride, h));
        planes.plane[1] = {first, stride, w, h};
        planes.plane[2] = {second, stride, w, h};
        planes.count = 3;
    };
    if (format.isMeaning("YUV422")) {
        const std::size_t stride = getRowStride(width / 2, format);
        chroma(width / 2, height, stride);
        planes.imageSize = mul(add(lumaStride, mul(stride, 2)), height);
    } else if (format.isMeaning("YUV420")) {
        const std::size_t stride = getRowStride(width / 2, format);
        chroma(width / 2, height / 2, stride);
        // Counts one chroma stride per luma row, which for an even height equals two chroma planes
        // of half the height. With 5 × 5 8-bit pixels at ALIGN1 this is (5 + 2) × 5 = 35 bytes,
        // while V ends at 33.
        planes.imageSize = mul(add(lumaStride, stride), height);
    } else if (format.isMeaning("YUV410")) {
        const std::size_t stride = getRowStride(width / 4, format);
        chroma(width / 4, height / 4, stride);
        planes.imageSize = add(lumaSize, mul(stride, height) / 2);
    } else if (format.isMeaning("YUV420SemiPlanar")) {
        const std::size_t stride = getRowStride(width / 2, format);
        // The stride is twice the aligned stride of half the width, not the aligned full width: 10
        // 8-bit pixels at ALIGN4 give 2 × 8 = 16 here but 12 for luma, so each plane must be
        // walked with its own stride.
        planes.plane[1] = {lumaSize, mul(stride, 2), width / 2, height / 2};
        planes.count = 2;
        planes.imageSize = mul(add(lumaStride, stride), height);
    } else {
        // This is the first meaning lookup in planar layout, so an unknown meaning throws here.
        // The channel table goes no higher than 4, which is what the plane array holds.
        const int channels = getNumChannels(format.meaning);
        for (int i = 1; i < channels; ++i) {
            planes.plane[i] = {mul(lumaSize, std::size_t(i)), lumaStride, width, height};
        }
        planes.count = channels;
        planes.imageSize = mul(lumaSize, std::size_t(channels));
    }
    return planes;
}

} // namespace MIR

namespace Mir {

namespace {

template <std::size_t N> void appendName(std::string& text, const char* const (&names)[N], long code)
{
    // The unset codes lie one past the end of their tables, so they drop out here; BDDEF has a
    // name and is printed.
    if (code < 0 || code >= long(N)) {
        return;
    }
    if (!text.empty()) {
        text += '|';
    }
    text += names[code];
}

// The longest token that can name anything; the longest name has 16.
constexpr std::size_t kMaxToken = 19;

} // namespace

std::string format2String(MIR::Format format)
{
    std::string text(format.meaning, strnlen(format.meaning, MIR::MEANING_SIZE));
    appendName(text, MIR::kTypeNames, long(format.type));
    appendName(text, MIR::kLayoutNames, long(format.layout));
    appendName(text, MIR::kAlignmentNames, long(format.alignment));
    appendName(text, MIR::kInterlaceNames, long(format.interlace));
    appendName(text, MIR::kBitDepthNames, long(format.bitDepth));
    return text;
}

MIR::Format string2Format(const std::string& text)
{
    MIR::Format format;
    const std::string line = text.substr(0, text.find('\n'));
    std::size_t start = 0;
    // The start may equal the size: a trailing "|" gives one last empty token, which is skipped.
    // After the last token start is size + 1, which ends the loop.
    while (start <= line.size()) {
        std::size_t end = line.find('|', start);
        if (end == std::string::npos) {
            end = line.size();
        }
        const std::string token = line.substr(start, end - start);
        start = end + 1;
        if (token.empty() || token.size() > kMaxToken) {
            continue;
        }
        const char* name = token.c_str();
        int index;
        if (MIR::isValidMeaning(name)) {
            std::memcpy(format.meaning, name, token.size() + 1);
        } else if ((index = MIR::indexOf(MIR::kTypeNames, name)) >= 0) {
            format.type = uint32_t(index);
        } else if ((index = MIR::indexOf(MIR::kLayoutNames, name)) >= 0) {
            format.layout = uint32_t(index);
        } else if ((index = MIR::indexOf(MIR::kAlignmentNames, name)) >= 0) {
            format.alignment = uint32_t(index);
        } else if ((index = MIR::indexOf(MIR::kInterlaceNames, name)) >= 0) {
            format.interlace = uint32_t(index);
        } else if ((index = MIR::indexOf(MIR::kBitDepthNames, name)) >= 0) {
            format.bitDepth = index;
        }
    }
    return format;
}

} // namespace Mir
