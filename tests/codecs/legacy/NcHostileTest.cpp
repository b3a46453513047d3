// Hostile NC payloads: every truncation of a valid payload and of each of its
// sub-streams, forged header fields, and each value the decoder refuses. A
// refused picture writes nothing outside its rectangle (canaries), and the
// address checker sees no read beyond the payload.
#include "NcTestFrame.h"

#include "codecs/legacy/NcSubStreams.h"
#include "codecs/legacy/encoders/BitWriter.h"
#include "codecs/legacy/encoders/NcEncoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// A picture with palette and DCT blocks, 37 x 21.
std::vector<uint8_t> ncHostileValidPayload(NcEncoder& encoder)
{
    // The fixed seed makes each call build the same picture, so the tests can compare lengths and
    // pixels between runs. The left 16 columns alternate two colours and the rest is noise. At 37
    // x 21 the last block column is 5 wide and the last block row 5 high, so partial blocks are
    // covered too.
    std::mt19937 random(39);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
            pixels.push_back(x < 16 ? ((x / 3 + y / 2) % 2 ? 0x204080u : 0xF0F0F0u) : (random() & 0xFFFFFFu));
    return encoder.encode(pixels.data(), 37, 21, 37);
}

// Overwrites four bytes in place, low byte first, and needs offset + 4 to lie within the payload.
// Going through uint32_t keeps the shifts well defined for negative values: -4 becomes FC FF FF
// FF.
void ncPutInt32(std::vector<uint8_t>& payload, std::size_t offset, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        payload[offset + std::size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
}

// The constructor writes everything that precedes the block, so a test case only appends the block
// itself to b and a before calling payload().
struct NcHostileStreams
{
    BitWriter a, b, c;

    // A picture of one 8 x 8 block.
    explicit NcHostileStreams(int quality = 65)
    {
        b.bits(0, 1);
        b.ue(8, 8);
        b.ue(8, 8);
        b.ue(uint32_t(quality), 8);
        // No uncoded blocks, then a coded run, which is stored less one: 0 stands for the
        // picture's single block.
        c.ue(0, 0);
        c.ue(0, 0);
    }
    std::vector<uint8_t> payload() const { return NcEncoder::payload(a.bytes(), b.bytes(), c.bytes()); }
};

} // namespace

TEST(NcHostile, EveryTruncationOfAPayloadIsRefusedOrDecodedWhole)
{
    NcEncoder encoder(65);
    const std::vector<uint8_t> payload = ncHostileValidPayload(encoder);
    // The end of C inside the payload. The payload is longer than this, and the bytes behind it
    // may be cut off without changing the result, so this is the exact length at which refusal
    // turns into success.
    const std::size_t needed = std::size_t(
        NcSubStreams::offsetC(uint32_t(encoder.streamA().size()), uint32_t(encoder.streamB().size())) +
        encoder.streamC().size());
    ASSERT_LT(needed, payload.size());
    for (const std::string& backend : NcTestFrame::backends()) {
        auto decoder = NcTestFrame::makeDecoder(backend);
        // The rectangle sits at (2, 1) in a 41 x 23 frame, which leaves two columns on either side
        // and one row above and below to show stray writes.
        NcTestFrame whole(41, 23, 2, 1, 37, 21);
        ASSERT_EQ(whole.decode(*decoder, payload), 1);
        for (std::size_t length = 0; length < payload.size(); ++length) {
            // A copy of exactly this length: a read past it is an error.
            const std::vector<uint8_t> truncated(payload.begin(), payload.begin() + std::ptrdiff_t(length));
            NcTestFrame frame(41, 23, 2, 1, 37, 21);
            const int result = frame.decode(*decoder, truncated);
            if (length < needed) {
                // The length check comes before any drawing: the frame must equal a fresh one,
                // inside the rectangle as well as outside.
                EXPECT_EQ(result, -2) << backend << " length " << length;
                EXPECT_EQ(frame.pixels(), NcTestFrame(41, 23, 2, 1, 37, 21).pixels());
            } else {
                EXPECT_EQ(result, 1) << backend << " length " << length;
                EXPECT_EQ(frame.pixels(), whole.pixels()) << backend << " length " << length;
            }
        }
    }
}

TEST(NcHostile, EveryTruncationOfEachSubStreamIsRejected)
{
    NcEncoder encoder(65);
    // Called for its effect on the encoder: the sub-streams read on the next line are those of the
    // last encode, so this has to come first.
    ncHostileValidPayload(encoder);
    const std::vector<uint8_t> streams[3] = {encoder.streamA(), encoder.streamB(), encoder.streamC()};
    for (const std::string& backend : NcTestFrame::backends()) {
        auto decoder = NcTestFrame::makeDecoder(backend);
        for (int which = 0; which < 3; ++which) {
            for (std::size_t length = 0; length < streams[which].size(); ++length) {
                std::vector<uint8_t> s[3] = {streams[0], streams[1], streams[2]};
                s[which].resize(length);
                NcTestFrame frame(40, 24, 1, 2, 37, 21);
                // The payload is rebuilt around the shortened sub-stream, so its header lengths
                // agree with its contents. The shortage therefore shows up only while decoding,
                // and the result is 0 where a cut payload gives -2.
                EXPECT_EQ(frame.decode(*decoder, NcEncoder::payload(s[0], s[1], s[2])), 0)
                    << backend << " sub-stream "
                    << "ABC"[which] << " cut to " << length;
                // Blocks decoded before the data ran out may already be drawn, so only the area
                // outside the rectangle is compared.
                EXPECT_TRUE(frame.canariesIntact()) << backend << " sub-stream "
                                                    << "ABC"[which];
            }
        }
    }
}

TEST(NcHostile, ForgedHeaderFieldsAreRefused)
{
    NcEncoder encoder(65);
    const std::vector<uint8_t> valid = ncHostileValidPayload(encoder);
    struct Case
    {
        const char* name;
        std::function<std::vector<uint8_t>()> payload;
        int result;
    };
    // Works on a copy, so the forgeries do not add up. The length of B is at offset 0, that of A
    // at 4 and that of C at 8.
    const auto forgeLength = [&valid](std::size_t offset, int32_t value) {
        std::vector<uint8_t> p = valid;
        ncPutInt32(p, offset, value);
        return p;
    };
    // Streams for one coded palette block with R = 0. For an 8 x 8 picture they are complete, so
    // in the quality cases the quality is the only value left to refuse.
    const auto picture = [](uint32_t width, uint32_t height, uint32_t quality) {
        BitWriter a, b, c;
        b.bits(0, 1);
        b.ue(width, 8);
        b.ue(height, 8);
        b.ue(quality, 8);
        c.ue(0, 0);
        c.ue(0, 0);
        b.bits(0, 1);
        b.ue(0, 0);
        return NcEncoder::payload(a.bytes(), b.bytes(), c.bytes());
    };
    const std::vector<Case> cases = {
        {"length of B negative", [&] { return forgeLength(0, -1); }, -2},
        {"length of A negative", [&] { return forgeLength(4, INT32_MIN); }, -2},
        {"length of C negative", [&] { return forgeLength(8, -4); }, -2},
        {"length of B past the end", [&] { return forgeLength(0, int32_t(valid.size())); }, -2},
        {"length of A 2^31 - 1", [&] { return forgeLength(4, INT32_MAX); }, -2},
        {"length of C past the end", [&] { return forgeLength(8, int32_t(valid.size())); }, -2},
        {"lengths of A and B near 2^31",
         [&] {
             // Each length is positive on its own, but 2 x 2147483644 = 4294967288 is -8 in signed
             // 32 bits, and adding the 16 header bytes wraps to 8 in unsigned. The sum has to be
             // formed in a wider type to be seen as too large.
             std::vector<uint8_t> p = forgeLength(0, INT32_MAX - 3);
             ncPutInt32(p, 4, INT32_MAX - 3);
             return p;
         },
         -2},
        {"header only", [&] { return std::vector<uint8_t>(valid.begin(), valid.begin() + 16); }, -2},
        {"width one more than the rectangle", [&] { return picture(38, 21, 65); }, 0},
        {"height one more than the rectangle", [&] { return picture(37, 22, 65); }, 0},
        {"width 2^32 - 1", [&] { return picture(0xFFFFFFFFu, 8, 65); }, 0},
        {"height 2^31", [&] { return picture(8, 0x80000000u, 65); }, 0},
        {"quality 102", [&] { return picture(8, 8, 102); }, 0},
        {"quality 2^32 - 1", [&] { return picture(8, 8, 0xFFFFFFFFu); }, 0},
        {"first bit 1",
         [&] {
             std::vector<uint8_t> p = valid;
             // B starts after A, whose size the encoder still holds. Bits are filled from the top
             // of each byte, so 0x80 is the picture's first bit.
             p[NcSubStreams::offsetB(uint32_t(encoder.streamA().size()))] |= 0x80;
             return p;
         },
         -1},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> payload = c.payload();
        for (const std::string& backend : NcTestFrame::backends()) {
            auto decoder = NcTestFrame::makeDecoder(backend);
            NcTestFrame frame(40, 24, 1, 2, 37, 21);
            EXPECT_EQ(frame.decode(*decoder, payload), c.result) << c.name << " " << backend;
            // Whatever the reason for refusal, these cases must leave even the rectangle
            // untouched, because the fault lies ahead of the first block.
            EXPECT_EQ(frame.pixels(), NcTestFrame(40, 24, 1, 2, 37, 21).pixels())
                << c.name << " wrote pixels";
        }
    }
}

TEST(NcHostile, EachRefusedValueRejectsThePictureAndItsBoundaryDoesNot)
{
    struct Case
    {
        const char* name;
        std::function<void(NcHostileStreams&)> block;
        int result;
    };
    // A nonzero r stands for r - 1 predicted pixels before the first explicit one: 65 covers all
    // 64 pixels of the block, and 66 runs one past it. Zero predicts the whole block without a
    // palette.
    const auto palette = [](NcHostileStreams& s, uint32_t r) {
        s.b.bits(0, 1);
        s.b.ue(r, 0);
    };
    // One explicit pixel followed by runAfter predicted ones: 63 fills the block exactly (1 + 63 =
    // 64), and 64 is one too many. With runAfter at 63, only move can cause a refusal.
    const auto oneColour = [&palette](NcHostileStreams& s, uint32_t move, uint32_t runAfter) {
        palette(s, 1);  // the first pixel explicit
        s.b.bits(0, 1); // h = 1
        s.b.bits(1, 1);
        s.b.ue(move, 1); // from list entry 0 + move
        s.b.ue(runAfter, 0);
    };
    const auto manyColours = [&palette](NcHostileStreams& s, int h) {
        palette(s, 65); // 64 predicted pixels: the palette is never used
        // The colour count is a one bit for each colour after the first, closed by a zero: 17
        // colours give sixteen ones and a zero.
        for (int i = 1; i < h; ++i)
            s.b.bits(1, 1);
        s.b.bits(0, 1);
        for (int j = 0; j < h; ++j) {
            // A zero bit announces a literal 24-bit colour, where a one bit would take an entry
            // from the list. The multiplier makes the colours distinct.
            s.b.bits(0, 1);
            s.b.bits(uint32_t(j) * 0x010203u, 24);
        }
    };
    const auto dct = [](NcHostileStreams& s, uint32_t count) {
        s.b.bits(1, 1);
        s.b.bits(0, 1);
        s.a.ue(count, 1); // n = count - 1
        if (count > 1) {
            s.a.ue(0, 0); // the last coefficient: magnitude 1
            s.a.bits(0, 1);
            // Together with the last coefficient this writes count - 1 values: 62 zeros for a
            // count of 64. The bound of 64 keeps the loop short for the count of 2^32 - 1, while a
            // count of 65 still gets all its 64 values, so missing data is not what refuses it.
            for (uint32_t i = 2; i < count && i <= 64; ++i)
                s.a.ue(0, 0); // zeros (k is 0 again)
        }
        // With other coefficients present the DC is 0 and has no sign bit. Alone it has to be
        // nonzero, so a sign bit follows it.
        if (count >= 1)
            s.a.ue(count > 1 ? 0 : 1, 0); // DC
        if (count == 1)
            s.a.bits(0, 1);
        // Both chroma channels have a count of 0, which means no coefficients and no DC.
        s.a.ue(0, 1);
        s.a.ue(0, 1);
    };
    const std::vector<Case> cases = {
        {"move from entry 16", [&](NcHostileStreams& s) { oneColour(s, 16, 63); }, 1},
        {"move from entry 17", [&](NcHostileStreams& s) { oneColour(s, 17, 63); }, 0},
        {"move from entry 2^32 - 1", [&](NcHostileStreams& s) { oneColour(s, 0xFFFFFFFFu, 63); }, 0},
        {"palette of 17 colours", [&](NcHostileStreams& s) { manyColours(s, 17); }, 1},
        {"palette of 18 colours", [&](NcHostileStreams& s) { manyColours(s, 18); }, 0},
        {"first run of the whole block", [&](NcHostileStreams& s) { manyColours(s, 1); }, 1},
        {"first run one past the block",
         [&](NcHostileStreams& s) {
             // 65 predicted pixels in a block of 64. The palette that follows is complete, so the
             // run is the only thing to refuse.
             palette(s, 66);
             s.b.bits(0, 1);
             s.b.bits(1, 1);
             s.b.ue(0, 1);
         },
         0},
        {"run after a pixel to the block's end", [&](NcHostileStreams& s) { oneColour(s, 0, 63); }, 1},
        {"run after a pixel one past the block's end", [&](NcHostileStreams& s) { oneColour(s, 0, 64); }, 0},
        {"run after a pixel 2^32 - 1", [&](NcHostileStreams& s) { oneColour(s, 0, 0xFFFFFFFFu); }, 0},
        {"63 coefficients", [&](NcHostileStreams& s) { dct(s, 64); }, 1},
        {"64 coefficients", [&](NcHostileStreams& s) { dct(s, 65); }, 0},
        {"2^32 - 2 coefficients", [&](NcHostileStreams& s) { dct(s, 0xFFFFFFFFu); }, 0},
        {"DC only", [&](NcHostileStreams& s) { dct(s, 1); }, 1},
    };
    for (const Case& c : cases) {
        // Fresh streams for each case, since the block is appended right behind the header the
        // constructor wrote.
        NcHostileStreams s;
        c.block(s);
        const std::vector<uint8_t> payload = s.payload();
        for (const std::string& backend : NcTestFrame::backends()) {
            auto decoder = NcTestFrame::makeDecoder(backend);
            NcTestFrame frame(12, 11, 2, 2, 8, 8);
            EXPECT_EQ(frame.decode(*decoder, payload), c.result) << c.name << " " << backend;
            // Checked for accepted and refused blocks alike; the rectangle's own pixels are left
            // open here.
            EXPECT_TRUE(frame.canariesIntact()) << c.name << " " << backend;
        }
    }
}
