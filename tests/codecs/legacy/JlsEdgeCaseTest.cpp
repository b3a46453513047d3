#include "JlsTestKit.h"

#include "codecs/legacy/JlsContext.h"
#include "codecs/legacy/JlsMemorySource.h"
#include "codecs/legacy/JpegLs.h"

#include <gtest/gtest.h>

namespace JlsTestKit {

using namespace JpegLs;

namespace {

const JlsImage& jlsEdgeGrey()
{
    static const JlsImage image = makeImage(23, 12, 1, 8, 3u);
    return image;
}

std::vector<uint8_t> jlsEdgeStream(const JlsImage& image, const JlsOptions& options = {})
{
    const JlsResult result = encodeOwn(image, options);
    EXPECT_TRUE(result.ok) << result.messages;
    return result.bytes;
}

// Inserts bytes before the first SOS.
std::vector<uint8_t> jlsEdgeInsertBeforeScan(std::vector<uint8_t> stream, const std::vector<uint8_t>& segment)
{
    const size_t sos = findMarker(stream, 0xDA);
    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(sos), segment.begin(), segment.end());
    return stream;
}

} // namespace

// P 1 and 17 are refused with the range message; P 2 and 16 decode.
TEST(JlsEdgeCases, SampleBitsAtTheLimits)
{
    for (int bits : {2, 16}) {
        SCOPED_TRACE(bits);
        const JlsImage source = makeImage(17, 9, 1, bits, 11u);
        JlsImage decoded;
        const JlsResult result = decodeOwn(jlsEdgeStream(source), decoded);
        ASSERT_TRUE(result.ok) << result.messages;
        EXPECT_EQ(maxDifference(source, decoded), 0);
    }
    for (int bits : {1, 17}) {
        std::vector<uint8_t> stream = jlsEdgeStream(jlsEdgeGrey());
        stream[findMarker(stream, 0xF7) + 4] = static_cast<uint8_t>(bits);
        JlsImage decoded;
        const JlsResult result = decodeOwn(stream, decoded);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.messages.find("error : bpp = " + std::to_string(bits) + " out of range [2,16]"),
                  std::string::npos)
            << result.messages;
        EXPECT_NE(result.messages.find("StartDecode : Info_Read failed!"), std::string::npos);
    }
}

// Header segments: the frame length, LSE options, the restart interval and
// mapping tables that the decoder refuses, each with its message.
TEST(JlsEdgeCases, RefusedHeaderSegments)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> segment; // inserted before SOS; empty: frame length 3 Nf + 9
        const char* message;
    };
    const Case cases[] = {
        {"frame length 3 Nf + 9", {}, "ReadFrame : inconsistent marker length: expected 12, got 11"},
        {"LSE 3", {0xFF, 0xF8, 0x00, 0x05, 0x03, 0x00, 0x00}, "ReadExt : got unsupported LSE option"},
        {"LSE 4", {0xFF, 0xF8, 0x00, 0x05, 0x04, 0x00, 0x00}, "ReadExt : got unsupported LSE option"},
        {"LSE 9", {0xFF, 0xF8, 0x00, 0x05, 0x09, 0x00, 0x00}, "ReadExt : got unknown LSE option"},
        {"DRI 0", {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00}, "restart interval 0 not supported"},
        {"entry width 0", {0xFF, 0xF8, 0x00, 0x07, 0x02, 0x01, 0x00, 0x10, 0x20}, "tableEntryWidth = 0"},
        {"entry width 4", {0xFF, 0xF8, 0x00, 0x09, 0x02, 0x01, 0x04, 1, 2, 3, 4}, "tableEntryWidth = 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = jlsEdgeStream(jlsEdgeGrey());
        if (c.segment.empty())
            stream[findMarker(stream, 0xF7) + 3] = 12;
        else
            stream = jlsEdgeInsertBeforeScan(stream, c.segment);
        JlsImage decoded;
        const JlsResult result = decodeOwn(stream, decoded);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.messages.find(c.message), std::string::npos) << result.messages;
        EXPECT_NE(result.messages.find("StartDecode : Info_Read failed!"), std::string::npos);
    }
    // A table of more than 256 entries.
    std::vector<uint8_t> big = {0xFF, 0xF8, 0x01, 0x0A, 0x02, 0x01, 0x01};
    big.resize(big.size() + 261, 0);
    JlsImage decoded;
    const JlsResult result = decodeOwn(jlsEdgeInsertBeforeScan(jlsEdgeStream(jlsEdgeGrey()), big), decoded);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.messages.find("error : map table size = 261 (size > 256 , not allowed here)"),
              std::string::npos)
        << result.messages;
}

// Without EOI an image still decodes, with the non-fatal message.
TEST(JlsEdgeCases, MissingEndOfImageIsNotFatal)
{
    std::vector<uint8_t> stream = jlsEdgeStream(jlsEdgeGrey());
    ASSERT_EQ(findMarker(stream, 0xD9), stream.size() - 2);
    stream.resize(stream.size() - 2);
    JlsImage decoded;
    const JlsResult result = decodeOwn(stream, decoded);
    ASSERT_TRUE(result.ok) << result.messages;
    EXPECT_EQ(maxDifference(jlsEdgeGrey(), decoded), 0);
    EXPECT_NE(result.messages.find("non-fatal : didn't find EOI at end of image!"), std::string::npos);
}

// With an interval of 4, RST0, RST1 and RST2 follow lines 0, 4 and 8 of a
// 12-line image; a marker out of turn fails the line.
TEST(JlsEdgeCases, RestartMarkersFollowLinesZeroFourAndEight)
{
    for (int interleave : {1, 2}) {
        SCOPED_TRACE(interleave);
        const JlsImage source = makeImage(19, 12, 3, 8, 21u);
        std::vector<uint8_t> stream = jlsEdgeStream(source, {interleave, 0, 0, 4});
        std::vector<int> markers;
        for (size_t at = findMarker(stream, 0xDA); at + 1 < stream.size(); ++at)
            if (stream[at] == 0xFF && stream[at + 1] >= 0xD0 && stream[at + 1] <= 0xD7)
                markers.push_back(stream[at + 1] - 0xD0);
        EXPECT_EQ(markers, (std::vector<int>{0, 1, 2}));
        JlsImage decoded;
        JlsResult result = decodeOwn(stream, decoded);
        ASSERT_TRUE(result.ok) << result.messages;
        EXPECT_EQ(maxDifference(source, decoded), 0);

        std::vector<uint8_t> swapped = stream;
        swapped[findMarker(swapped, 0xD1, findMarker(swapped, 0xDA)) + 1] = 0xD2;
        result = decodeOwn(swapped, decoded);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.messages.find("error : got restart marker # 2, expected 1"), std::string::npos)
            << result.messages;
    }
}

// Three components in three plane-interleaved scans come out as pixel-
// interleaved lines; one component with ILV 0 decodes line by line.
TEST(JlsEdgeCases, PlaneScansAndSingleComponentScans)
{
    const JlsImage source = makeImage(31, 14, 3, 8, 8u);
    const std::vector<uint8_t> stream = jlsEdgeStream(source, {0, 0, 0, 0});
    int scans = 0;
    for (size_t at = findMarker(stream, 0xDA); at != std::string::npos; at = findMarker(stream, 0xDA, at + 2))
        ++scans;
    EXPECT_EQ(scans, 3);
    JlsImage decoded;
    const JlsResult result = decodeOwn(stream, decoded);
    ASSERT_TRUE(result.ok) << result.messages;
    EXPECT_EQ(maxDifference(source, decoded), 0);

    const std::vector<uint8_t> grey = jlsEdgeStream(jlsEdgeGrey(), {0, 0, 0, 0});
    EXPECT_EQ(grey[findMarker(grey, 0xDA) + 8], 0); // the scan says ILV 0
    JlsContext* context = JlsCreate();
    JlsMemorySource memory{grey.data(), grey.size(), 0};
    ASSERT_TRUE(StartDecode(context, JlsMemorySource::read, &memory));
    EXPECT_FALSE(context->planeBuffered);
    JlsInfo info;
    ASSERT_TRUE(GetInfo(context, &info));
    EXPECT_EQ(info.scan[0].interleave, 1);
    std::vector<uint8_t> out(static_cast<size_t>(info.width) * info.height);
    EXPECT_TRUE(Decode(context, out.data(), info.width));
    JlsDestroy(context);
}

// A palette of entry width 3 turns each sample into three bytes, most
// significant first; entry width 1 into one byte.
TEST(JlsEdgeCases, PaletteEntries)
{
    JlsImage indices = makeImage(16, 6, 1, 8, 4u);
    for (uint16_t& sample : indices.samples)
        sample = static_cast<uint16_t>(sample % 5);
    for (int width : {1, 3}) {
        SCOPED_TRACE(width);
        JlsInfo info;
        info.width = indices.width;
        info.height = indices.height;
        info.scan[0].paletteValid = 1;
        info.scan[0].paletteSize = 5;
        info.scan[0].paletteEntryWidth = width;
        for (int i = 0; i < 5; ++i)
            info.scan[0].palette[i] = width == 3 ? 0x102030 * (i + 1) : 40 + i;
        const JlsResult stream = encodeOwnInfo(indices, info);
        ASSERT_TRUE(stream.ok) << stream.messages;
        JlsImage decoded;
        const JlsResult result = decodeOwn(stream.bytes, decoded);
        ASSERT_TRUE(result.ok) << result.messages;
        ASSERT_EQ(result.bytes.size(), indices.samples.size() * width);
        for (size_t i = 0; i < indices.samples.size(); ++i) {
            const uint32_t entry = info.scan[0].palette[indices.samples[i]];
            if (width == 1) {
                ASSERT_EQ(result.bytes[i], entry);
            } else {
                ASSERT_EQ(result.bytes[3 * i], (entry >> 16) & 0xFF);
                ASSERT_EQ(result.bytes[3 * i + 1], (entry >> 8) & 0xFF);
                ASSERT_EQ(result.bytes[3 * i + 2], entry & 0xFF);
            }
        }
    }
}

// A failure in the middle of an image leaves the session open: the next
// StartDecode on the same context is refused.
TEST(JlsEdgeCases, FailedSessionStaysOpen)
{
    const std::vector<uint8_t> whole = jlsEdgeStream(jlsEdgeGrey());
    const std::vector<uint8_t> cut(whole.begin(),
                                   whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    std::string messages;
    JlsContext* context = JlsCreate();
    JlsSetMessageCallback(
        context, [](void* user, const char* text) { *static_cast<std::string*>(user) += text; }, &messages);
    JlsMemorySource memory{cut.data(), cut.size(), 0};
    ASSERT_TRUE(StartDecode(context, JlsMemorySource::read, &memory));
    std::vector<uint8_t> out(23 * 12);
    EXPECT_FALSE(Decode(context, out.data(), 23));
    EXPECT_NE(messages.find("error : input exhausted"), std::string::npos) << messages;
    JlsMemorySource again{whole.data(), whole.size(), 0};
    EXPECT_FALSE(StartDecode(context, JlsMemorySource::read, &again));
    EXPECT_NE(messages.find("error : still (de)coding a previous session!"), std::string::npos);
    JlsDestroy(context);
}

// 16-bit near-lossless scans decode line-interleaved and are refused
// sample-interleaved; an alphabet that is not a power of two in the preset
// parameters still codes with the frame's alphabet.
TEST(JlsEdgeCases, SixteenBitNearLosslessAndPresetAlphabet)
{
    const JlsImage deep = makeImage(21, 9, 3, 16, 12u);
    for (int interleave : {1, 2}) {
        SCOPED_TRACE(interleave);
        const JlsResult stream = encodeCharls(deep, {interleave, 2, 0, 0});
        ASSERT_TRUE(stream.ok) << stream.messages;
        JlsImage decoded;
        const JlsResult result = decodeOwn(stream.bytes, decoded);
        if (interleave == 1) {
            ASSERT_TRUE(result.ok) << result.messages;
            EXPECT_LE(maxDifference(deep, decoded), 2);
        } else {
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.messages.find("error : no lossy 16bit pixel-interleave in this implementation!"),
                      std::string::npos);
        }
    }
    const JlsImage& grey = jlsEdgeGrey();
    JlsInfo info;
    info.width = grey.width;
    info.height = grey.height;
    info.scan[0].alphabet = 200;
    const JlsResult stream = encodeOwnInfo(grey, info);
    ASSERT_TRUE(stream.ok);
    ASSERT_NE(findMarker(stream.bytes, 0xF8), std::string::npos);
    JlsImage decoded;
    const JlsResult result = decodeOwn(stream.bytes, decoded);
    ASSERT_TRUE(result.ok) << result.messages;
    EXPECT_EQ(maxDifference(grey, decoded), 0);
}

// Plane-interleaved scans with restart markers, and subsampled components:
// the decoder repeats a subsampled sample over the pixels it stands for.
TEST(JlsEdgeCases, PlaneScansWithRestartsAndSubsampling)
{
    const JlsImage source = makeImage(24, 13, 3, 8, 31u);
    const JlsResult restarted = encodeOwn(source, {0, 0, 0, 2});
    ASSERT_TRUE(restarted.ok) << restarted.messages;
    JlsImage decoded;
    JlsResult result = decodeOwn(restarted.bytes, decoded);
    ASSERT_TRUE(result.ok) << result.messages;
    EXPECT_EQ(maxDifference(source, decoded), 0);

    // Components 1 and 2 at half resolution in both directions: the source
    // holds them constant over 2 x 2 blocks, so they come back exactly.
    JlsImage halved = makeImage(20, 10, 3, 8, 32u);
    for (int y = 0; y < halved.height; ++y)
        for (int x = 0; x < halved.width; ++x)
            for (int c = 1; c < 3; ++c)
                halved.at(x, y, c) = halved.at(x & ~1, y & ~1, c);
    JlsInfo info;
    info.width = halved.width;
    info.height = halved.height;
    info.components = 3;
    info.sampX[0] = info.sampY[0] = 2;
    const JlsResult stream = encodeOwnInfo(halved, info);
    ASSERT_TRUE(stream.ok) << stream.messages;
    result = decodeOwn(stream.bytes, decoded);
    ASSERT_TRUE(result.ok) << result.messages;
    EXPECT_EQ(maxDifference(halved, decoded), 0);
}

// The decoder reads its input a buffer at a time and its bit reader takes
// buffered bytes ahead of need: streams several buffers long, with plane
// scans (one scan per component) and restart markers, decode exactly whether
// the codec or CharLS wrote them; a cut in a later buffer still fails, and
// so does a stray byte before a restart marker.
TEST(JlsEdgeCases, StreamsSpanningSeveralInputBuffers)
{
    struct Case
    {
        const char* name;
        JlsOptions options;
        bool charls;
    };
    const Case cases[] = {
        {"plane scans", {0, 0, 0, 0}, false},
        {"plane scans, restarts", {0, 0, 0, 7}, false},
        {"line interleaved, restarts", {1, 0, 0, 5}, false},
        {"sample interleaved NEAR 2, restarts", {2, 2, 0, 3}, false},
        {"CharLS plane scans", {0, 0, 0, 0}, true},
        {"CharLS line interleaved", {1, 0, 0, 0}, true},
        {"CharLS sample interleaved NEAR 2", {2, 2, 0, 0}, true},
    };
    const JlsImage source = makeImage(400, 200, 3, 8, 57u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JlsResult stream = c.charls ? encodeCharls(source, c.options) : encodeOwn(source, c.options);
        ASSERT_TRUE(stream.ok) << stream.messages;
        ASSERT_GT(stream.bytes.size(), 3u * JlsContext::kByteBufferSize);
        JlsImage decoded;
        const JlsResult result = decodeOwn(stream.bytes, decoded);
        ASSERT_TRUE(result.ok) << result.messages;
        EXPECT_LE(maxDifference(source, decoded), c.options.near);
        if (c.charls) {
            JlsImage reference;
            ASSERT_TRUE(decodeCharls(stream.bytes, reference).ok);
            EXPECT_EQ(maxDifference(reference, decoded), 0);
        }
        const std::vector<uint8_t> cut(stream.bytes.begin(),
                                       stream.bytes.begin() +
                                           static_cast<std::ptrdiff_t>(stream.bytes.size() * 3 / 4));
        JlsImage partial;
        EXPECT_FALSE(decodeOwn(cut, partial).ok);
        // A stray byte between coded data and a restart marker stands where
        // the marker must be, however far ahead the bits were read.
        if (c.options.restartInterval > 0) {
            std::vector<uint8_t> stray = stream.bytes;
            const size_t marker = findMarker(stray, 0xD0 + 2);
            ASSERT_NE(marker, std::string::npos);
            stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(marker), 0x00);
            const JlsResult refused = decodeOwn(stray, partial);
            EXPECT_FALSE(refused.ok);
            EXPECT_NE(refused.messages.find("error : expected restart marker, got 0x00"), std::string::npos)
                << refused.messages;
        }
    }
}

// DecodeFromCB hands over the same lines as Decode; a callback that refuses
// a line ends the decode with the line's message.
TEST(JlsEdgeCases, DecodeToCallback)
{
    const JlsImage source = makeImage(18, 7, 3, 8, 33u);
    const JlsResult stream = encodeOwn(source, {2, 0, 0, 0});
    ASSERT_TRUE(stream.ok);
    struct Sink
    {
        std::vector<uint8_t> bytes;
        int lines = 0;
        int refuseAt = -1;
    };
    for (int refuseAt : {-1, 3}) {
        SCOPED_TRACE(refuseAt);
        std::string messages;
        Sink sink;
        sink.refuseAt = refuseAt;
        JlsContext* context = JlsCreate();
        JlsSetMessageCallback(
            context, [](void* user, const char* text) { *static_cast<std::string*>(user) += text; },
            &messages);
        JlsMemorySource memory{stream.bytes.data(), stream.bytes.size(), 0};
        ASSERT_TRUE(StartDecode(context, JlsMemorySource::read, &memory));
        const int ok = DecodeFromCB(
            context,
            [](void* user, const unsigned char* line, int bytes) {
                auto* s = static_cast<Sink*>(user);
                if (s->lines++ == s->refuseAt)
                    return 0;
                s->bytes.insert(s->bytes.end(), line, line + bytes);
                return 1;
            },
            &sink);
        JlsDestroy(context);
        if (refuseAt < 0) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(sink.bytes, std::vector<uint8_t>(source.samples.begin(), source.samples.end()));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(sink.lines, 4);
            EXPECT_NE(messages.find("DecodeFromCB : write line 3 failed"), std::string::npos) << messages;
        }
    }
}

} // namespace JlsTestKit
