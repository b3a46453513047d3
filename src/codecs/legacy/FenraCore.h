#pragma once
// The Fenra decoder core: one picture of the system's older lossy legacy
// image codec into 32-bit pixels (0x00RRGGBB words) through the caller's row
// pointers. A picture marks which 8 x 8 cells changed, walks the changed
// area in tiles and codes each tile or cell as a solid colour, a two-, three-
// or n-colour area with neighbour prediction and runs (colours coded against
// a move-to-front list), or as 8 x 8 DCT blocks of three channels.
//
// Every read is bounded by the payload's length. A picture is refused with
// BadMarker (sticky) when it needs bits past the payload, lacks its content
// or end marker, names more than 8 colours for an area, indexes an n-colour
// palette at or past n, moves a colour from past entry 16 of the list, codes
// more than 21 values in a DCT band, or codes a number or coefficient that
// does not fit 32 bits; with BadSize when a side is 0, 65536 or more, or both
// sides are above 16383. Pixels written before a fault stay; nothing is
// written outside width x height pixels of the rows given.
//
// Not safe for concurrent use; keep one core per thread.
#include <cstddef>
#include <cstdint>
#include <vector>

class FenraCore
{
public:
    enum Status {
        Ready = 0,
        NoPicture = 1,
        OutOfMemory = 2,
        BadSize = 3,
        BadQuality = 4,
        BadMarker = 5,
        NoStartMarker = 6,
    };

    static constexpr int kMaxQuality = 100;
    // Entries of the move-to-front colour list that a colour can come from.
    static constexpr int kListEntries = 17;

    FenraCore();
    FenraCore(const FenraCore&) = delete;
    FenraCore& operator=(const FenraCore&) = delete;

    // Builds the quantisation tables for quality (0 ... kMaxQuality) and
    // returns Ready; a quality above kMaxQuality gives BadQuality (sticky).
    // Returns the sticky error at once when the core holds one.
    int setQuality(int quality);

    // Decodes one picture of width x height pixels from the length bytes at
    // data into rows (height pointers to at least width pixels each).
    // Returns Ready or an error: OutOfMemory, BadSize, BadQuality and
    // BadMarker are kept and returned by every later call; NoStartMarker
    // (a complete first marker that is not the start marker) is not kept.
    int decode(int32_t width, int32_t height, const uint8_t* data, std::size_t length, uint32_t* const* rows);

    int state() const { return m_state; }
    int quality() const { return m_quality; }
    const int32_t* quantTable(int t) const { return m_quantTables[t]; }

    // The four dequantisation tables of a quality (0 ... kMaxQuality): 0 and
    // 1 for the first and the other two channels of normal blocks, 2 and 3
    // for boosted blocks; raster order, the transform's scale folded in.
    static void buildTables(int quality, int32_t tables[4][64]);
    // The 8 x 8 inverse transform in place: rows, then columns, 32-bit
    // arithmetic wrapping around; entry (row i, column j) at 8i + j becomes
    // the sample of pixel (j, i).
    static void inverseTransform(int32_t* block);
    // The instruction sets the block transform and the pixel conversion run
    // on. The decoder takes the best the processor has; every path gives
    // the samples and pixels of Scalar.
    enum class Path { Scalar, Sse2, Avx2 };
    // Whether this build and this processor have the path.
    static bool hasPath(Path path);
    // The same transform of a block stored transposed (entry (row i,
    // column j) at 8j + i), with the processor's vector instructions where
    // it has them; the samples come out as inverseTransform leaves them.
    static void inverseTransformTransposed(int32_t* block);
    // The same on the path given; a path the processor lacks runs Scalar.
    static void inverseTransformTransposed(int32_t* block, Path path);
    // One pixel from the samples of the three channels.
    static uint32_t convertPixel(int32_t y, int32_t u, int32_t v);
    // count pixels from as many samples of each channel, each pixel as
    // convertPixel gives it: eight at a time on the vector paths, the rest
    // one at a time.
    static void convertPixels(const int32_t* y, const int32_t* u, const int32_t* v, uint32_t* pixels,
                              int count);
    // The same on the path given; a path the processor lacks runs Scalar.
    static void convertPixels(const int32_t* y, const int32_t* u, const int32_t* v, uint32_t* pixels,
                              int count, Path path);
    // Raster positions of band b's values 1 ... 21.
    static const uint8_t* bandPositions(int band);
    // The colour list at the start of a picture.
    static void initialColourList(uint32_t list[kListEntries]);
    // The tile size of pictures of a height.
    static void tileSize(int height, int& width, int& tileHeight);
    // The class of a coded value (0, else its bit length, at most 7) and the
    // code parameters it selects: the next DC difference's, the next band
    // count's, and a band value's after values of classes c2 and c1.
    static int valueClass(uint32_t v);
    static int dcParameter(int valueClass);
    static int countParameter(int valueClass);
    static int bandValueParameter(int c2, int c1);

private:
    struct Area
    {
        int x, y, w, h;
    };

    bool prepare(int32_t width, int32_t height, uint32_t* const* rows);
    int fail(int status);

    // Bit reading, bounded by the payload; a read past it fails the reader
    // and returns 0.
    uint32_t bits(int n);
    // bits(1), one byte read.
    inline uint32_t bit();
    // The next 64 bits from the read position, first bit at the top; at
    // least the first 57 are the payload's, 0 bits past its end.
    uint64_t peek64() const;
    uint32_t eg(int k);
    uint32_t aeg(int k);
    // The codes' common form: a prefix of 1 bits, each adding 2^k and
    // growing k (slow: after every second bit, the count stopping at 5),
    // then k bits. A value above INT32_MAX fails the picture.
    uint32_t prefixCode(int k, bool slow);
    // The same code read bit by bit: the path for codes near the end of the
    // payload, long codes and codes that fail.
    uint32_t prefixCodeSlowly(int k, bool slow);

    void readChangeMask(int mode);
    void decodeContent();
    void decodeCells(const Area& tile);
    bool readColour(uint32_t& colour);
    void decodeSolid(const Area& area);
    void decodePalette(const Area& area, int kind);
    void decodeArea(const Area& area);
    void decodeBlock(int x, int y, int w, int h);
    void resetContexts(const Area& area, uint32_t colour);
    void fill(const Area& area, uint32_t colour);

    int32_t m_state = NoPicture;
    int32_t m_quality = -1;
    int32_t m_maskVaries = 0;
    int32_t m_allocatedWidth = 0;
    int32_t m_allocatedHeight = 0;

    const uint8_t* m_data = nullptr;
    std::size_t m_bitLength = 0;
    std::size_t m_bitPosition = 0;
    bool m_readFailed = false;
    bool m_invalid = false;

    int m_width = 0;
    int m_height = 0;
    int m_cellColumns = 0;
    int m_cellRows = 0;
    std::vector<uint8_t> m_changeMask;
    uint32_t* const* m_rows = nullptr;
    // topContext (allocated width), the spare slot, then leftContext
    // (allocated height): leftContext[-1] is the spare slot.
    std::vector<uint32_t> m_contexts;
    uint32_t* m_topContext = nullptr;
    uint32_t* m_leftContext = nullptr;

    uint32_t m_background = 0xFFFFFFu;
    uint32_t m_twoColours[2] = {0xFFFFFFu, 0};
    uint32_t m_colourList[kListEntries] = {};
    int32_t m_quantTables[4][64] = {};
    int32_t m_dc[3] = {};
    int32_t m_kDc[3] = {};
    int32_t m_kAc[3] = {};
    int32_t m_coefficients[3][64] = {};
};
