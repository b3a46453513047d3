#pragma once

#include <cstdint>
#include <vector>

namespace JpegLs {

class JlsContext;

// Coding parameters derived from the frame's alphabet and the scan's NEAR.
struct JlsCodingParameters
{
    bool sixteenBit = false;
    int alphabet = 256;
    int near = 0;
    int bpp = 8;
    int range = 256;
    int qbpp = 8;
    int limit = 32;
    int half = 128;
    int t1 = 3;
    int t2 = 7;
    int t3 = 21;
    int reset = 64;
};

// Codes the sample lines of a scan: prediction, context modelling, adaptive
// Golomb coding, run mode and near-lossless quantisation. One coder belongs
// to one context; its tables are rebuilt at every scan start.
class JlsLineCoder
{
public:
    static JlsCodingParameters derive(int alphabet, int near);
    static void defaultThresholds(int alphabet, int near, int& t1, int& t2, int& t3);
    // Run length exponents of the run mode (32 entries).
    static int runExponent(int index);

    // Derives the parameters and builds the tables for the context's current
    // scan; false (with its message) for an alphabet that is not a power of two.
    bool start(JlsContext& context);
    const JlsCodingParameters& parameters() const { return parameters_; }

    // Line buffers carry one sample of margin on each side (index -1 and
    // width); the coder fills the margins itself. The decoder may write up to
    // index width + 30 of the current line.
    bool decodeComponentLine(JlsContext& context, uint16_t* previous, uint16_t* current, int width,
                             int& runIndex);
    bool decodePixelLine(JlsContext& context, uint16_t* const* previous, uint16_t* const* current,
                         int components, int width, int& runIndex);
    void encodeComponentLine(JlsContext& context, const uint16_t* source, int sourceStep, uint16_t* previous,
                             uint16_t* current, int width, int& runIndex);
    void encodePixelLine(JlsContext& context, const uint16_t* source, uint16_t* const* previous,
                         uint16_t* const* current, int components, int width, int& runIndex);

private:
    struct RegularState
    {
        int64_t a = 0;
        int64_t b = 0;
        int32_t c = 0;
        int32_t n = 0;
    };
    struct RunState
    {
        int64_t a = 0;
        int32_t n = 0;
        int32_t nn = 0;
    };

    // The decoding side of one line: it holds the bit cache and the
    // parameters in locals for the length of the line; lossless lines and
    // 8-bit samples have their own instances.
    template <bool Lossless, bool EightBit>
    class LineDecoder;
    template <bool Lossless, bool EightBit>
    bool decodeComponentLineAs(JlsContext& context, uint16_t* previous, uint16_t* current, int width,
                               int& runIndex);
    template <bool Lossless, bool EightBit>
    bool decodePixelLineAs(JlsContext& context, uint16_t* const* previous, uint16_t* const* current,
                           int components, int width, int& runIndex);

    int contextOf(int ra, int rb, int rc, int rd) const;
    void encodeValue(JlsContext& context, int value, int k, int limit);
    int encodeRegular(JlsContext& context, int signedContext, int ra, int rb, int rc, int sample);
    int encodeInterruption(JlsContext& context, int type, int ra, int rb, int sample, int runIndex);
    void encodeRun(JlsContext& context, int count, bool endOfLine, int& runIndex);
    int quantiseError(int error) const;
    int reduceError(int error) const;

    JlsCodingParameters parameters_;
    int gradientLimit_ = 0;
    bool clampGradients_ = true;
    std::vector<int8_t> gradient_; // quantised region of a difference, offset by gradientLimit_
    RegularState regular_[365];
    RunState run_[2];
};

} // namespace JpegLs
