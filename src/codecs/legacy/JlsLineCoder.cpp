#include "codecs/legacy/JlsLineCoder.h"

#include "codecs/legacy/JlsContext.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace JpegLs {

namespace {

// The run-length exponents of the run mode; the run lengths are 2^J.
constexpr int kJlsRunExponents[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,  2,  3,  3,  3,  3,
                                      4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr int kJlsMaxC = 127;
constexpr int kJlsMinC = -128;
constexpr int kJlsLargeGradientLimit = 4501;

// The per-sample helpers are forced inline into the line loops: called once
// or more for every sample, their call overhead outweighs their work.
#define QX_JLS_ALWAYS_INLINE inline __attribute__((always_inline))

QX_JLS_ALWAYS_INLINE int jlsRunExponent(int index)
{
    return kJlsRunExponents[index < 0 ? 0 : (index > 31 ? 31 : index)];
}

// The Golomb parameter: the least k (at most 31) with n * 2^k >= a.
QX_JLS_ALWAYS_INLINE int jlsGolombK(int64_t n, int64_t a)
{
    if (n >= a)
        return 0;
    // n >= 1 here; n * 2^k has a's bit length for this k, or is one short.
    int k = __builtin_clzll(static_cast<uint64_t>(n)) - __builtin_clzll(static_cast<uint64_t>(a));
    if ((n << k) < a)
        ++k;
    return k < 31 ? k : 31;
}

// A run's samples: the first 32 are always written, the rest eight at a
// time, so short runs take no loop. Up to 31 samples past the run are written
// too, which the line decodes again (or its margin takes).
QX_JLS_ALWAYS_INLINE void jlsFillRun(uint16_t* samples, int count, int value)
{
#if defined(__SSE2__)
    const __m128i values = _mm_set1_epi16(static_cast<short>(value));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples), values);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 8), values);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 16), values);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 24), values);
    for (int i = 32; i < count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), values);
#else
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<uint16_t>(value);
#endif
}

// The length of m run segments from run index r on: kJlsRunSpans[r][m].
struct JlsRunSpans
{
    int spans[32][65];
    constexpr JlsRunSpans() : spans()
    {
        for (int r = 0; r < 32; ++r) {
            int total = 0;
            for (int m = 0; m <= 64; ++m) {
                spans[r][m] = total;
                total += 1 << kJlsRunExponents[r + m < 31 ? r + m : 31];
            }
        }
    }
};
constexpr JlsRunSpans kJlsRunSpans;

int jlsCeilLog2(int value)
{
    int bits = 0;
    while ((1 << bits) < value)
        ++bits;
    return bits;
}

int jlsQuantiseGradient(int d, const JlsCodingParameters& p)
{
    if (d <= -p.t3)
        return -4;
    if (d <= -p.t2)
        return -3;
    if (d <= -p.t1)
        return -2;
    if (d < -p.near)
        return -1;
    if (d <= p.near)
        return 0;
    if (d < p.t1)
        return 1;
    if (d < p.t2)
        return 2;
    if (d < p.t3)
        return 3;
    return 4;
}

// The signed merged context: its magnitude names the context (1 to 364), its
// sign, that of the first non-zero region, says whether the gradients are
// negated (|q2 * 9 + q3| <= 40 < 81, |q3| <= 4 < 9). The gradient table is
// indexed from -limit to limit.
QX_JLS_ALWAYS_INLINE int jlsContextOf(const int8_t* gradient, int limit, bool clamp, int ra, int rb, int rc,
                                      int rd)
{
    int d1 = rd - rb;
    int d2 = rb - rc;
    int d3 = rc - ra;
    if (clamp) {
        d1 = std::clamp(d1, -limit, limit);
        d2 = std::clamp(d2, -limit, limit);
        d3 = std::clamp(d3, -limit, limit);
    }
    return gradient[d1] * 81 + gradient[d2] * 9 + gradient[d3];
}

// The edge-detecting predictor, written as selects: which case applies
// follows the picture, not a pattern a branch predictor could learn.
QX_JLS_ALWAYS_INLINE int jlsPredict(int ra, int rb, int rc)
{
    const int low = std::min(ra, rb);
    const int high = std::max(ra, rb);
    int predicted = ra + rb - rc;
    predicted = rc >= high ? low : predicted;
    predicted = rc <= low ? high : predicted;
    return predicted;
}

template <class State>
QX_JLS_ALWAYS_INLINE void jlsUpdateRegular(State& state, int error, int near, int reset)
{
    state.b += static_cast<int64_t>(error) * (2 * near + 1);
    state.a += std::abs(error);
    if (state.n == reset) {
        state.a >>= 1;
        state.b = state.b >= 0 ? state.b >> 1 : -((1 - state.b) >> 1);
        state.n >>= 1;
    }
    ++state.n;
    if (state.b <= -state.n) {
        state.b += state.n;
        if (state.c > kJlsMinC)
            --state.c;
        if (state.b <= -state.n)
            state.b = -state.n + 1;
    } else if (state.b > 0) {
        state.b -= state.n;
        if (state.c < kJlsMaxC)
            ++state.c;
        if (state.b > 0)
            state.b = 0;
    }
}

template <class State>
QX_JLS_ALWAYS_INLINE void jlsUpdateRun(State& state, int error, int mapped, int type, int reset)
{
    if (error < 0)
        ++state.nn;
    state.a += (mapped + 1 - type) >> 1;
    if (state.n == reset) {
        state.a >>= 1;
        state.n >>= 1;
        state.nn >>= 1;
    }
    ++state.n;
}

} // namespace

int JlsLineCoder::runExponent(int index)
{
    return jlsRunExponent(index);
}

void JlsLineCoder::defaultThresholds(int alphabet, int near, int& t1, int& t2, int& t3)
{
    const int factor = (std::min(alphabet, 4096) + 127) / 256;
    if (factor >= 1) {
        t1 = factor + 2 + 3 * near;
        t2 = 4 * factor + 3 + 5 * near;
        t3 = 17 * factor + 4 + 7 * near;
        return;
    }
    const int g = 256 / std::max(alphabet, 1);
    t1 = std::max(2, 3 / g) + 3 * near;
    t2 = std::max(3, 7 / g) + 5 * near;
    t3 = std::max(4, 21 / g) + 7 * near;
}

JlsCodingParameters JlsLineCoder::derive(int alphabet, int near)
{
    JlsCodingParameters p;
    p.alphabet = alphabet;
    p.near = near;
    p.sixteenBit = alphabet > 256;
    p.bpp = std::max(2, jlsCeilLog2(alphabet));
    p.range = (alphabet + 4 * near) / (2 * near + 1);
    p.qbpp = jlsCeilLog2(p.range);
    p.limit = 2 * (p.bpp + std::max(8, p.bpp));
    p.half = (alphabet + 1) / 2;
    defaultThresholds(alphabet, near, p.t1, p.t2, p.t3);
    return p;
}

bool JlsLineCoder::start(JlsContext& context)
{
    const int alphabet = context.info.alphabet;
    if (alphabet < 4 || alphabet > 65536 || (alphabet & (alphabet - 1)) != 0) {
        context.message("error : this implementation only supports pow2 alphabets! got %d\n", alphabet);
        return false;
    }
    const JlsScanInfo& scan = *context.scan;
    parameters_ = derive(alphabet, scan.near);
    if (scan.t3 > 0) {
        parameters_.t1 = scan.t1;
        parameters_.t2 = scan.t2;
        parameters_.t3 = scan.t3;
    }
    parameters_.reset = scan.reset > 0 ? scan.reset : 64;

    // Gradient lookup: differences from -A to A for 8-bit alphabets; larger
    // alphabets cover at least +-4501, further when a threshold lies beyond.
    gradientLimit_ = alphabet;
    if (parameters_.sixteenBit)
        gradientLimit_ = std::min(alphabet, std::max(kJlsLargeGradientLimit, parameters_.t3 + 1));
    // Samples lie below the alphabet, so their differences need no clamping
    // when the table spans the whole alphabet.
    clampGradients_ = gradientLimit_ < alphabet;
    gradient_.resize(2 * static_cast<size_t>(gradientLimit_) + 1);
    for (int d = -gradientLimit_; d <= gradientLimit_; ++d)
        gradient_[d + gradientLimit_] = static_cast<int8_t>(jlsQuantiseGradient(d, parameters_));

    const int64_t initialA = std::max(2, (parameters_.range + 32) / 64);
    for (RegularState& state : regular_)
        state = RegularState{initialA, 0, 0, 1};
    for (RunState& state : run_)
        state = RunState{initialA, 1, 0};
    return true;
}

QX_JLS_ALWAYS_INLINE int JlsLineCoder::contextOf(int ra, int rb, int rc, int rd) const
{
    return jlsContextOf(gradient_.data() + gradientLimit_, gradientLimit_, clampGradients_, ra, rb, rc, rd);
}

// The line loops keep the bit cache and the coding parameters in locals: the
// context's members would be reloaded after every store of a sample or a
// context state, which the compiler cannot tell apart from them. The slow
// paths (a marker, a stuffed byte, the buffer's end) go through the context
// with the cache handed back and taken again.
template <bool Lossless, bool EightBit>
class JlsLineCoder::LineDecoder
{
public:
    LineDecoder(JlsLineCoder& coder, JlsContext& context)
        : context_(context),
          regularStates_(coder.regular_),
          runStates_(coder.run_),
          gradient_(coder.gradient_.data() + coder.gradientLimit_),
          gradientLimit_(coder.gradientLimit_),
          clampGradients_(coder.clampGradients_),
          near_(Lossless ? 0 : coder.parameters_.near),
          maxval_(coder.parameters_.alphabet - 1),
          range_(coder.parameters_.range),
          limit_(coder.parameters_.limit),
          qbpp_(coder.parameters_.qbpp),
          reset_(coder.parameters_.reset),
          cache_(context.bitCache),
          count_(context.bitCount),
          position_(context.position),
          bytes_(context.bytes.data()),
          fill_(context.fill),
          afterFF_(context.lastByteFF)
    {
        assert(!EightBit || (maxval_ == 255 && limit_ == 32 && !clampGradients_ &&
                             (!Lossless || (range_ == 256 && qbpp_ == 8))));
    }
    ~LineDecoder() { handBack(); }
    LineDecoder(const LineDecoder&) = delete;
    LineDecoder& operator=(const LineDecoder&) = delete;

    int nearLimit() const { return near_; }

    // An alphabet of 256 (8-bit samples) fixes most parameters: a limit of
    // 32, no gradient clamping, and for lossless lines the range and qbpp.
    int maxval() const { return EightBit ? 255 : maxval_; }
    int limit() const { return EightBit ? 32 : limit_; }
    int range() const { return EightBit && Lossless ? 256 : range_; }
    int qbpp() const { return EightBit && Lossless ? 8 : qbpp_; }
    bool clampGradients() const { return EightBit ? false : clampGradients_; }


    QX_JLS_ALWAYS_INLINE int contextOf(int ra, int rb, int rc, int rd) const
    {
        return jlsContextOf(gradient_, gradientLimit_, clampGradients(), ra, rb, rc, rd);
    }

    QX_JLS_ALWAYS_INLINE int regular(int signedContext, int ra, int rb, int rc, bool& ok)
    {
        const int sign = signedContext < 0 ? -1 : 1;
        RegularState& state = regularStates_[signedContext * sign];
        const int predicted = std::clamp(jlsPredict(ra, rb, rc) + sign * state.c, 0, maxval());
        const int k = jlsGolombK(state.n, state.a);
        const int mapped = value(k, limit(), ok);
        // Even values map to the non-negative errors and odd ones to the
        // negative (the other way round for the lossless k = 0 case that the
        // context's bias calls for): error = (mapped >> 1) or its complement.
        const int inverted = Lossless && k == 0 && 2 * state.b <= -state.n ? 1 : 0;
        const int error = (mapped >> 1) ^ -((mapped & 1) ^ inverted);
        jlsUpdateRegular(state, error, near_, reset_);
        return reconstruct(predicted, sign * error);
    }

    QX_JLS_ALWAYS_INLINE int interruption(int type, int ra, int rb, int runIndex, bool& ok)
    {
        RunState& state = runStates_[type];
        const int64_t temp = type ? state.a + (state.n >> 1) : state.a;
        const int k = jlsGolombK(state.n, temp);
        const int mapped = value(k, limit() - jlsRunExponent(runIndex) - 1, ok);
        const int total = mapped + type;
        const int map = total & 1;
        const int magnitude = (total + map) / 2;
        const bool negative = (k != 0 || 2 * state.nn >= state.n) == (map != 0);
        const int error = negative ? -magnitude : magnitude;
        jlsUpdateRun(state, error, mapped, type, reset_);
        if (type == 1)
            return reconstruct(ra, error);
        return reconstruct(rb, ra > rb ? -error : error);
    }

    // Run lengths: the count of samples (or pixels) of the run, -1 for a run
    // that the line cannot hold; endOfLine when the run reaches the line's end.
    QX_JLS_ALWAYS_INLINE int runLength(int remaining, int& runIndex, bool& endOfLine)
    {
        int count = 0;
        endOfLine = false;
        // One bit per run segment: true when the segment reaches the line's end.
        auto segment = [&]() {
            const int length = 1 << jlsRunExponent(runIndex);
            const int step = std::min(length, remaining - count);
            count += step;
            if (step == length)
                runIndex = std::min(31, runIndex + 1);
            return count == remaining;
        };
        for (;;) {
            topUp();
            const int available = count_;
            const uint64_t bits = cache_;
            if (available == 0) {
                // The next bit lies behind 0xFF, a marker or the buffer's end.
                if (!readBits(1))
                    break;
                if (segment()) {
                    endOfLine = true;
                    return count;
                }
                if (context_.inputExhausted)
                    return -1;
                continue;
            }
            // The leading one bits of the cache, each a whole segment; only
            // the segments that reach the line's end are taken one by one.
            const int ones = std::min(available, ~bits == 0 ? 64 : __builtin_clzll(~bits));
            const int span = kJlsRunSpans.spans[runIndex][ones];
            if (count + span < remaining) {
                count += span;
                runIndex = std::min(31, runIndex + ones);
            } else {
                for (int used = 1; used <= ones; ++used) {
                    if (segment()) {
                        skipBits(used);
                        endOfLine = true;
                        return count;
                    }
                }
            }
            skipBits(ones);
            // Bits read past the input's end fail the line whatever follows.
            if (context_.inputExhausted)
                return -1;
            if (ones < available) {
                skipBits(1); // the zero bit that ends the segments
                break;
            }
        }
        count += static_cast<int>(readBits(jlsRunExponent(runIndex)));
        // An interrupted run ends before the end of the line.
        return count < remaining ? count : -1;
    }

private:
    QX_JLS_ALWAYS_INLINE int reconstruct(int predicted, int error) const
    {
        if (Lossless)
            return (predicted + error) & maxval();
        // The modular wrap, as masks: at the alphabet's ends (common in
        // screen content) it is taken as often as not.
        // An error read from a hostile stream may reach 2^23: the product is
        // taken in 64 bits.
        const int64_t step = 2 * near_ + 1;
        const int64_t wrap = range() * step;
        int64_t value = predicted + error * step;
        const int64_t below = wrap & -static_cast<int64_t>(value < -near_);
        const int64_t above = wrap & -static_cast<int64_t>(value > maxval() + near_);
        value += below - above;
        return static_cast<int>(std::clamp<int64_t>(value, 0, maxval()));
    }

    QX_JLS_ALWAYS_INLINE int value(int k, int limit, bool& ok)
    {
        const int maxZeros = limit - qbpp() - 1;
        // A short code lying whole in the bit cache is taken in one step.
        const uint64_t cache = cache_;
        if (cache != 0) {
            const int leading = __builtin_clzll(cache);
            const int length = leading + 1 + k;
            if (leading < maxZeros && length <= count_) {
                const uint64_t rest = (cache << leading) << 1;
                const uint64_t low = k ? rest >> (64 - k) : 0;
                const int64_t value = (static_cast<int64_t>(leading) << k) | static_cast<int64_t>(low);
                cache_ = k ? rest << k : rest;
                count_ -= length;
                if (value <= (int64_t{1} << 24))
                    return static_cast<int>(value);
                ok = false;
                return 0;
            }
        }
        const int zeros = readZeros(maxZeros);
        if (zeros < maxZeros) {
            const int64_t value = (static_cast<int64_t>(zeros) << k) | readBits(k);
            if (value <= (int64_t{1} << 24))
                return static_cast<int>(value);
            ok = false;
            return 0;
        }
        if (zeros == maxZeros)
            return static_cast<int>(readBits(qbpp())) + 1;
        ok = false;
        return 0;
    }

    // The cache and the read position go back to the context for a call that
    // reads through it, and are taken again after.
    void handBack()
    {
        context_.bitCache = cache_;
        context_.bitCount = count_;
        context_.position = position_;
    }
    void takeBack()
    {
        cache_ = context_.bitCache;
        count_ = context_.bitCount;
        position_ = context_.position;
        bytes_ = context_.bytes.data();
        fill_ = context_.fill;
        afterFF_ = context_.lastByteFF;
    }

    // Tops the cache up from the buffered bytes that can be taken ahead: the
    // next eight bytes, when none of them is 0xFF, fill it to whole bytes
    // without a branch on how many it takes (at most 63 bits are held).
    // Otherwise the context takes what it can.
    QX_JLS_ALWAYS_INLINE void topUp()
    {
        if (!afterFF_ && position_ + 8 <= fill_) {
            uint64_t word;
            std::memcpy(&word, bytes_ + position_, sizeof word);
            const uint64_t inverse = ~word;
            if (((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) == 0) {
                const int take = std::max(0, 63 - count_) >> 3;
                const uint64_t ahead = __builtin_bswap64(word) & ~(~uint64_t{0} >> (8 * take));
                cache_ |= ahead >> (count_ & 63);
                count_ += 8 * take;
                position_ += take;
                return;
            }
        }
        if (count_ >= 32)
            return;
        handBack();
        int available = 0;
        context_.peekBits(available);
        takeBack();
    }

    QX_JLS_ALWAYS_INLINE uint32_t readBits(int count)
    {
        if (count <= 0)
            return 0;
        if (count_ < count) {
            handBack();
            const uint32_t bits = context_.readBits(count);
            takeBack();
            return bits;
        }
        const auto bits = static_cast<uint32_t>(cache_ >> (64 - count));
        cache_ <<= count;
        count_ -= count;
        return bits;
    }

    QX_JLS_ALWAYS_INLINE int readZeros(int limit)
    {
        handBack();
        const int zeros = context_.readZeros(limit);
        takeBack();
        return zeros;
    }

    QX_JLS_ALWAYS_INLINE void skipBits(int count)
    {
        cache_ = count >= 64 ? 0 : cache_ << count;
        count_ -= count;
    }

    JlsContext& context_;
    RegularState* regularStates_;
    RunState* runStates_;
    const int8_t* gradient_;
    int gradientLimit_;
    bool clampGradients_;
    int near_;
    int maxval_;
    int range_;
    int limit_;
    int qbpp_;
    int reset_;
    uint64_t cache_;
    int count_;
    int position_;
    const uint8_t* bytes_;
    int fill_;
    bool afterFF_;
};

template <bool Lossless, bool EightBit>
bool JlsLineCoder::decodeComponentLineAs(JlsContext& context, uint16_t* previous, uint16_t* current, int width,
                                         int& runIndex)
{
    bool ok = true;
    current[-1] = previous[0];
    previous[width] = previous[width - 1];
    {
        LineDecoder<Lossless, EightBit> line(*this, context);
        // The neighbours travel in registers from one sample to the next: each
        // sample's left neighbour is the value just decoded, not a reload of
        // the store just made.
        int ra = current[-1];
        int rb = previous[0];
        int rc = previous[-1];
        int x = 0;
        while (x < width && ok) {
            const int rd = previous[x + 1];
            const int signedContext = line.contextOf(ra, rb, rc, rd);
            if (signedContext != 0) {
                ra = line.regular(signedContext, ra, rb, rc, ok);
                current[x] = static_cast<uint16_t>(ra);
                rc = rb;
                rb = rd;
                ++x;
                continue;
            }
            // Run mode.
            bool endOfLine = false;
            const int count = line.runLength(width - x, runIndex, endOfLine);
            if (count < 0)
                return false;
            jlsFillRun(current + x, count, ra);
            x += count;
            if (endOfLine)
                break;
            const int rbx = previous[x];
            const int type = std::abs(ra - rbx) <= line.nearLimit() ? 1 : 0;
            ra = line.interruption(type, ra, rbx, runIndex, ok);
            current[x] = static_cast<uint16_t>(ra);
            runIndex = std::max(0, runIndex - 1);
            rc = rbx;
            rb = previous[x + 1];
            ++x;
        }
    }
    return ok && !context.inputExhausted;
}

bool JlsLineCoder::decodeComponentLine(JlsContext& context, uint16_t* previous, uint16_t* current, int width,
                                       int& runIndex)
{
    const bool eightBit = parameters_.alphabet == 256;
    if (parameters_.near == 0)
        return eightBit ? decodeComponentLineAs<true, true>(context, previous, current, width, runIndex)
                        : decodeComponentLineAs<true, false>(context, previous, current, width, runIndex);
    return eightBit ? decodeComponentLineAs<false, true>(context, previous, current, width, runIndex)
                    : decodeComponentLineAs<false, false>(context, previous, current, width, runIndex);
}

template <bool Lossless, bool EightBit>
bool JlsLineCoder::decodePixelLineAs(JlsContext& context, uint16_t* const* previous, uint16_t* const* current,
                                     int components, int width, int& runIndex)
{
    bool ok = true;
    for (int c = 0; c < components; ++c) {
        current[c][-1] = previous[c][0];
        previous[c][width] = previous[c][width - 1];
    }
    {
        LineDecoder<Lossless, EightBit> line(*this, context);
        int x = 0;
        int contexts[8];
        while (x < width && ok) {
            bool flat = true;
            for (int c = 0; c < components; ++c) {
                contexts[c] =
                    line.contextOf(current[c][x - 1], previous[c][x], previous[c][x - 1], previous[c][x + 1]);
                flat = flat && contexts[c] == 0;
            }
            if (!flat) {
                for (int c = 0; c < components; ++c)
                    current[c][x] = static_cast<uint16_t>(
                        line.regular(contexts[c], current[c][x - 1], previous[c][x], previous[c][x - 1], ok));
                ++x;
                continue;
            }
            bool endOfLine = false;
            const int count = line.runLength(width - x, runIndex, endOfLine);
            if (count < 0)
                return false;
            for (int c = 0; c < components; ++c) {
                const uint16_t value = current[c][x - 1];
                for (int i = 0; i < count; ++i)
                    current[c][x + i] = value;
            }
            x += count;
            if (endOfLine)
                break;
            for (int c = 0; c < components; ++c)
                current[c][x] = static_cast<uint16_t>(
                    line.interruption(0, current[c][x - 1], previous[c][x], runIndex, ok));
            runIndex = std::max(0, runIndex - 1);
            ++x;
        }
    }
    return ok && !context.inputExhausted;
}

bool JlsLineCoder::decodePixelLine(JlsContext& context, uint16_t* const* previous, uint16_t* const* current,
                                   int components, int width, int& runIndex)
{
    const bool eightBit = parameters_.alphabet == 256;
    if (parameters_.near == 0)
        return eightBit ? decodePixelLineAs<true, true>(context, previous, current, components, width, runIndex)
                        : decodePixelLineAs<true, false>(context, previous, current, components, width, runIndex);
    return eightBit ? decodePixelLineAs<false, true>(context, previous, current, components, width, runIndex)
                    : decodePixelLineAs<false, false>(context, previous, current, components, width, runIndex);
}

int JlsLineCoder::quantiseError(int error) const
{
    const int near = parameters_.near;
    if (near == 0)
        return error;
    if (error > 0)
        return (near + error) / (2 * near + 1);
    return -((near - error) / (2 * near + 1));
}

int JlsLineCoder::reduceError(int error) const
{
    const int range = parameters_.range;
    if (error < 0)
        error += range;
    if (error >= (range + 1) / 2)
        error -= range;
    return error;
}

void JlsLineCoder::encodeValue(JlsContext& context, int value, int k, int limit)
{
    const int maxZeros = limit - parameters_.qbpp - 1;
    int high = value >> k;
    if (high < maxZeros) {
        for (; high > 31; high -= 31)
            context.writeBits(0, 31);
        context.writeBits(1, high + 1);
        context.writeBits(static_cast<uint32_t>(value), k);
        return;
    }
    int zeros = maxZeros;
    for (; zeros > 31; zeros -= 31)
        context.writeBits(0, 31);
    context.writeBits(1, zeros + 1);
    context.writeBits(static_cast<uint32_t>(value - 1), parameters_.qbpp);
}

int JlsLineCoder::encodeRegular(JlsContext& context, int signedContext, int ra, int rb, int rc, int sample)
{
    const int sign = signedContext < 0 ? -1 : 1;
    RegularState& state = regular_[signedContext * sign];
    const int maxval = parameters_.alphabet - 1;
    const int predicted = std::clamp(jlsPredict(ra, rb, rc) + sign * state.c, 0, maxval);
    int error = quantiseError(sign * (sample - predicted));
    const int reconstructed =
        parameters_.near == 0 ? sample
                              : std::clamp(predicted + sign * error * (2 * parameters_.near + 1), 0, maxval);
    error = reduceError(error);
    const int k = jlsGolombK(state.n, state.a);
    int mapped;
    if (parameters_.near == 0 && k == 0 && 2 * state.b <= -state.n)
        mapped = error >= 0 ? 2 * error + 1 : -2 * (error + 1);
    else
        mapped = error >= 0 ? 2 * error : -2 * error - 1;
    encodeValue(context, mapped, k, parameters_.limit);
    jlsUpdateRegular(state, error, parameters_.near, parameters_.reset);
    return reconstructed;
}

int JlsLineCoder::encodeInterruption(JlsContext& context, int type, int ra, int rb, int sample, int runIndex)
{
    RunState& state = run_[type];
    const int maxval = parameters_.alphabet - 1;
    const int predicted = type ? ra : rb;
    const int sign = (type == 0 && ra > rb) ? -1 : 1;
    int error = quantiseError(sign * (sample - predicted));
    const int reconstructed =
        parameters_.near == 0 ? sample
                              : std::clamp(predicted + sign * error * (2 * parameters_.near + 1), 0, maxval);
    error = reduceError(error);
    const int64_t temp = type ? state.a + (state.n >> 1) : state.a;
    const int k = jlsGolombK(state.n, temp);
    int map = 0;
    if (k == 0 && error > 0 && 2 * state.nn < state.n)
        map = 1;
    else if (error < 0 && (2 * state.nn >= state.n || k != 0))
        map = 1;
    const int mapped = 2 * std::abs(error) - type - map;
    encodeValue(context, mapped, k, parameters_.limit - jlsRunExponent(runIndex) - 1);
    jlsUpdateRun(state, error, mapped, type, parameters_.reset);
    return reconstructed;
}

void JlsLineCoder::encodeRun(JlsContext& context, int count, bool endOfLine, int& runIndex)
{
    while (count >= (1 << jlsRunExponent(runIndex))) {
        context.writeBits(1, 1);
        count -= 1 << jlsRunExponent(runIndex);
        runIndex = std::min(31, runIndex + 1);
    }
    if (endOfLine) {
        if (count > 0)
            context.writeBits(1, 1);
        return;
    }
    context.writeBits(0, 1);
    context.writeBits(static_cast<uint32_t>(count), jlsRunExponent(runIndex));
}

void JlsLineCoder::encodeComponentLine(JlsContext& context, const uint16_t* source, int sourceStep,
                                       uint16_t* previous, uint16_t* current, int width, int& runIndex)
{
    current[-1] = previous[0];
    previous[width] = previous[width - 1];
    const int near = parameters_.near;
    int x = 0;
    while (x < width) {
        const int ra = current[x - 1];
        const int rb = previous[x];
        const int rc = previous[x - 1];
        const int rd = previous[x + 1];
        const int signedContext = contextOf(ra, rb, rc, rd);
        if (signedContext != 0) {
            current[x] = static_cast<uint16_t>(
                encodeRegular(context, signedContext, ra, rb, rc, source[x * sourceStep]));
            ++x;
            continue;
        }
        int count = 0;
        while (x + count < width && std::abs(source[(x + count) * sourceStep] - ra) <= near) {
            current[x + count] = static_cast<uint16_t>(ra);
            ++count;
        }
        const bool endOfLine = x + count == width;
        encodeRun(context, count, endOfLine, runIndex);
        x += count;
        if (endOfLine)
            break;
        const int rax = current[x - 1];
        const int rbx = previous[x];
        const int type = std::abs(rax - rbx) <= near ? 1 : 0;
        current[x] = static_cast<uint16_t>(
            encodeInterruption(context, type, rax, rbx, source[x * sourceStep], runIndex));
        runIndex = std::max(0, runIndex - 1);
        ++x;
    }
}

void JlsLineCoder::encodePixelLine(JlsContext& context, const uint16_t* source, uint16_t* const* previous,
                                   uint16_t* const* current, int components, int width, int& runIndex)
{
    for (int c = 0; c < components; ++c) {
        current[c][-1] = previous[c][0];
        previous[c][width] = previous[c][width - 1];
    }
    const int near = parameters_.near;
    int x = 0;
    int contexts[8];
    while (x < width) {
        bool flat = true;
        for (int c = 0; c < components; ++c) {
            contexts[c] =
                contextOf(current[c][x - 1], previous[c][x], previous[c][x - 1], previous[c][x + 1]);
            flat = flat && contexts[c] == 0;
        }
        if (!flat) {
            for (int c = 0; c < components; ++c)
                current[c][x] = static_cast<uint16_t>(encodeRegular(context, contexts[c], current[c][x - 1],
                                                                    previous[c][x], previous[c][x - 1],
                                                                    source[x * components + c]));
            ++x;
            continue;
        }
        int count = 0;
        for (;;) {
            if (x + count >= width)
                break;
            bool same = true;
            for (int c = 0; c < components && same; ++c)
                same = std::abs(source[(x + count) * components + c] - current[c][x - 1]) <= near;
            if (!same)
                break;
            for (int c = 0; c < components; ++c)
                current[c][x + count] = current[c][x - 1];
            ++count;
        }
        const bool endOfLine = x + count == width;
        encodeRun(context, count, endOfLine, runIndex);
        x += count;
        if (endOfLine)
            break;
        for (int c = 0; c < components; ++c)
            current[c][x] = static_cast<uint16_t>(encodeInterruption(
                context, 0, current[c][x - 1], previous[c][x], source[x * components + c], runIndex));
        runIndex = std::max(0, runIndex - 1);
        ++x;
    }
}

#undef QX_JLS_ALWAYS_INLINE

} // namespace JpegLs
