// The legacy path's codec object and its RAW, NC and JPEG-LS decoders: codec
// selection, and payloads (valid, truncated and forged) decoded into a frame
// whose pixels outside the update's rectangle are canaries.
#include "codecs/DecoderImpl.h"
#include "LegacyFrame.h"
#include "app/LogCapture.h"
#include "codecs/FenraDecoder.h"
#include "codecs/JpegLsDecoder.h"
#include "codecs/legacy/JpegLs.h"
#include "codecs/legacy/NcSubStreams.h"
#include "codecs/legacy/encoders/FenraEncoder.h"
#include "codecs/legacy/encoders/JpegLsPayloadEncoder.h"
#include "codecs/legacy/encoders/NcEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using KvrCodec::DecoderImpl;
using KvrCodec::DecoderImplPtr;
using QxAppTest::LogCapture;
using QxCodecsTest::LegacyFrame;

// Lays a picture out as a raw payload: four bytes per pixel in the machine's own byte order, rows
// back to back without padding. Five pixels give 20 bytes.
std::vector<uint8_t> pixelBytes(const std::vector<uint32_t>& picture)
{
    std::vector<uint8_t> bytes(picture.size() * 4);
    std::memcpy(bytes.data(), picture.data(), bytes.size());
    return bytes;
}

// Output callback for the encoder. The user pointer must be the address of the byte vector handed
// to StartEncode; each chunk is appended to it, and returning count reports the whole chunk as
// taken.
int jlsWrite(void* user, const unsigned char* bytes, int count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

// A JPEG-LS stream of an image of any shape (samples of one byte, or two
// above 8 bits), for the header checks.
std::vector<uint8_t> jlsStream(int width, int height, int components, int bits)
{
    JpegLs::JlsInfo info;
    info.width = width;
    info.height = height;
    info.components = components;
    // The alphabet is the number of sample values: 1 << 8 = 256, or 1 << 12 = 4096 for the 12-bit
    // case. The scan must carry the same number as the image.
    info.alphabet = 1 << bits;
    info.scan[0].alphabet = info.alphabet;
    const size_t bytesPerSample = bits > 8 ? 2 : 1;
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * components * bytesPerSample, 0x21);
    std::vector<uint8_t> stream;
    JpegLs::JlsContext* context = JpegLs::JlsCreate();
    // Encode runs only when StartEncode succeeded. Its last argument is the row length in bytes: 4
    // pixels x 4 components x 2 bytes = 32 for the 12-bit image. The outcome is kept in ok so that
    // the context is destroyed before a failure is reported.
    const bool ok = JpegLs::StartEncode(context, jlsWrite, &stream, &info) &&
                    JpegLs::Encode(context, samples.data(),
                                   static_cast<std::ptrdiff_t>(width) * components * bytesPerSample);
    JpegLs::JlsDestroy(context);
    EXPECT_TRUE(ok);
    return stream;
}

// Sends one update through the codec. The payload is a copy local to this call, so the caller can
// decode the same vector again afterwards. The rectangle is passed on unchecked, which lets the
// tests hand in negative and oversized ones.
void decodeInto(DecoderImpl& codec, LegacyFrame& frame, std::vector<uint8_t> payload, int x, int y, int width,
                int height)
{
    codec.decode(LegacyFrame::source(payload, x, y, width, height, frame.target()->width), frame.target());
}

// Decodes each payload cut to fewer than end bytes into the rectangle
// (x, y, width, height) of a fresh 40 x 30 frame: each writes nothing
// outside it and logs the line once.
void expectTruncationsFail(DecoderImpl& codec, const std::vector<uint8_t>& payload, size_t end, int x, int y,
                           int width, int height, const LogCapture& log, const std::string& line)
{
    // Runs from the empty payload up to end - 1 bytes. A payload of exactly end bytes is not
    // tried, so callers pass the first length that may succeed.
    for (size_t length = 0; length < end; ++length) {
        SCOPED_TRACE(length);
        LegacyFrame cut(40, 30);
        // The capture keeps the lines of earlier lengths, so the check is on the growth by one and
        // not on the total.
        const int before = log.count(line);
        decodeInto(codec, cut, std::vector<uint8_t>(payload.begin(), payload.begin() + length), x, y, width,
                   height);
        EXPECT_TRUE(cut.canariesOutside(x, y, width, height));
        EXPECT_EQ(before + 1, log.count(line));
    }
}

// Compares decoder pointers to tell a kept decoder from a replaced one, and counts log lines to
// show that a change of codec is reported once.
TEST(DecoderImplTest, SetCodecKeepsReplacesOrDropsTheDecoder)
{
    LogCapture log;
    DecoderImplPtr codec = new DecoderImpl;
    EXPECT_EQ(KvrCodec::Raw, codec->getCodec());
    // Kept only to compare identity. The loop below changes the codec, and the pointer is not read
    // after that.
    KvrCodec::IDecoder* raw = codec->decoder();
    ASSERT_NE(nullptr, raw);
    codec->setCodec(KvrCodec::Raw);
    EXPECT_EQ(raw, codec->decoder()); // the same codec keeps its decoder

    struct Case
    {
        int codec;
        const char* line;
    };
    const Case cases[] = {
        {KvrCodec::Nc, "DecoderImpl::setCodec, Using NC codec"},
        {KvrCodec::JpegLs, "DecoderImpl::setCodec, Using JPEG-LS codec"},
        {KvrCodec::Raw, "DecoderImpl::setCodec, Using RAW codec"},
        {KvrCodec::Fenra, "DecoderImpl::setCodec, Using Kv2 codec"},
    };
    // Each case differs from the codec set before it, so each call is a real change; Raw stands
    // third because the object already starts with it. The line logged for Fenra says Kv2, so the
    // expected text cannot be built from the enum name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const int before = log.count(c.line);
        codec->setCodec(static_cast<KvrCodec::ImageCodec>(c.codec));
        EXPECT_EQ(c.codec, static_cast<int>(codec->getCodec()));
        EXPECT_NE(nullptr, codec->decoder());
        EXPECT_EQ(before + 1, log.count(c.line));
    }
    // Either line will do: the test must pass whichever of the two NC implementations was created
    // on this machine.
    EXPECT_TRUE(log.contains("NcDecoder::NcDecoder: Creating SSE2 NC decoder") ||
                log.contains("NcDecoder::NcDecoder: Creating portable NC decoder"));
}

TEST(DecoderImplTest, OffersItsCodecsAndIgnoresQuality)
{
    DecoderImplPtr codec = new DecoderImpl;
    // The comparison includes the order, so moving a codec within the offered list breaks this
    // test as much as removing one.
    const KvrCodec::ImageCodecSeq expected{KvrCodec::Nc, KvrCodec::Fenra, KvrCodec::JpegLs, KvrCodec::Raw};
    EXPECT_EQ(expected, codec->getSupportedCodecs());
    EXPECT_EQ(65, codec->getQualityFactor());
    // Both setters are accepted without effect: the factor reads 65 before and after.
    codec->setQualityFactor(10);
    codec->setQualityBoost(true);
    EXPECT_EQ(65, codec->getQualityFactor());
}

TEST(DecoderImplTest, RawUpdatesWriteOnlyTheirRectangle)
{
    DecoderImplPtr codec = new DecoderImpl;
    // Width 1: 4 bytes per row into column x.
    {
        LegacyFrame frame(8, 8);
        const std::vector<uint32_t> column{1, 2, 3, 4, 5};
        // Column 6 of an 8-pixel row has canaries on both sides, so a row step or copy width that
        // is wrong by one pixel shows up. The payload is 5 rows of 4 bytes.
        decodeInto(*codec, frame, pixelBytes(column), 6, 2, 1, 5);
        EXPECT_TRUE(frame.holds(6, 2, 1, 5, column));
        EXPECT_TRUE(frame.canariesOutside(6, 2, 1, 5));
    }
    struct Case
    {
        int x, y, width, height;
        size_t bytes;
        bool written;
    };
    // A 4 x 2 update needs 4 * 2 * 4 = 32 bytes, so 31 is refused. Most refused cases carry the
    // right number of bytes for a 2 x 2 update, which leaves the rectangle as the fault: 7 + 2
    // passes the edge at 8. INT32_MAX + 2 would wrap in 32-bit arithmetic, so an edge test written
    // as a plain sum would let it through.
    const Case cases[] = {
        {2, 3, 4, 2, 32, true},  {2, 3, 4, 2, 40, true}, // longer payloads: the rows are read
        {2, 3, 4, 2, 31, false}, {-1, 0, 2, 2, 16, false},       {0, -1, 2, 2, 16, false},
        {0, 0, 0, 2, 16, false}, {0, 0, 2, -2, 16, false},       {7, 0, 2, 2, 16, false},
        {0, 7, 2, 2, 16, false}, {INT32_MAX, 0, 2, 1, 8, false}, {0, 0, INT32_MAX, 1, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + " " + std::to_string(c.bytes));
        LegacyFrame frame(8, 8);
        // One word more than the whole words in c.bytes, so the resize below only cuts: 31 / 4 + 1
        // = 8 words, or 32 bytes, cut to 31. The pixels are all equal, and the surplus ones do not
        // matter to the comparison.
        std::vector<uint32_t> picture(c.bytes / 4 + 1, 0x00102030u);
        std::vector<uint8_t> payload = pixelBytes(picture);
        payload.resize(c.bytes);
        decodeInto(*codec, frame, payload, c.x, c.y, c.width, c.height);
        if (c.written) {
            EXPECT_TRUE(frame.holds(c.x, c.y, c.width, c.height, picture));
            EXPECT_TRUE(frame.canariesOutside(c.x, c.y, c.width, c.height));
        } else {
            // A refused update must not write even the part that would fit, so the rectangle
            // itself is checked as well.
            EXPECT_TRUE(frame.untouched());
        }
    }
}

TEST(DecoderImplTest, NcPayloadsDecodeInsideTheirRectangle)
{
    LogCapture log(TRACE_ERROR);
    DecoderImplPtr codec = new DecoderImpl;
    codec->setCodec(KvrCodec::Nc);
    const std::vector<uint32_t> picture = QxCodecsTest::legacyPicture(20, 11, true, 7);
    const std::vector<uint8_t> payload = NcEncoder().encode(picture.data(), 20, 11, 20);

    LegacyFrame frame(40, 30);
    decodeInto(*codec, frame, payload, 13, 9, 20, 11);
    EXPECT_TRUE(frame.holds(13, 9, 20, 11, picture));
    EXPECT_TRUE(frame.canariesOutside(13, 9, 20, 11));
    // Must stand before the truncations below, which log this text on purpose into the same
    // capture.
    EXPECT_FALSE(log.contains("NcDecoder::decode"));

    // Every truncation into the sub-streams fails with the log line and
    // stays in the rectangle (the padding after the last one is not needed);
    // so does a picture larger than the rectangle.
    NcSubStreams streams;
    ASSERT_TRUE(streams.parse(payload.data(), payload.size()));
    // The end of the third sub-stream is its offset, which follows from the lengths of the first
    // two, plus its own length. Cutting anywhere before it takes bytes the decoder needs.
    const size_t end =
        NcSubStreams::offsetC(uint32_t(streams.lengthA()), uint32_t(streams.lengthB())) + streams.lengthC();
    expectTruncationsFail(*codec, payload, end, 13, 9, 20, 11, log,
                          "NcDecoder::decode: Could not perform NC decoding");
    LegacyFrame small(40, 30);
    const int before = log.count("NcDecoder::decode: Could not perform NC decoding");
    // The picture is 20 wide and the rectangle 16, so columns 29 to 32, which the whole picture
    // would cover, must keep their canaries.
    decodeInto(*codec, small, payload, 13, 9, 16, 11);
    EXPECT_EQ(before + 1, log.count("NcDecoder::decode: Could not perform NC decoding"));
    EXPECT_TRUE(small.canariesOutside(13, 9, 16, 11));
}

TEST(DecoderImplTest, JpegLsPayloadsAreCheckedBeforeDecoding)
{
    LogCapture log(TRACE_ERROR);
    DecoderImplPtr codec = new DecoderImpl;
    codec->setCodec(KvrCodec::JpegLs);
    const std::vector<uint32_t> picture = QxCodecsTest::legacyPicture(17, 9, false, 3);
    const std::vector<uint8_t> payload = JpegLsPayloadEncoder::encode(picture.data(), 17, 9, 17);
    // Fatal, because the iterator arithmetic on the payload below is not valid for an empty
    // vector.
    ASSERT_FALSE(payload.empty());

    LegacyFrame frame(40, 30);
    // Rows 21 to 29 end exactly at the bottom of the 30-row frame.
    decodeInto(*codec, frame, payload, 20, 21, 17, 9);
    EXPECT_TRUE(frame.holds(20, 21, 17, 9, picture));
    EXPECT_TRUE(frame.canariesOutside(20, 21, 17, 9));

    struct Case
    {
        const char* name;
        std::vector<uint8_t> payload;
        int width, height;
        const char* line;
    };
    // The JPEG-LS stream starts after an 8-byte header. Taking it out lets wrap put another header
    // in front of the same stream, and explains the 7 bytes of the short header case.
    std::vector<uint8_t> stream(payload.begin() + 8, payload.end());
    std::vector<uint8_t> longLength = payload;
    longLength[4] = static_cast<uint8_t>(longLength[4] + 1);
    // The 4 x 4 images would fit the 17 x 9 rectangle by size, so they are refused for their
    // component count or sample depth alone. A null line marks the case that must decode.
    const std::vector<Case> cases = {
        {"magic 41", JpegLsPayloadEncoder::wrap(stream, 41), 17, 9,
         "JpegLsDecoder::decode: Corrupt data stream"},
        {"short header", std::vector<uint8_t>(payload.begin(), payload.begin() + 7), 17, 9,
         "JpegLsDecoder::decode: Corrupt data stream"},
        {"length past the payload", longLength, 17, 9, "JpegLsDecoder::decode: Corrupt data stream"},
        {"wider than the rectangle", payload, 16, 9, "does not fit the rectangle"},
        {"taller than the rectangle", payload, 17, 8, "does not fit the rectangle"},
        {"3 components", JpegLsPayloadEncoder::wrap(jlsStream(4, 4, 3, 8)), 17, 9,
         "does not fit the rectangle"},
        {"12 bits", JpegLsPayloadEncoder::wrap(jlsStream(4, 4, 4, 12)), 17, 9, "does not fit the rectangle"},
        {"1 x 1", JpegLsPayloadEncoder::wrap(jlsStream(1, 1, 4, 8)), 17, 9, nullptr},
    };
    // The last case is a valid 1 x 1 image: written at the rectangle's corner.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyFrame target(40, 30);
        const int before = c.line ? log.count(c.line) : 0;
        decodeInto(*codec, target, c.payload, 20, 21, c.width, c.height);
        if (c.line) {
            EXPECT_EQ(before + 1, log.count(c.line));
            // These refusals come before any pixel is written, so the whole frame is checked and
            // not just the outside of the rectangle.
            EXPECT_TRUE(target.untouched());
        } else {
            EXPECT_TRUE(target.canariesOutside(20, 21, 1, 1));
        }
    }

    // A stream cut short fails in the middle of the image; the next update
    // decodes with a fresh context.
    for (size_t cut : {stream.size() / 2, stream.size() - 3, size_t(40)}) {
        SCOPED_TRACE(cut);
        LegacyFrame truncated(40, 30);
        // Counted by the common prefix, since the message may depend on where the stream was cut;
        // there must be exactly one.
        const int failures = log.count("JpegLsDecoder::decode:");
        decodeInto(*codec, truncated,
                   JpegLsPayloadEncoder::wrap(std::vector<uint8_t>(stream.begin(), stream.begin() + cut)), 20,
                   21, 17, 9);
        EXPECT_EQ(failures + 1, log.count("JpegLsDecoder::decode:"));
        // Rows decoded before the cut may already be in the frame, so nothing is said about the
        // pixels inside the rectangle.
        EXPECT_TRUE(truncated.canariesOutside(20, 21, 17, 9));
        LegacyFrame next(40, 30);
        decodeInto(*codec, next, payload, 20, 21, 17, 9);
        EXPECT_TRUE(next.holds(20, 21, 17, 9, picture));
    }
}

TEST(DecoderImplTest, FenraRowsFollowTheFrameAndAFailedCoreIsReplaced)
{
    LogCapture log(TRACE_ERROR);
    DecoderImplPtr codec = new DecoderImpl;
    codec->setCodec(KvrCodec::Fenra);
    // Gives access to the row table's size. The pointer stays in use across the decodes below, so
    // setCodec must not be called again in this test.
    auto* fenra = dynamic_cast<KvrCodec::FenraDecoder*>(codec->decoder());
    ASSERT_NE(nullptr, fenra);
    const std::vector<uint32_t> picture = QxCodecsTest::legacyPicture(16, 8, true, 9);
    const std::vector<uint8_t> payload = FenraEncoder().encode(picture.data(), 16, 8, 16);

    LegacyFrame frame(40, 30);
    decodeInto(*codec, frame, payload, 5, 4, 16, 8);
    EXPECT_TRUE(frame.holds(5, 4, 16, 8, picture));
    EXPECT_TRUE(frame.canariesOutside(5, 4, 16, 8));
    // One row per line of the frame, 30, and not per line of the 8-row update.
    EXPECT_EQ(30u, fenra->rowCount());

    // A taller frame: the rows are made anew before an update taller than
    // the old frame is decoded.
    const std::vector<uint32_t> tall = QxCodecsTest::legacyPicture(16, 40, true, 10);
    // The update covers rows 20 to 59, beyond the 30 rows made for the first frame, and its right
    // edge at 8 + 16 = 24 is the frame's.
    LegacyFrame taller(24, 60);
    decodeInto(*codec, taller, FenraEncoder().encode(tall.data(), 16, 40, 16), 8, 20, 16, 40);
    EXPECT_EQ(60u, fenra->rowCount());
    EXPECT_EQ(24, fenra->frameWidth());
    EXPECT_TRUE(taller.holds(8, 20, 16, 40, tall));
    EXPECT_TRUE(taller.canariesOutside(8, 20, 16, 40));

    // Every truncation fails inside the rectangle; the core that failed is
    // replaced, so the next update decodes.
    expectTruncationsFail(*codec, payload, payload.size() - 1, 5, 4, 16, 8, log,
                          "FenraDecoder::decode: resetting decoder due to internal error");
    LegacyFrame next(40, 30);
    decodeInto(*codec, next, payload, 5, 4, 16, 8);
    EXPECT_TRUE(next.holds(5, 4, 16, 8, picture));
}

} // namespace
