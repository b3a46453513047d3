#include "codecs/legacy/JlsLineCoder.h"

#include "codecs/legacy/JlsContext.h"

#include <algorithm>
#include <cstdlib>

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

// A run's samples, eight at a time: up to seven samples past the run are
// written too, which the line decodes again (or its margin takes).
QX_JLS_ALWAYS_INLINE void jlsFillRun(uint16_t* samples, int count, int value)
{
#if defined(__SSE2__)
    const __m128i values = _mm_set1_epi16(static_cast<short>(value));
    for (int i = 0; i < count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), values);
#else
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<uint16_t>(value);
#endif
}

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
    const int limit = gradientLimit_;
    int d1 = rd - rb;
    int d2 = rb - rc;
    int d3 = rc - ra;
    if (clampGradients_) {
        d1 = std::clamp(d1, -limit, limit);
        d2 = std::clamp(d2, -limit, limit);
        d3 = std::clamp(d3, -limit, limit);
    }
    const int8_t* gradient = gradient_.data() + limit;
    const int q1 = gradient[d1];
    const int q2 = gradient[d2];
    const int q3 = gradient[d3];
    // The signed merged context: its magnitude names the context (1 to 364),
    // its sign, that of the first non-zero region, says whether the
    // gradients are negated (|q2 * 9 + q3| <= 40 < 81, |q3| <= 4 < 9).
    return q1 * 81 + q2 * 9 + q3;
}

QX_JLS_ALWAYS_INLINE int JlsLineCoder::predict(int ra, int rb, int rc) const
{
    if (rc >= std::max(ra, rb))
        return std::min(ra, rb);
    if (rc <= std::min(ra, rb))
        return std::max(ra, rb);
    return ra + rb - rc;
}

QX_JLS_ALWAYS_INLINE int JlsLineCoder::reconstruct(int predicted, int error) const
{
    const JlsCodingParameters& p = parameters_;
    if (p.near == 0)
        return (predicted + error) & (p.alphabet - 1);
    int value = predicted + error * (2 * p.near + 1);
    const int maxval = p.alphabet - 1;
    if (value < -p.near)
        value += p.range * (2 * p.near + 1);
    else if (value > maxval + p.near)
        value -= p.range * (2 * p.near + 1);
    return std::clamp(value, 0, maxval);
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

QX_JLS_ALWAYS_INLINE int JlsLineCoder::decodeValue(JlsContext& context, int k, int limit, bool& ok)
{
    const int maxZeros = limit - parameters_.qbpp - 1;
    // A short code lying whole in the bit cache is taken in one step.
    const uint64_t cache = context.bitCache;
    if (cache != 0) {
        const int leading = __builtin_clzll(cache);
        const int length = leading + 1 + k;
        if (leading < maxZeros && length <= context.bitCount) {
            const uint64_t rest = (cache << leading) << 1;
            const uint64_t low = k ? rest >> (64 - k) : 0;
            const int64_t value = (static_cast<int64_t>(leading) << k) | static_cast<int64_t>(low);
            context.bitCache = k ? rest << k : rest;
            context.bitCount -= length;
            if (value <= (int64_t{1} << 24))
                return static_cast<int>(value);
            ok = false;
            return 0;
        }
    }
    const int zeros = context.readZeros(maxZeros);
    if (zeros < maxZeros) {
        const int64_t value = (static_cast<int64_t>(zeros) << k) | context.readBits(k);
        if (value <= (int64_t{1} << 24))
            return static_cast<int>(value);
        ok = false;
        return 0;
    }
    if (zeros == maxZeros)
        return static_cast<int>(context.readBits(parameters_.qbpp)) + 1;
    ok = false;
    return 0;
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

QX_JLS_ALWAYS_INLINE void JlsLineCoder::updateRegular(RegularState& state, int error)
{
    const int n = parameters_.near;
    state.b += error * (2 * n + 1);
    state.a += std::abs(error);
    if (state.n == parameters_.reset) {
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

QX_JLS_ALWAYS_INLINE void JlsLineCoder::updateRun(RunState& state, int error, int mapped, int type)
{
    if (error < 0)
        ++state.nn;
    state.a += (mapped + 1 - type) >> 1;
    if (state.n == parameters_.reset) {
        state.a >>= 1;
        state.n >>= 1;
        state.nn >>= 1;
    }
    ++state.n;
}

QX_JLS_ALWAYS_INLINE int JlsLineCoder::decodeRegular(JlsContext& context, int signedContext, int ra, int rb,
                                                     int rc, bool& ok)
{
    const int sign = signedContext < 0 ? -1 : 1;
    RegularState& state = regular_[signedContext * sign];
    const int maxval = parameters_.alphabet - 1;
    const int predicted = std::clamp(predict(ra, rb, rc) + sign * state.c, 0, maxval);
    const int k = jlsGolombK(state.n, state.a);
    const int mapped = decodeValue(context, k, parameters_.limit, ok);
    int error;
    if (parameters_.near == 0 && k == 0 && 2 * state.b <= -state.n)
        error = (mapped & 1) ? (mapped - 1) / 2 : -(mapped / 2) - 1;
    else
        error = (mapped & 1) ? -((mapped + 1) / 2) : mapped / 2;
    updateRegular(state, error);
    return reconstruct(predicted, sign * error);
}

int JlsLineCoder::encodeRegular(JlsContext& context, int signedContext, int ra, int rb, int rc, int sample)
{
    const int sign = signedContext < 0 ? -1 : 1;
    RegularState& state = regular_[signedContext * sign];
    const int maxval = parameters_.alphabet - 1;
    const int predicted = std::clamp(predict(ra, rb, rc) + sign * state.c, 0, maxval);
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
    updateRegular(state, error);
    return reconstructed;
}

QX_JLS_ALWAYS_INLINE int JlsLineCoder::decodeInterruption(JlsContext& context, int type, int ra, int rb,
                                                          int runIndex, bool& ok)
{
    RunState& state = run_[type];
    const int64_t temp = type ? state.a + (state.n >> 1) : state.a;
    const int k = jlsGolombK(state.n, temp);
    const int mapped = decodeValue(context, k, parameters_.limit - jlsRunExponent(runIndex) - 1, ok);
    const int total = mapped + type;
    const int map = total & 1;
    const int magnitude = (total + map) / 2;
    const bool negative = (k != 0 || 2 * state.nn >= state.n) == (map != 0);
    const int error = negative ? -magnitude : magnitude;
    updateRun(state, error, mapped, type);
    if (type == 1)
        return reconstruct(ra, error);
    return reconstruct(rb, ra > rb ? -error : error);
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
    updateRun(state, error, mapped, type);
    return reconstructed;
}

QX_JLS_ALWAYS_INLINE int JlsLineCoder::decodeRun(JlsContext& context, int remaining, int& runIndex,
                                                 bool& endOfLine)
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
        int available = 0;
        const uint64_t bits = context.peekBits(available);
        if (available == 0) {
            // The next bit lies behind 0xFF, a marker or the buffer's end.
            if (!context.readBit())
                break;
            if (segment()) {
                endOfLine = true;
                return count;
            }
            if (context.inputExhausted)
                return -1;
            continue;
        }
        // The leading one bits of the cache, each a whole segment.
        const int ones = std::min(available, ~bits == 0 ? 64 : __builtin_clzll(~bits));
        for (int used = 1; used <= ones; ++used) {
            if (segment()) {
                context.skipBits(used);
                endOfLine = true;
                return count;
            }
        }
        context.skipBits(ones);
        if (ones > 0 && context.inputExhausted)
            return -1;
        if (ones < available) {
            context.skipBits(1); // the zero bit that ends the segments
            break;
        }
    }
    count += static_cast<int>(context.readBits(jlsRunExponent(runIndex)));
    // An interrupted run ends before the end of the line.
    return count < remaining ? count : -1;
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

bool JlsLineCoder::decodeComponentLine(JlsContext& context, uint16_t* previous, uint16_t* current, int width,
                                       int& runIndex)
{
    bool ok = true;
    current[-1] = previous[0];
    previous[width] = previous[width - 1];
    // The neighbours travel in registers from one sample to the next: each
    // sample's left neighbour is the value just decoded, not a reload of the
    // store just made.
    int ra = current[-1];
    int rb = previous[0];
    int rc = previous[-1];
    int x = 0;
    while (x < width && ok) {
        const int rd = previous[x + 1];
        const int signedContext = contextOf(ra, rb, rc, rd);
        if (signedContext != 0) {
            ra = decodeRegular(context, signedContext, ra, rb, rc, ok);
            current[x] = static_cast<uint16_t>(ra);
            rc = rb;
            rb = rd;
            ++x;
            continue;
        }
        // Run mode.
        bool endOfLine = false;
        const int count = decodeRun(context, width - x, runIndex, endOfLine);
        if (count < 0)
            return false;
        jlsFillRun(current + x, count, ra);
        x += count;
        if (endOfLine)
            break;
        const int rbx = previous[x];
        const int type = std::abs(ra - rbx) <= parameters_.near ? 1 : 0;
        ra = decodeInterruption(context, type, ra, rbx, runIndex, ok);
        current[x] = static_cast<uint16_t>(ra);
        runIndex = std::max(0, runIndex - 1);
        rc = rbx;
        rb = previous[x + 1];
        ++x;
    }
    return ok && !context.inputExhausted;
}

bool JlsLineCoder::decodePixelLine(JlsContext& context, uint16_t* const* previous, uint16_t* const* current,
                                   int components, int width, int& runIndex)
{
    bool ok = true;
    for (int c = 0; c < components; ++c) {
        current[c][-1] = previous[c][0];
        previous[c][width] = previous[c][width - 1];
    }
    int x = 0;
    int contexts[8];
    while (x < width && ok) {
        bool flat = true;
        for (int c = 0; c < components; ++c) {
            contexts[c] =
                contextOf(current[c][x - 1], previous[c][x], previous[c][x - 1], previous[c][x + 1]);
            flat = flat && contexts[c] == 0;
        }
        if (!flat) {
            for (int c = 0; c < components; ++c)
                current[c][x] = static_cast<uint16_t>(decodeRegular(context, contexts[c], current[c][x - 1],
                                                                    previous[c][x], previous[c][x - 1], ok));
            ++x;
            continue;
        }
        bool endOfLine = false;
        const int count = decodeRun(context, width - x, runIndex, endOfLine);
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
                decodeInterruption(context, 0, current[c][x - 1], previous[c][x], runIndex, ok));
        runIndex = std::max(0, runIndex - 1);
        ++x;
    }
    return ok && !context.inputExhausted;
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
