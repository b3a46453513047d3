// The NC decoder's edge cases, one table: each case is a picture written bit
// by bit (or by the reference encoder), decoded by every back end into a
// rectangle of a canary frame, and checked pixel by pixel.
#include "NcTestFrame.h"

#include "codecs/legacy/encoders/BitWriter.h"
#include "codecs/legacy/encoders/NcEncoder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr uint32_t ncWhite = 0xFFFFFFu;
constexpr uint32_t ncBlack = 0u;

struct NcEdgeStreams
{
    BitWriter a, b, c;

    void header(int width, int height, int quality)
    {
        b.bits(0, 1);
        b.ue(uint32_t(width), 8);
        b.ue(uint32_t(height), 8);
        b.ue(uint32_t(quality), 8);
    }
    // A picture whose first block is coded (C: no uncoded blocks, then a run
    // of one).
    void firstBlockCoded(int width, int height, int quality)
    {
        header(width, height, quality);
        c.ue(0, 0);
        c.ue(0, 0);
    }
    std::vector<uint8_t> payload() const { return NcEncoder::payload(a.bytes(), b.bytes(), c.bytes()); }

    // One palette block with R = 0 (every pixel predicted) at the top left of
    // a width x height picture; with otherKind the picture's first bit is 1.
    static std::vector<uint8_t> predictedBlock(int width, int height, bool otherKind = false)
    {
        NcEdgeStreams s;
        if (otherKind)
            s.b.bits(1, 1);
        s.firstBlockCoded(width, height, 65);
        s.b.bits(0, 1);
        s.b.ue(0, 0);
        return s.payload();
    }
};

struct NcEdgeCase
{
    const char* name;
    int rectWidth, rectHeight;
    uint32_t rectFill; // what the rectangle holds before the picture (canary: untouched)
    std::function<std::vector<uint8_t>()> payload;
    int result;
    // Expected pixel of the rectangle at (x, y).
    std::function<uint32_t(int, int)> expected;
};

struct alignas(16) NcEdgeBlock
{
    int16_t v[64];
};

// Palette content for the 10 x 3 update.
uint32_t ncSmallPicture(int x, int y)
{
    return (x + y) % 3 == 0 ? 0x102030u : (x < 5 ? 0xFF8000u : 0x0000FFu);
}

} // namespace

TEST(NcEdgeCases, Table)
{
    std::vector<NcEdgeCase> cases;

    // Two block columns of widths 8 and 2 and one block row of height 3; only
    // those 30 pixels are written.
    cases.push_back({"10 x 3 update", 10, 3, NcTestFrame::kCanary,
                     [] {
                         std::vector<uint32_t> pixels;
                         for (int y = 0; y < 3; ++y)
                             for (int x = 0; x < 10; ++x)
                                 pixels.push_back(ncSmallPicture(x, y));
                         NcEncoder encoder;
                         return encoder.encode(pixels.data(), 10, 3, 10,
                                               {NcEncoder::Block::Palette, NcEncoder::Block::Palette});
                     },
                     1, ncSmallPicture});

    // C = "1 1 1": no uncoded blocks first, one coded block (a palette block
    // with R = 0, black on the black context), then one uncoded block.
    cases.push_back({"C 1 1: coded then uncoded", 16, 8, NcTestFrame::kCanary,
                     [] {
                         NcEdgeStreams s;
                         s.header(16, 8, 65);
                         s.c.ue(0, 0);
                         s.c.ue(0, 0);
                         s.c.ue(0, 0);
                         s.b.bits(0, 1); // palette
                         s.b.ue(0, 0);   // R = 0
                         return s.payload();
                     },
                     1, [](int x, int) { return x < 8 ? ncBlack : NcTestFrame::kCanary; }});

    // R = 0 predicts every pixel: on a black context with a black left
    // column the block is black, whatever the frame held.
    cases.push_back({"R = 0 on black", 8, 8, ncWhite, [] { return NcEdgeStreams::predictedBlock(8, 8); }, 1,
                     [](int, int) { return ncBlack; }});

    // h = 2 with "1 1" swaps the list's first two colours, with "1 0" keeps
    // them. The first block's one explicit pixel is predicted black, so it is
    // the other colour, white, either way, and the rest follows it. The second
    // block takes colour 0 of the list as its only colour: white after the
    // swap, black without it.
    for (const bool swap : {true, false}) {
        cases.push_back({swap ? "h = 2, 1 1" : "h = 2, 1 0", 16, 8, NcTestFrame::kCanary,
                         [swap] {
                             NcEdgeStreams s;
                             s.header(16, 8, 65);
                             s.c.ue(0, 0);
                             s.c.ue(1, 0); // two coded blocks
                             s.b.bits(0, 1);
                             s.b.ue(1, 0); // R = 1: the first pixel is explicit
                             s.b.bits(1, 1);
                             s.b.bits(0, 1); // h = 2
                             s.b.bits(1, 1);
                             s.b.bits(swap ? 1 : 0, 1);
                             s.b.ue(63, 0); // the rest predicted
                             s.b.bits(0, 1);
                             s.b.ue(1, 0);
                             s.b.bits(0, 1); // h = 1
                             s.b.bits(1, 1);
                             s.b.ue(0, 1); // list entry 0, not moved
                             s.b.ue(63, 0);
                             return s.payload();
                         },
                         1, [swap](int x, int) { return x < 8 ? ncWhite : (swap ? ncWhite : ncBlack); }});
    }

    // A DCT block 3 wide and 5 high: only its top-left 3 x 5 pixels are
    // written. Luma DC only, difference -5 at quality 101: grey 127.
    cases.push_back({"3 x 5 DCT block", 3, 5, NcTestFrame::kCanary,
                     [] {
                         NcEdgeStreams s;
                         s.firstBlockCoded(3, 5, 101);
                         s.b.bits(1, 1);
                         s.b.bits(0, 1);
                         s.a.ue(1, 1);
                         s.a.ue(4, 0);
                         s.a.bits(1, 1);
                         s.a.ue(0, 1);
                         s.a.ue(0, 1);
                         return s.payload();
                     },
                     1, [](int, int) { return 0x7F7F7Fu; }});

    // A picture of another stream kind: nothing decoded.
    cases.push_back({"first bit 1", 8, 8, NcTestFrame::kCanary,
                     [] { return NcEdgeStreams::predictedBlock(8, 8, true); }, -1,
                     [](int, int) { return NcTestFrame::kCanary; }});

    // A picture smaller than its rectangle writes only its own pixels.
    cases.push_back({"picture smaller than the rectangle", 12, 12, NcTestFrame::kCanary,
                     [] { return NcEdgeStreams::predictedBlock(5, 2); }, 1,
                     [](int x, int y) { return x < 5 && y < 2 ? ncBlack : NcTestFrame::kCanary; }});

    for (const NcEdgeCase& c : cases) {
        const std::vector<uint8_t> payload = c.payload();
        for (const std::string& backend : NcTestFrame::backends()) {
            auto decoder = NcTestFrame::makeDecoder(backend);
            NcTestFrame frame(c.rectWidth + 7, c.rectHeight + 4, 4, 2, c.rectWidth, c.rectHeight);
            frame.fillRect(c.rectFill);
            EXPECT_EQ(frame.decode(*decoder, payload), c.result) << c.name << " " << backend;
            for (int y = 0; y < c.rectHeight; ++y)
                for (int x = 0; x < c.rectWidth; ++x) {
                    const uint32_t want =
                        c.expected(x, y) == NcTestFrame::kCanary ? c.rectFill : c.expected(x, y);
                    ASSERT_EQ(frame.rect(x, y), want) << c.name << " " << backend << " at " << x << "," << y;
                }
            EXPECT_TRUE(frame.canariesIntact()) << c.name << " " << backend;
        }
    }
}

TEST(NcEdgeCases, BoostedBlocksTakeTables2And3)
{
    // Quality 65, boosted: luma magnitude 1 at zig-zag position 1 dequantises
    // with table 2 ((1716101 + (1716101 >> 3)) >> 16 = 29), Cb magnitude 1
    // with table 3 ((2288134 + (2288134 >> 3)) >> 16 = 39); the unboosted
    // tables would give 46 and 59.
    NcEdgeStreams s;
    s.firstBlockCoded(8, 8, 65);
    s.b.bits(1, 1);
    s.b.bits(1, 1); // boosted
    for (int channel = 0; channel < 3; ++channel) {
        if (channel == 2) {
            s.a.ue(0, 1);
            continue;
        }
        s.a.ue(2, 1);   // n = 1
        s.a.ue(0, 0);   // v = 1
        s.a.bits(0, 1); // positive
        s.a.ue(0, 0);   // DC 0 (k = (0 + 1) >> 1)
    }
    for (const std::string& backend : NcTestFrame::backends()) {
        auto decoder = NcTestFrame::makeDecoder(backend);
        NcEdgeBlock coefficients{}, y{}, cb{}, cr{};
        coefficients.v[1] = 29;
        decoder->inverseTransform(coefficients.v, y.v);
        coefficients.v[1] = 39;
        decoder->inverseTransform(coefficients.v, cb.v);
        std::vector<uint32_t> expected(64);
        decoder->convertBlock(y.v, cb.v, cr.v, expected.data(), 8);

        NcTestFrame frame(8, 8, 0, 0, 8, 8);
        ASSERT_EQ(frame.decode(*decoder, s.payload()), 1) << backend;
        EXPECT_EQ(frame.rectPixels(), expected) << backend;
        EXPECT_NE(expected.front(), expected.back()) << "the coefficient shows";
    }
}
