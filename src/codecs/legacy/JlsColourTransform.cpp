/*
 * Converts one line of interleaved pixels between the picture's colour channels and the less
 * correlated values that are coded. The scan's transform number picks the arithmetic: 1 to 3 wrap
 * modulo the alphabet, 4 rounds and clips, and 5 takes its coefficients from the scan. The
 * decoding direction fills a separate buffer, while the encoding one overwrites its line and so
 * copies each pixel before changing it. No state is kept between calls.
 */
#include "codecs/legacy/JlsColourTransform.h"

#include "codecs/legacy/JlsContext.h"

#include <algorithm>
#include <cstring>

namespace JpegLs {

namespace {

// Rebuilds a pixel from luma d[2] and chroma d[0] and d[1] in fixed point, where 16384 is 1.0 and
// 8192 rounds. d[0] carries the negated red difference, hence the minus sign for c2. Clipping a
// channel at 255 alone would darken the pixel, so the branches recompute the others to hold the
// luma near y.
void jlsInverseYcc(const uint16_t* d, uint16_t* c)
{
    const int y = d[2];
    const int m = d[0] - 127;
    const int o = d[1] - 127;
    int c2 = y + ((8192 - 22970 * m) >> 14);
    int c1 = y + ((11700 * m - 5638 * o + 8192) >> 14);
    int c0 = y + ((29032 * o + 8192) >> 14);
    const bool over0 = c0 > 255;
    const bool over1 = c1 > 255;
    const bool over2 = c2 > 255;
    if (over0 && over1 && over2) {
        c0 = c1 = c2 = 255;
    } else if (over2 && over1) {
        c2 = c1 = 255;
        // With c1 and c2 at 255, the luma equation is solved for the chroma of c0: y = 240 gives
        // o2 = -66 and c0 = 123, and 0.114 * 123 + 0.886 * 255 is about 240.
        const int o2 = (71859 * y - 18315853) >> 14;
        c0 = y + ((29032 * o2 + 8192) >> 14);
    } else if (over2 && over0) {
        c2 = c0 = 255;
        const int o2 = (2365667 - 9245 * y) >> 14;
        const int m2 = (11686 * y - 2971738) >> 14;
        c1 = y + ((11700 * m2 - 5638 * o2 + 8192) >> 14);
    } else if (over2) {
        c2 = 255;
        // m2 is the chroma at which c2 just reaches 255. Using it in place of m raises c1, which
        // can then pass 255 in turn, so c1 is tested again.
        const int m2 = (11686 * y - 2971738) >> 14;
        c1 = y + ((11700 * m2 - 5638 * o + 8192) >> 14);
        if (c1 > 255) {
            c1 = 255;
            const int o2 = (71859 * y - 18315853) >> 14;
            c0 = y + ((29032 * o2 + 8192) >> 14);
        }
    } else if (over1 && over0) {
        c1 = c0 = 255;
        const int m2 = (6994427 - 27397 * y) >> 14;
        c2 = y + ((8192 - 22970 * m2) >> 14);
    } else if (over1) {
        c1 = 255;
        // The luma lost by cutting c1 is shared equally by c2 and c0: d = {148, 110, 240} gives c1
        // = 261, c2 = 211 and c0 = 210, so delta is 8 and they become 219 and 218.
        const int delta = (39670 * y - 11861 * c2 - 4522 * c0 - 5929877) >> 14;
        c2 += delta;
        c0 += delta;
    } else if (over0) {
        c0 = 255;
        const int o2 = (2365667 - 9245 * y) >> 14;
        c1 = y + ((11700 * m - 5638 * o2 + 8192) >> 14);
        if (c1 > 255) {
            c1 = 255;
            const int m2 = (6994427 - 27397 * y) >> 14;
            c2 = y + ((8192 - 22970 * m2) >> 14);
        }
    }
    c[0] = static_cast<uint16_t>(std::clamp(c0, 0, 255));
    c[1] = static_cast<uint16_t>(std::clamp(c1, 0, 255));
    c[2] = static_cast<uint16_t>(std::clamp(c2, 0, 255));
}

void jlsForwardYcc(uint16_t* c)
{
    const int c0 = c[0];
    const int c1 = c[1];
    const int c2 = c[2];
    const int y = (1867 * c0 + 9617 * c1 + 4898 * c2 + 8192) >> 14;
    // The centre is 127 because the largest difference rounds up to 128: c0 = 255 with c1 = c2 = 0
    // gives 128 + 127 = 255, which still fits 8 bits.
    const int d1 = ((8192 * c0 - 5427 * c1 - 2764 * c2 + 8192) >> 14) + 127;
    const int d0 = ((1332 * c0 + 6859 * c1 - 8192 * c2 + 8192) >> 14) + 127;
    c[0] = static_cast<uint16_t>(std::clamp(d0, 0, 255));
    c[1] = static_cast<uint16_t>(std::clamp(d1, 0, 255));
    c[2] = static_cast<uint16_t>(std::clamp(y, 0, 255));
}

// Transforms 1 to 5 work on samples of up to 8 bits.
bool jlsTransformSupported(JlsContext& context, int id, int alphabet)
{
    if (id < 0 || id > 5) {
        context.message("unknown color xform : %d\n", id);
        return false;
    }
    if (alphabet > 256) {
        context.message("16b color xforms not implemented yet!\n");
        return false;
    }
    return true;
}

} // namespace

bool JlsColourTransform::inverse(JlsContext& context, const JlsScanInfo& scan, int alphabet,
                                 const uint16_t* decoded, uint16_t* output, int width, int components)
{
    const int id = scan.colourTransform;
    const size_t samples = static_cast<size_t>(width) * components;
    if (id == 0) {
        std::memcpy(output, decoded, samples * sizeof(uint16_t));
        return true;
    }
    if (!jlsTransformSupported(context, id, alphabet))
        return false;
    // Masking is a modulo only for a power-of-two alphabet. It also wraps negative sums: with 256
    // values, 10 - 200 + 128 = -62 is coded as 194, and 194 + 200 - 128 = 266 comes back as 10.
    const int mask = alphabet - 1;
    const int half = (alphabet + 1) / 2;
    if (id == 5) {
        for (int x = 0; x < width; ++x) {
            const uint16_t* d = decoded + x * components;
            uint16_t* c = output + x * components;
            for (int j = 0; j < components; ++j) {
                const int shift = scan.shiftBits[j];
                int64_t sum = static_cast<int64_t>(d[j]) << shift;
                for (int k = 0; k < components; ++k) {
                    if (k == j)
                        continue;
                    // Components are restored in order, so earlier ones enter with their final
                    // values and later ones still as decoded; the loop order is part of the
                    // transform.
                    const int64_t value = k < j ? c[k] : d[k];
                    sum += value * scan.inverseMatrix[j * 8 + k];
                }
                // A shift of 0 has no half to add, and 1 << -1 would be undefined.
                if (shift > 0)
                    sum = (sum + (int64_t{1} << (shift - 1))) >> shift;
                if (scan.offsetFlag[j])
                    sum -= half;
                c[j] = static_cast<uint16_t>(sum & mask);
            }
        }
        return true;
    }
    if (components < 3)
        return false;
    // This would wipe the input if output shared storage with decoded.
    std::fill(output, output + samples, uint16_t{0});
    for (int x = 0; x < width; ++x) {
        const uint16_t* d = decoded + x * components;
        uint16_t* c = output + x * components;
        switch (id) {
        case 1:
            c[1] = d[1];
            c[2] = static_cast<uint16_t>((d[2] + d[1] - half) & mask);
            c[0] = static_cast<uint16_t>((d[0] + d[1] - half) & mask);
            break;
        case 2:
            c[1] = d[1];
            c[2] = static_cast<uint16_t>((d[1] + d[2] - half) & mask);
            // Needs the restored c[2], so it must follow the line above.
            c[0] = static_cast<uint16_t>((d[0] + ((d[1] + c[2]) >> 1) - half) & mask);
            break;
        case 3:
            c[1] = static_cast<uint16_t>((d[2] + half / 2 - ((d[0] + d[1]) >> 2)) & mask);
            c[0] = static_cast<uint16_t>((d[1] + c[1] - half) & mask);
            c[2] = static_cast<uint16_t>((d[0] + c[1] - half) & mask);
            break;
        default:
            jlsInverseYcc(d, c);
            break;
        }
    }
    return true;
}

bool JlsColourTransform::forward(JlsContext& context, const JlsScanInfo& scan, int alphabet, uint16_t* line,
                                 int width, int components)
{
    const int id = scan.colourTransform;
    if (id == 0)
        return true;
    if (!jlsTransformSupported(context, id, alphabet))
        return false;
    const int mask = alphabet - 1;
    const int half = (alphabet + 1) / 2;
    if (id == 5) {
        int64_t pixel[8];
        for (int x = 0; x < width; ++x) {
            uint16_t* c = line + x * components;
            // Every matrix row needs the original samples, which the loop below overwrites. The
            // array limits a pixel to 8 components.
            for (int k = 0; k < components; ++k)
                pixel[k] = c[k];
            for (int j = 0; j < components; ++j) {
                // One half in the 16-bit fraction of the matrix entries, so the shift below
                // rounds.
                int64_t sum = 32768;
                for (int k = 0; k < components; ++k)
                    sum += pixel[k] * scan.forwardMatrix[j * 8 + k];
                sum >>= 16;
                if (scan.offsetFlag[j])
                    sum += half;
                c[j] = static_cast<uint16_t>(sum & mask);
            }
        }
        return true;
    }
    if (components < 3)
        return false;
    for (int x = 0; x < width; ++x) {
        uint16_t* c = line + x * components;
        const int c0 = c[0];
        const int c1 = c[1];
        const int c2 = c[2];
        switch (id) {
        case 1:
            c[0] = static_cast<uint16_t>((c0 - c1 + half) & mask);
            c[2] = static_cast<uint16_t>((c2 - c1 + half) & mask);
            break;
        case 2:
            c[2] = static_cast<uint16_t>((c2 - c1 + half) & mask);
            c[0] = static_cast<uint16_t>((c0 - ((c1 + c2) >> 1) + half) & mask);
            break;
        case 3: {
            const int d0 = (c2 - c1 + half) & mask;
            const int d1 = (c0 - c1 + half) & mask;
            c[0] = static_cast<uint16_t>(d0);
            c[1] = static_cast<uint16_t>(d1);
            // The quarter sum uses the masked differences, exactly the values the decoder will
            // see, so it can subtract the same term and recover c1 without loss.
            c[2] = static_cast<uint16_t>((c1 + ((d0 + d1) >> 2) - half / 2) & mask);
            break;
        }
        default:
            jlsForwardYcc(c);
            break;
        }
    }
    return true;
}

} // namespace JpegLs
