#pragma once
// The pixel format of a raw image (MIR::Format) and the rules that turn a
// format and a size into bits per pixel, row strides, plane positions and
// buffer sizes. Every task that touches raw images uses these rules, so they
// are the contract of the whole video path: the decoder writes its planes
// where MIR::getPlanes says, and the converter and the frame reassembler read
// them from there.
//
//   MIR::Format f("YUV420", MIR::UINT8, MIR::PLANAR, MIR::ALIGN1, MIR::PROGRE);
//   MIR::Planes p = MIR::getPlanes(1920, 1080, f);   // Y, U, V
//   Mir::format2String(f);   // "YUV420|UINT8|PLANAR|ALIGN1|PROGRE|BDDEF"
//
// Sizes are computed in size_t; a size that does not fit is refused with
// "Muvra::Media::allocBuffer: Not enough memory to allocated buffer #0 with
// %zu bytes." (SIZE_MAX bytes when the arithmetic itself overflows).
#include <cstddef>
#include <cstdint>
#include <string>

namespace MIR {

// Sample type codes.
constexpr uint32_t UINT1 = 0;
constexpr uint32_t UINT8 = 1;
constexpr uint32_t UINT16 = 2;
constexpr uint32_t UINT32 = 3;
constexpr uint32_t SINT8 = 4;
constexpr uint32_t SINT16 = 5;
constexpr uint32_t SINT32 = 6;
constexpr uint32_t FLOAT32 = 7;
constexpr uint32_t FLOAT64 = 8;
constexpr uint32_t TYPE_UNSET = 9;

// Layout codes: channels interleaved per pixel, or one plane per channel.
constexpr uint32_t PIXEL = 0;
constexpr uint32_t PLANAR = 1;
constexpr uint32_t LAYOUT_UNSET = 2;

// Row alignment codes: no padding, rows padded to 4 or to 8 bytes.
constexpr uint32_t ALIGN1 = 0;
constexpr uint32_t ALIGN4 = 1;
constexpr uint32_t ALIGN8 = 2;
constexpr uint32_t ALIGN_UNSET = 3;

// Interlacing codes: progressive, interlaced top field, bottom field.
constexpr uint32_t PROGRE = 0;
constexpr uint32_t TOPINT = 1;
constexpr uint32_t BOTINT = 2;
constexpr uint32_t INTERLACE_UNSET = 3;

// Significant-bits codes; BDDEF: as many bits as the sample type has.
constexpr int32_t BD1 = 0;
constexpr int32_t BD8 = 1;
constexpr int32_t BD9 = 2;
constexpr int32_t BD10 = 3;
constexpr int32_t BD11 = 4;
constexpr int32_t BD12 = 5;
constexpr int32_t BD16 = 6;
constexpr int32_t BDDEF = 7;

// Room for the meaning text with its terminator; meanings hold at most 30
// characters.
constexpr std::size_t MEANING_SIZE = 32;

class Format
{
public:
    // Empty meaning, every code not set, bit depth BDDEF (the starting point
    // of Mir::string2Format).
    Format();
    // Copies the meaning and the codes and sets the bit depth to BDDEF.
    // Throws the C string "Meaning string must be less than 31 characters."
    // for a meaning of 31 characters or more.
    Format(const char* meaning, uint32_t type, uint32_t layout, uint32_t alignment, uint32_t interlace);

    // 0 → BDDEF, 1, 8, 9, 10, 11, 12, 16 → their code. Throws "Cannot set
    // bit depth to %d due to wrong type" unless the type is UINT1, UINT8,
    // UINT16 or UINT32, and "Cannot set bit depth to %d" for other numbers.
    void setBitDepth(int bits);

    // Exact, case-sensitive comparison of the whole meaning text.
    bool isMeaning(const char* name) const;
    bool isNotMeaning(const char* name) const { return !isMeaning(name); }

    char meaning[MEANING_SIZE];
    uint32_t type;
    uint32_t layout;
    uint32_t alignment;
    uint32_t interlace;
    int32_t bitDepth;
};

// BD codes to bits; BDDEF gives the bits of the type. Throws "Unknown
// bitdepth".
int getBitDepth(Format format);
// True for the 26 meanings.
bool isValidMeaning(const char* meaning);
// Throws "MIR::getNumChannels: Meaning not recognized.".
int getNumChannels(const char* meaning);
// Throws "MIR::getBitsPerType: Type not recognized".
int getBitsPerType(uint32_t type);
// Bits per sample in PLANAR layout, else bits per sample × channels.
int getBitsPerPixel(Format format);
// ⌈width × bits per pixel ÷ 8⌉ rounded up to 4 (ALIGN4) or 8 (ALIGN8 or not
// set) bytes.
std::size_t getRowStride(uint32_t width, Format format);
// ALIGN8, ALIGN4 or ALIGN1: the alignment one unpadded row already has.
// Rethrows a channel lookup failure as "MIR::getMaxNaturalAlignment: " and
// its text.
uint32_t getMaxNaturalAlignment(uint32_t width, Format format);
uint32_t maxAlignment(uint32_t first, uint32_t second);
// Bytes of a whole image (see getPlanes for the plane rules).
std::size_t getImageSize(uint32_t width, uint32_t height, Format format);
// Throws the refusal of an image buffer of that many bytes (see above).
[[noreturn]] void refuseImageSize(std::size_t bytes);

// Where the planes of an image lie in its buffer. PIXEL layout has one plane;
// PLANAR layout one per channel, in the order of the meaning's letters,
// without gaps:
//   "YUV420": Y (width × height), U and V (width ÷ 2 × height ÷ 2), the
//             chroma stride getRowStride(width ÷ 2); U at S(w) × h and V at
//             U + S(w ÷ 2) × (h ÷ 2). For an odd height the chroma planes
//             hold height ÷ 2 rows: the last luma row has no chroma row of
//             its own and takes the one above (and an odd last column the
//             column to its left); an image 1 pixel wide or high has empty
//             chroma planes. The buffer has one spare chroma row after V.
//   "YUV422": U and V of width ÷ 2 × height.
//   "YUV410": U and V of width ÷ 4 × height ÷ 4.
//   "YUV420SemiPlanar": one chroma plane of interleaved U, V pairs,
//             width ÷ 2 pairs × height ÷ 2 rows with a stride of
//             2 × S(width ÷ 2).
//   any other meaning: channels planes of width × height.
// Divisions round down. Strides come from the format as given, so pass the
// record's own format (whose alignment the record raised).
struct Plane
{
    std::size_t offset; // bytes from the buffer's start
    std::size_t stride; // bytes from one row to the next
    uint32_t width;     // pixels per row (sample pairs for the semi-planar chroma)
    uint32_t height;    // rows
};
struct Planes
{
    int count;
    Plane plane[4];
    std::size_t imageSize; // getImageSize of the same image
};
Planes getPlanes(uint32_t width, uint32_t height, Format format);

} // namespace MIR

namespace Mir {

// "BGRA|UINT8|PIXEL|ALIGN8|PROGRE|BDDEF": the meaning and the names of the
// codes, joined by "|"; codes that are not set give no token.
std::string format2String(MIR::Format format);
// Reads the tokens between "|" up to a line feed or the end; each known name
// sets its field, later tokens win, unknown, empty and over-long (more than
// 19 characters) tokens are ignored.
MIR::Format string2Format(const std::string& text);

} // namespace Mir
