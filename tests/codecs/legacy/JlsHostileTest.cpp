#include "JlsTestKit.h"

#include "codecs/legacy/JlsMemorySource.h"
#include "codecs/legacy/JpegLs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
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

} // namespace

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
