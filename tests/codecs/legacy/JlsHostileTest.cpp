#include "JlsTestKit.h"

#include "codecs/legacy/JlsMemorySource.h"
#include "codecs/legacy/JpegLs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace JlsTestKit {

using namespace JpegLs;

namespace {

struct JlsHostileStream
{
    const char* name;
    JlsImage image;
    JlsOptions options;
};

std::vector<JlsHostileStream> jlsHostileStreams()
{
    return {
        {"grey", makeImage(23, 9, 1, 8, 1u), {0, 0, 0, 0}},
        {"RGB line-interleaved NEAR 2", makeImage(19, 8, 3, 8, 2u), {1, 2, 0, 0}},
        {"RGBX sample-interleaved, restarts", makeImage(17, 9, 4, 8, 3u), {2, 0, 0, 3}},
        {"RGB planes, transform 1", makeImage(15, 7, 3, 8, 4u), {0, 0, 1, 0}},
        {"12-bit", makeImage(13, 6, 1, 12, 5u), {0, 0, 0, 0}},
    };
}

// Decodes into a buffer with canary bytes on both sides; false when the
// canaries were touched.
JlsResult jlsHostileDecode(const std::vector<uint8_t>& stream, bool& canariesIntact)
{
    JlsResult result;
    JlsContext* context = JlsCreate();
    JlsSetMessageCallback(
        context,
        [](void* user, const char* text) {
            *static_cast<std::string*>(user) += text;
            *static_cast<std::string*>(user) += '\n';
        },
        &result.messages);
    JlsMemorySource source{stream.data(), stream.size(), 0};
    canariesIntact = true;
    JlsInfo info;
    if (StartDecode(context, JlsMemorySource::read, &source) && GetInfo(context, &info)) {
        const size_t line = JlsOutputLineBytes(info);
        const size_t size = line * static_cast<size_t>(info.height);
        std::vector<uint8_t> buffer(size + 128, 0xA5);
        result.ok = Decode(context, buffer.data() + 64, static_cast<std::ptrdiff_t>(line));
        for (size_t i = 0; i < 64; ++i)
            canariesIntact = canariesIntact && buffer[i] == 0xA5 && buffer[64 + size + i] == 0xA5;
        result.bytes.assign(buffer.begin() + 64, buffer.begin() + 64 + static_cast<std::ptrdiff_t>(size));
    }
    JlsDestroy(context);
    return result;
}

std::vector<uint8_t> jlsHostileExpectedBytes(const JlsImage& image)
{
    std::vector<uint8_t> bytes(image.samples.size() * (image.bits > 8 ? 2 : 1));
    if (image.bits > 8)
        std::memcpy(bytes.data(), image.samples.data(), bytes.size());
    else
        std::copy(image.samples.begin(), image.samples.end(), bytes.begin());
    return bytes;
}

// Bits of coded data, most significant first, with the zero bit stuffed
// after each 0xFF byte.
class JlsBitWriter
{
public:
    void put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = static_cast<uint8_t>(m_byte | (((value >> i) & 1u) << (m_room - 1 - m_used)));
            if (++m_used == m_room)
                flush();
        }
    }
    void zeros(int64_t count)
    {
        for (int64_t i = 0; i < count; ++i)
            put(0, 1);
    }
    std::vector<uint8_t> finish()
    {
        if (m_used > 0)
            flush();
        return m_bytes;
    }

private:
    void flush()
    {
        m_bytes.push_back(m_byte);
        m_room = m_byte == 0xFF ? 7 : 8;
        m_byte = 0;
        m_used = 0;
    }
    std::vector<uint8_t> m_bytes;
    uint8_t m_byte = 0;
    int m_used = 0;
    int m_room = 8;
};

// Coded data for a line of a one-component image (frame MAXVAL 2^bits - 1)
// that is all run interruptions, each with the largest negative error a
// code may carry (a mapped error of at most 2^24), and the run context's A,
// with it the Golomb parameter and the next error, grows as fast as the
// codes allow. Where the first error already reaches RANGE (up to 14 bits
// at NEAR 255, all 8 bits and fewer) every sample comes out 0, so that the
// next is in the run mode again.
std::vector<uint8_t> jlsLargestErrors(int bits, int near, int samples)
{
    const int64_t alphabet = int64_t{1} << bits;
    const int64_t range = (alphabet + 4 * near) / (2 * near + 1);
    int qbpp = 0;
    while ((int64_t{1} << qbpp) < range)
        ++qbpp;
    const int bpp = std::max(2, bits);
    const int limit = 2 * (bpp + std::max(8, bpp));
    // The run index stays 0 (no remainder bits): a code of the interruption
    // has limit - 1 bits at most, so fewer than limit - 1 - qbpp - 1 zeros.
    const int maxZeros = limit - 1 - qbpp - 1;
    const int64_t largest = int64_t{1} << 24;
    int64_t a = std::max<int64_t>(2, (range + 32) / 64);
    int64_t n = 1;
    JlsBitWriter writer;
    for (int i = 0; i < samples; ++i) {
        writer.put(0, 1); // the run ends before the sample
        int k = 0;
        while ((n << k) < a + n / 2)
            ++k;
        const int64_t zeros = std::min<int64_t>(maxZeros - 1, largest >> k);
        // Even: with k > 0 an even mapped error of a run interruption of
        // type 1 is negative, -(mapped + 2) / 2.
        const int64_t mapped = std::min(largest, (zeros << k) | ((int64_t{1} << k) - 1)) & ~int64_t{1};
        writer.zeros(mapped >> k);
        writer.put(1, 1);
        writer.put(static_cast<uint32_t>(mapped & ((int64_t{1} << k) - 1)), k);
        a += mapped >> 1;
        ++n;
    }
    return writer.finish();
}

// A whole stream: one line of width samples in components components
// (pixel-interleaved when more than one), an optional MAXVAL preset and the
// scan's NEAR.
std::vector<uint8_t> jlsNearStream(int bits, int components, int presetMaxval, int near, int width)
{
    const auto byte = [](int value) { return static_cast<uint8_t>(value); };
    std::vector<uint8_t> stream = {0xFF,       0xD8, 0xFF, 0xF7, 0,           byte(8 + 3 * components),
                                   byte(bits), 0,    1,    0,    byte(width), byte(components)};
    for (int c = 0; c < components; ++c)
        stream.insert(stream.end(), {byte(c + 1), 0x11, 0x00});
    if (presetMaxval > 0)
        stream.insert(stream.end(), {0xFF, 0xF8, 0x00, 0x0D, 0x01, byte(presetMaxval >> 8),
                                     byte(presetMaxval), 0, 0, 0, 0, 0, 0, 0, 0});
    stream.insert(stream.end(), {0xFF, 0xDA, 0x00, byte(6 + 2 * components), byte(components)});
    for (int c = 0; c < components; ++c)
        stream.insert(stream.end(), {byte(c + 1), 0x00});
    stream.insert(stream.end(), {byte(near), byte(components > 1 ? 2 : 0), 0});
    const std::vector<uint8_t> coded = jlsLargestErrors(bits, near, width);
    stream.insert(stream.end(), coded.begin(), coded.end());
    stream.insert(stream.end(), {0xFF, 0xD9});
    return stream;
}

} // namespace

// NEAR goes up to half of MAXVAL (the frame's or a smaller preset's), and
// never past 255. A scan beyond is refused before any of it is decoded; one
// at the bound decodes, even with the largest errors its codes can carry
// (whose products with 2 * NEAR + 1 go past 32 bits for deep samples).
TEST(JlsHostileStreams, NearUpToHalfOfMaxval)
{
    struct Case
    {
        const char* name;
        int bits;
        int components;
        int presetMaxval; // 0: none
        int near;
        int bound;
    };
    const std::vector<Case> cases = {
        {"8-bit", 8, 1, 0, 127, 127},
        {"8-bit, NEAR 128", 8, 1, 0, 128, 127},
        {"8-bit, NEAR 255", 8, 1, 0, 255, 127},
        {"8-bit RGBX, NEAR 200", 8, 4, 0, 200, 127},
        {"4-bit", 4, 1, 0, 7, 7},
        {"4-bit, NEAR 8", 4, 1, 0, 8, 7},
        {"2-bit", 2, 1, 0, 1, 1},
        {"2-bit, NEAR 2", 2, 1, 0, 2, 1},
        {"12-bit", 12, 1, 0, 255, 255},
        {"14-bit", 14, 1, 0, 255, 255},
        {"8-bit, MAXVAL 100", 8, 1, 100, 50, 50},
        {"8-bit, MAXVAL 100, NEAR 51", 8, 1, 100, 51, 50},
        {"16-bit, MAXVAL 300, NEAR 151", 16, 1, 300, 151, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 24;
        const std::vector<uint8_t> stream =
            jlsNearStream(c.bits, c.components, c.presetMaxval, c.near, width);
        bool canaries = false;
        const JlsResult result = jlsHostileDecode(stream, canaries);
        EXPECT_TRUE(canaries);
        const std::string refusal =
            "error : near = " + std::to_string(c.near) + " out of range [0," + std::to_string(c.bound) + "]";
        if (c.near > c.bound) {
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.messages.find(refusal), std::string::npos) << result.messages;
            JlsMemorySource header{stream.data(), stream.size(), 0};
            EXPECT_FALSE(JlsReadHeader(JlsMemorySource::read, &header, nullptr));
        } else if (c.presetMaxval == 0) {
            ASSERT_TRUE(result.ok) << result.messages;
            EXPECT_EQ(result.bytes, std::vector<uint8_t>(result.bytes.size(), 0));
            EXPECT_EQ(result.bytes.size(), static_cast<size_t>(width) * (c.bits > 8 ? 2 : 1));
        } else {
            EXPECT_EQ(result.messages.find("near ="), std::string::npos) << result.messages;
        }
    }
}

// The encoder keeps to the same bound: a scan at it codes and decodes within
// NEAR, one beyond is refused.
TEST(JlsHostileStreams, EncoderNearUpToHalfOfMaxval)
{
    for (int bits : {2, 4, 8}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit");
        const JlsImage image = makeImage(21, 11, 3, bits, 14u);
        const int bound = ((1 << bits) - 1) / 2;
        const JlsResult atBound = encodeOwn(image, {1, bound, 0, 0});
        ASSERT_TRUE(atBound.ok) << atBound.messages;
        JlsImage decoded;
        ASSERT_TRUE(decodeOwn(atBound.bytes, decoded).ok);
        const int difference = maxDifference(image, decoded);
        EXPECT_GE(difference, 0); // the same shape
        EXPECT_LE(difference, bound);
        const JlsResult beyond = encodeOwn(image, {1, bound + 1, 0, 0});
        EXPECT_FALSE(beyond.ok);
        EXPECT_NE(beyond.messages.find("near = " + std::to_string(bound + 1)), std::string::npos)
            << beyond.messages;
    }
}

// Every frame component is named by one scan, once: a scan that names one
// twice, or scans that name one again or leave one out, would leave that
// component's bytes of the destination as they were. Such streams are
// refused before a line is decoded; scans in another order than the frame's
// components still decode.
TEST(JlsHostileStreams, ScansNameEveryFrameComponentOnce)
{
    const JlsImage rgbx = makeImage(29, 13, 4, 8, 15u);
    const JlsImage rgb = makeImage(29, 13, 3, 8, 16u);
    // Offset of the n-th scan's header (0-based).
    auto scanAt = [](const std::vector<uint8_t>& stream, int n) {
        size_t at = findMarker(stream, 0xDA);
        for (int i = 0; i < n && at != std::string::npos; ++i)
            at = findMarker(stream, 0xDA, at + 2);
        return at;
    };
    struct Case
    {
        const char* name;
        const JlsImage& image;
        int interleave;
        std::function<void(std::vector<uint8_t>&)> patch;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"RGBX pixel-interleaved, components 1, 2, 3, 1", rgbx, 2,
         [&](std::vector<uint8_t>& s) { s[scanAt(s, 0) + 11] = 1; },
         "error : scan component 1 is named twice!"},
        {"RGBX line-interleaved, components 1, 2, 3, 2", rgbx, 1,
         [&](std::vector<uint8_t>& s) { s[scanAt(s, 0) + 11] = 2; },
         "error : scan component 2 is named twice!"},
        {"RGB planes, the second scan names component 1", rgb, 0,
         [&](std::vector<uint8_t>& s) { s[scanAt(s, 1) + 5] = 1; },
         "error : scan component 1 is named twice!"},
        {"RGB planes, the third scan names component 2", rgb, 0,
         [&](std::vector<uint8_t>& s) { s[scanAt(s, 2) + 5] = 2; },
         "error : scan component 2 is named twice!"},
        {"RGB line-interleaved, a scan of components 1 and 2", rgb, 1,
         [&](std::vector<uint8_t>& s) {
             const size_t sos = scanAt(s, 0);
             s[sos + 3] = 10;
             s[sos + 4] = 2;
             s.erase(s.begin() + static_cast<std::ptrdiff_t>(sos) + 9,
                     s.begin() + static_cast<std::ptrdiff_t>(sos) + 11);
         },
         "error : scans of 2 components cannot name all 3 of the frame!"},
        {"RGB line-interleaved, frame components 1, 2, 2", rgb, 1,
         [&](std::vector<uint8_t>& s) {
             s[findMarker(s, 0xF7) + 16] = 2;
             s[scanAt(s, 0) + 9] = 2;
         },
         "error : component id 2 twice in the frame!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JlsResult valid = encodeOwn(c.image, {c.interleave, 0, 0, 0});
        ASSERT_TRUE(valid.ok) << valid.messages;
        std::vector<uint8_t> stream = valid.bytes;
        c.patch(stream);
        bool canaries = false;
        const JlsResult result = jlsHostileDecode(stream, canaries);
        EXPECT_TRUE(canaries);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.messages.find(c.message), std::string::npos) << result.messages;
    }

    // Valid streams of several scans, in the frame's order and not.
    for (const JlsImage* image : {&rgb, &rgbx}) {
        SCOPED_TRACE(std::to_string(image->components) + " planes");
        const JlsResult valid = encodeOwn(*image, {0, 0, 0, 0});
        ASSERT_TRUE(valid.ok) << valid.messages;
        JlsImage decoded;
        ASSERT_TRUE(decodeOwn(valid.bytes, decoded).ok);
        EXPECT_EQ(maxDifference(*image, decoded), 0);
        // The last two scans swapped.
        const size_t last = scanAt(valid.bytes, image->components - 1);
        const size_t before = scanAt(valid.bytes, image->components - 2);
        const size_t eoi = findMarker(valid.bytes, 0xD9, last);
        ASSERT_NE(eoi, std::string::npos);
        std::vector<uint8_t> swapped(valid.bytes.begin(),
                                     valid.bytes.begin() + static_cast<std::ptrdiff_t>(before));
        swapped.insert(swapped.end(), valid.bytes.begin() + static_cast<std::ptrdiff_t>(last),
                       valid.bytes.begin() + static_cast<std::ptrdiff_t>(eoi));
        swapped.insert(swapped.end(), valid.bytes.begin() + static_cast<std::ptrdiff_t>(before),
                       valid.bytes.begin() + static_cast<std::ptrdiff_t>(last));
        swapped.insert(swapped.end(), valid.bytes.begin() + static_cast<std::ptrdiff_t>(eoi),
                       valid.bytes.end());
        const JlsResult reordered = decodeOwn(swapped, decoded);
        ASSERT_TRUE(reordered.ok) << reordered.messages;
        EXPECT_EQ(maxDifference(*image, decoded), 0);
    }
}

// Every truncation of a valid stream: a stream cut inside its header or coded
// data fails (the input runs out); one cut only after the coded data decodes
// as the whole stream does. Nothing is written outside the destination.
TEST(JlsHostileStreams, EveryTruncation)
{
    for (const JlsHostileStream& s : jlsHostileStreams()) {
        SCOPED_TRACE(s.name);
        const JlsResult stream = encodeOwn(s.image, s.options);
        ASSERT_TRUE(stream.ok) << stream.messages;
        const std::vector<uint8_t> expected = jlsHostileExpectedBytes(s.image);
        const size_t eoi = findMarker(stream.bytes, 0xD9);
        ASSERT_EQ(eoi, stream.bytes.size() - 2);
        // The last byte of coded data may be the stuffed byte after 0xFF,
        // which carries padding only.
        const size_t needed = stream.bytes[eoi - 2] == 0xFF ? eoi - 1 : eoi;
        for (size_t cut = 0; cut < stream.bytes.size(); ++cut) {
            const std::vector<uint8_t> part(stream.bytes.begin(),
                                            stream.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            bool canaries = false;
            const JlsResult result = jlsHostileDecode(part, canaries);
            ASSERT_TRUE(canaries) << "cut " << cut;
            if (cut < needed) {
                ASSERT_FALSE(result.ok) << "cut " << cut;
            } else {
                ASSERT_TRUE(result.ok) << "cut " << cut << "\n" << result.messages;
                ASSERT_EQ(result.bytes.size(), expected.size());
                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_LE(std::abs(result.bytes[i] - expected[i]), s.options.near) << "cut " << cut;
            }
        }
    }
}

// Forged header fields: each is refused with its message, and nothing is
// written outside the destination.
TEST(JlsHostileStreams, ForgedHeaderFields)
{
    const JlsImage image = makeImage(45, 21, 3, 8, 9u);
    const JlsResult valid = encodeOwn(image, {1, 0, 0, 0});
    ASSERT_TRUE(valid.ok);
    const size_t sof = findMarker(valid.bytes, 0xF7);
    const size_t sos = findMarker(valid.bytes, 0xDA);
    using Patch = std::function<void(std::vector<uint8_t>&)>;
    auto setByte = [](size_t at, uint8_t value) {
        return Patch([=](std::vector<uint8_t>& s) { s[at] = value; });
    };
    auto insertBeforeScan = [sos](std::vector<uint8_t> segment) {
        return Patch([=](std::vector<uint8_t>& s) {
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(sos), segment.begin(), segment.end());
        });
    };
    struct Case
    {
        const char* name;
        Patch patch;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no SOI", setByte(1, 0x00), "Info_Read : couldn't find jmark SOI!"},
        {"no SOF_LS", setByte(sof + 1, 0xC3), "Info_Read : couldn't find jmark SOF_LS!"},
        {"P 0", setByte(sof + 4, 0), "error : bpp = 0 out of range [2,16]"},
        {"height 0", [=](std::vector<uint8_t>& s) { s[sof + 5] = s[sof + 6] = 0; }, "height = 0"},
        {"width 0", [=](std::vector<uint8_t>& s) { s[sof + 7] = s[sof + 8] = 0; }, "width = 0"},
        {"Nf 0", setByte(sof + 9, 0), "components = 0"},
        {"Nf 9", setByte(sof + 9, 9), "components = 9"},
        {"Nf 2", setByte(sof + 9, 2), "ReadFrame : inconsistent marker length: expected 17, got 14"},
        {"Tq 1", setByte(sof + 12, 1), "tq = 1"},
        {"sampX 0", setByte(sof + 11, 0x01), "sampX = 0"},
        {"sampY 0", setByte(sof + 11, 0x10), "sampY = 0"},
        {"inexact sampling",
         [=](std::vector<uint8_t>& s) {
             s[sof + 11] = 0x31;
             s[sof + 14] = 0x21;
         },
         "error : sampling is not an exact subsampling; unsupported!"},
        {"sampling larger than image",
         [=](std::vector<uint8_t>& s) {
             s[sof + 7] = 0;
             s[sof + 8] = 3;
             s[sof + 11] = 0xF1;
         },
         "error : sampling larger than image!"},
        {"Ns 0", setByte(sos + 4, 0), "components = 0"},
        {"Ns 5", setByte(sos + 4, 5), "components = 5"},
        {"SOS length", setByte(sos + 3, 13), "ReadScan : inconsistent marker length: expected 13, got 12"},
        {"ILV 3", setByte(sos + 12, 3), "interleave = 3"},
        {"shift 16", setByte(sos + 13, 16), "shift = 16"},
        {"unknown selector", setByte(sos + 5, 9), "scan component 9 is not in the frame"},
        {"height doubled", setByte(sof + 6, 42), "error : input exhausted"},
        {"width doubled", setByte(sof + 8, 90), "decode failed"},
        {"unknown transform", insertBeforeScan({0xFF, 0xE8, 0x00, 0x07, 'm', 'r', 'f', 'x', 7}),
         "unknown color xform : 7"},
        {"truncated matrix", insertBeforeScan({0xFF, 0xE8, 0x00, 0x08, 'm', 'r', 'f', 'x', 5, 0x00}),
         "error : matrix transform coefficients truncated!"},
        {"huge matrix shift",
         insertBeforeScan({0xFF, 0xE8, 0x00, 0x0A, 'm', 'r', 'f', 'x', 5, 0x7F, 0xFF, 0xFF}),
         "error : matrix transform coefficient out of range!"},
        {"DRI of 5 bytes", insertBeforeScan({0xFF, 0xDD, 0x00, 0x07, 0, 0, 0, 0, 1}),
         "restart interval of 5 bytes not supported"},
        {"short presets", insertBeforeScan({0xFF, 0xF8, 0x00, 0x05, 0x01, 0x00, 0xFF}),
         "ReadExt : inconsistent marker length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = valid.bytes;
        c.patch(stream);
        bool canaries = false;
        const JlsResult result = jlsHostileDecode(stream, canaries);
        EXPECT_TRUE(canaries);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.messages.find(c.message), std::string::npos) << result.messages;
    }
}

// Forged coding parameters (thresholds out of order, RESET 1, a large NEAR)
// decode to something or fail, within the destination either way.
TEST(JlsHostileStreams, ForgedCodingParametersStayInBounds)
{
    const JlsImage image = makeImage(33, 12, 3, 8, 10u);
    for (int interleave : {0, 1, 2}) {
        const JlsResult valid = encodeOwn(image, {interleave, 0, 0, 0});
        ASSERT_TRUE(valid.ok);
        const size_t sos = findMarker(valid.bytes, 0xDA);
        const std::vector<std::vector<uint8_t>> segments = {
            {0xFF, 0xF8, 0x00, 0x0D, 0x01, 0x00, 0xFF, 0x00, 0x50, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01},
            {0xFF, 0xF8, 0x00, 0x0D, 0x01, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
            {0xFF, 0xF8, 0x00, 0x0D, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00},
        };
        for (size_t i = 0; i <= segments.size(); ++i) {
            SCOPED_TRACE("ILV " + std::to_string(interleave) + " case " + std::to_string(i));
            std::vector<uint8_t> stream = valid.bytes;
            if (i < segments.size()) {
                stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(sos), segments[i].begin(),
                              segments[i].end());
            } else {
                for (size_t at = sos; at != std::string::npos; at = findMarker(stream, 0xDA, at + 2))
                    stream[at + 4 + 2 * stream[at + 4] + 1] = 200; // NEAR 200 on lossless data
            }
            bool canaries = false;
            jlsHostileDecode(stream, canaries);
            EXPECT_TRUE(canaries);
        }
    }
}

// The header-only parse returns the frame and first scan without touching
// the coded data, and fails on a cut header.
TEST(JlsHostileStreams, HeaderOnlyParse)
{
    const JlsImage image = makeImage(45, 21, 4, 8, 12u);
    const JlsResult valid = encodeOwn(image, {2, 2, 0, 0});
    ASSERT_TRUE(valid.ok);
    const size_t sos = findMarker(valid.bytes, 0xDA);
    const size_t headerEnd = sos + 2 + 2 * 4 + 6;
    JlsMemorySource header{valid.bytes.data(), headerEnd, 0};
    JlsInfo info;
    ASSERT_TRUE(JlsReadHeader(JlsMemorySource::read, &header, &info));
    EXPECT_EQ(info.width, 45);
    EXPECT_EQ(info.height, 21);
    EXPECT_EQ(info.components, 4);
    EXPECT_EQ(info.alphabet, 256);
    EXPECT_EQ(info.scan[0].interleave, 2);
    EXPECT_EQ(info.scan[0].near, 2);
    EXPECT_EQ(info.scan[0].components, 4);
    EXPECT_EQ(info.scanCount, 1);
    EXPECT_EQ(JlsOutputLineBytes(info), 45u * 4u);
    JlsMemorySource again{valid.bytes.data(), headerEnd, 0};
    EXPECT_TRUE(JlsReadInfo(JlsMemorySource::read, &again));
    for (size_t cut : {size_t{0}, size_t{5}, sos, headerEnd - 1}) {
        JlsMemorySource part{valid.bytes.data(), cut, 0};
        EXPECT_FALSE(JlsReadHeader(JlsMemorySource::read, &part, &info)) << cut;
    }
}

// Contexts on several threads at once share no state (the process-wide
// tables are constant); run under ThreadSanitizer as well.
TEST(JlsHostileStreams, ARunOfZerosFillingTheWholeBitCache)
{
    // Found by fuzzing: a code whose one bit is the last of a full 64-bit
    // cache emptied the cache with a shift by its whole width. Under the
    // undefined-behaviour sanitizer this test stops there; otherwise the
    // decode ends either way without touching memory beyond its rows.
    const std::vector<uint8_t> stream = {
        0xff, 0xd8, 0xff, 0xf7, 0x00, 0x0b, 0x08, 0x00, 0x0b, 0x00, 0x18, 0x01, 0x01, 0x11, 0x00, 0xff,
        0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0f, 0x2b, 0xff, 0x7f, 0xf3,
        0xff, 0x7f, 0x00, 0x13, 0x80, 0x00, 0x00, 0x8c, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x03, 0x05, 0x05, 0x06, 0x60, 0x1c, 0x02, 0x00,
        0xc0, 0x60, 0x2b, 0x60, 0xa6, 0x96, 0x59, 0x65, 0x92, 0x48, 0x18, 0x0c, 0x06, 0x61, 0x67, 0xa5,
        0x00, 0x00, 0x00, 0x60, 0x80, 0x00, 0x00, 0x5e, 0x52, 0x43, 0xdb, 0x6d, 0xb6, 0xdf, 0x05, 0xed,
        0x95, 0x46, 0xaf, 0xff, 0x7f, 0x85, 0xed, 0x1f, 0xfe, 0x90, 0xff, 0x1f};
    bool canariesIntact = false;
    jlsHostileDecode(stream, canariesIntact);
    EXPECT_TRUE(canariesIntact);
}

TEST(JlsHostileStreams, ContextsDecodeOnSeveralThreadsAtOnce)
{
    const JlsImage image = makeImage(64, 32, 3, 8, 13u);
    const JlsResult stream = encodeOwn(image, {2, 0, 0, 0});
    ASSERT_TRUE(stream.ok);
    int differences[4] = {-1, -1, -1, -1};
    std::vector<std::thread> threads;
    for (int& difference : differences)
        threads.emplace_back([&stream, &image, &difference] {
            bool decodedAll = true;
            for (int round = 0; round < 5 && decodedAll; ++round) {
                JlsImage decoded;
                decodedAll = decodeOwn(stream.bytes, decoded).ok;
                difference = decodedAll ? maxDifference(image, decoded) : -1;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int difference : differences)
        EXPECT_EQ(difference, 0);
}

} // namespace JlsTestKit
