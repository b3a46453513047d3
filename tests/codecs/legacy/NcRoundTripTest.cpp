// Pictures through the reference encoder and the NC core: palette and solid
// content decode exactly, DCT content within the error its quality allows,
// skipped blocks keep the frame's pixels, and a decoder keeps working across
// pictures of different qualities and sizes.
#include "NcTestFrame.h"

#include "codecs/legacy/encoders/NcEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Pixels lie row by row without padding, so width also serves as the stride passed to the encoder.
struct NcPicture
{
    int width;
    int height;
    std::vector<uint32_t> pixels;
};

// Screen-like content: a background, rectangles and text-like strokes in a
// few colours.
NcPicture ncScreenPicture(int width, int height, int colours, unsigned seed)
{
    // std::mt19937 gives the same sequence everywhere, so a seed names one fixed picture.
    std::mt19937 random(seed);
    std::vector<uint32_t> palette;
    // Colours are drawn independently and may repeat, so the count is an upper limit. The mask
    // clears the fourth byte, because the exact comparisons below expect decoded pixels with 0
    // there.
    for (int i = 0; i < colours; ++i)
        palette.push_back(random() & 0xFFFFFFu);
    NcPicture p{width, height, std::vector<uint32_t>(std::size_t(width) * std::size_t(height), palette[0])};
    // The number of shapes follows the area: 40 x 24 gets 24, while 1 x 1 gets none and stays pure
    // background.
    for (int shape = 0; shape < width * height / 40; ++shape) {
        // The corner lies inside the picture, but the shape may stick out to the right or below;
        // the std::min bounds in the loops cut it off there.
        const int x0 = int(random() % unsigned(width)), y0 = int(random() % unsigned(height));
        const int w = 1 + int(random() % 6), h = 1 + int(random() % 3);
        const uint32_t colour = palette[random() % palette.size()];
        for (int y = y0; y < std::min(height, y0 + h); ++y)
            for (int x = x0; x < std::min(width, x0 + w); ++x)
                p.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = colour;
    }
    return p;
}

// Photo-like content: smooth gradients with a little noise.
NcPicture ncPhotoPicture(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    NcPicture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // One sine wave per channel, with noise from -4 to 4. Values run from about 34 to 222,
            // so the clamp is only a guard for changed amplitudes.
            auto channel = [&](double fx, double fy, double phase) {
                const double v = 128 + 90 * std::sin(x * fx + y * fy + phase) + int(random() % 9) - 4;
                return uint32_t(std::max(0.0, std::min(255.0, v)));
            };
            p.pixels.push_back(channel(0.11, 0.05, 0) << 16 | channel(0.07, 0.09, 1) << 8 |
                               channel(0.03, 0.13, 2));
        }
    return p;
}

// Compares the low three bytes of each pixel and ignores the fourth. The largest channel
// difference is returned and the average over the channels goes to *mean. b must be at least as
// long as a, and a must not be empty, since the mean divides by its size.
int ncMaxError(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, double* mean)
{
    int worst = 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int e = std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
            worst = std::max(worst, e);
            sum += e;
        }
    *mean = sum / (3.0 * double(a.size()));
    return worst;
}

} // namespace

// Sizes that are not multiples of 8 exercise cut-off blocks at the right and bottom edges. No
// tolerance is allowed, because palette coding has to return the source colours unchanged.
TEST(NcRoundTrip, PaletteAndSolidContentDecodesExactly)
{
    struct Case
    {
        const char* name;
        NcPicture picture;
        // Requested for every block of the picture; Auto leaves the choice to the encoder.
        NcEncoder::Block kind;
    };
    const std::vector<Case> cases = {
        {"solid 64x48", NcPicture{64, 48, std::vector<uint32_t>(64 * 48, 0x3366CCu)},
         NcEncoder::Block::Palette},
        {"black 16x16", NcPicture{16, 16, std::vector<uint32_t>(16 * 16, 0u)}, NcEncoder::Block::Palette},
        {"two colours 40x24", ncScreenPicture(40, 24, 2, 1), NcEncoder::Block::Palette},
        {"three colours 37x21", ncScreenPicture(37, 21, 3, 2), NcEncoder::Block::Auto},
        {"four colours 64x64", ncScreenPicture(64, 64, 4, 3), NcEncoder::Block::Auto},
        {"eight colours 80x40", ncScreenPicture(80, 40, 8, 4), NcEncoder::Block::Auto},
        {"many colours 1x1", ncScreenPicture(1, 1, 30, 5), NcEncoder::Block::Palette},
        {"column 3x50", ncScreenPicture(3, 50, 5, 6), NcEncoder::Block::Auto},
    };
    for (const Case& c : cases) {
        const NcPicture& p = c.picture;
        NcEncoder encoder(65);
        // Cut-off blocks count as whole ones: 37 x 21 needs 5 * 3 = 15 entries.
        const std::size_t blocks = std::size_t((p.width + 7) / 8) * std::size_t((p.height + 7) / 8);
        const std::vector<uint8_t> payload = encoder.encode(p.pixels.data(), p.width, p.height, p.width,
                                                            std::vector<NcEncoder::Block>(blocks, c.kind));
        for (const std::string& backend : NcTestFrame::backends()) {
            auto decoder = NcTestFrame::makeDecoder(backend);
            // The rectangle starts at (3, 1) in a frame 5 wider and 3 higher, which leaves spare
            // pixels on all four sides for the canary check.
            NcTestFrame frame(p.width + 5, p.height + 3, 3, 1, p.width, p.height);
            // Twice with the same decoder: nothing of one picture leaks into
            // the next.
            for (int pass = 0; pass < 2; ++pass) {
                ASSERT_EQ(frame.decode(*decoder, payload), 1) << c.name << " " << backend;
                EXPECT_EQ(frame.rectPixels(), p.pixels) << c.name << " " << backend << " pass " << pass;
                EXPECT_TRUE(frame.canariesIntact()) << c.name << " " << backend;
            }
        }
    }
}

// The same picture is coded with DCT blocks at several qualities, and both the worst and the
// average channel error are bounded. A single bad block shows in the first, a general drift in the
// second.
TEST(NcRoundTrip, DctContentStaysWithinItsQualitysError)
{
    struct Case
    {
        int quality;
        bool boosted;
        int maxError;
        double meanError;
    };
    // The bounds follow the quantiser's step: fine at 101, coarser at 50 (the
    // picture carries +-4 of noise, which the coarser steps drop).
    const Case cases[] = {
        {101, false, 4, 0.6}, {90, false, 14, 3.0}, {65, true, 16, 3.5}, {50, false, 22, 4.5}};
    // 61 x 43 leaves a last column of blocks 5 pixels wide and a last row 3 pixels high, so the
    // bounds also cover partial DCT blocks.
    const NcPicture p = ncPhotoPicture(61, 43, 7);
    const std::size_t blocks = std::size_t((61 + 7) / 8) * std::size_t((43 + 7) / 8);
    for (const Case& c : cases) {
        NcEncoder encoder(c.quality);
        encoder.setBoosted(c.boosted);
        const std::vector<uint8_t> payload =
            encoder.encode(p.pixels.data(), p.width, p.height, p.width,
                           std::vector<NcEncoder::Block>(blocks, NcEncoder::Block::Dct));
        for (const std::string& backend : NcTestFrame::backends()) {
            auto decoder = NcTestFrame::makeDecoder(backend);
            // Spare rows exist only above and below; with no spare columns, the frame's stride
            // equals the rectangle's width.
            NcTestFrame frame(p.width, p.height + 2, 0, 1, p.width, p.height);
            ASSERT_EQ(frame.decode(*decoder, payload), 1) << c.quality << " " << backend;
            double mean = 0;
            const int worst = ncMaxError(frame.rectPixels(), p.pixels, &mean);
            EXPECT_LE(worst, c.maxError) << "quality " << c.quality << " " << backend;
            EXPECT_LE(mean, c.meanError) << "quality " << c.quality << " " << backend;
            EXPECT_TRUE(frame.canariesIntact());
            // ncMaxError does not look at the fourth byte, so it is checked here on its own.
            for (uint32_t pixel : frame.rectPixels())
                ASSERT_EQ(pixel >> 24, 0u) << "fourth byte is 0";
        }
    }
}

// The picture holds 6 x 3 blocks. Each kind is judged by its own rule: the old fill for skipped
// blocks, equality for palette blocks and a tolerance for DCT blocks.
TEST(NcRoundTrip, MixedBlocksWithSkippedOnesKeepTheFrame)
{
    // Blocks in turn skipped, palette and DCT over a frame that already holds
    // a picture: skipped blocks keep it, palette blocks are exact.
    const int width = 48, height = 24;
    const NcPicture screen = ncScreenPicture(width, height, 3, 11);
    const NcPicture photo = ncPhotoPicture(width, height, 12);
    std::vector<uint32_t> source(screen.pixels);
    std::vector<NcEncoder::Block> kinds;
    for (int by = 0; by < height / 8; ++by)
        for (int bx = 0; bx < width / 8; ++bx) {
            // A row has 6 blocks, a multiple of 3, so the kind depends on the column alone: 0 and
            // 3 are skipped, 1 and 4 palette, 2 and 5 DCT.
            const int k = (by * 6 + bx) % 3;
            kinds.push_back(k == 0 ? NcEncoder::Block::Skip
                                   : (k == 1 ? NcEncoder::Block::Palette : NcEncoder::Block::Dct));
            // Only DCT blocks take photo content; the others keep the three-colour picture, which
            // a palette block can hold exactly.
            if (k == 2)
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const std::size_t i = std::size_t(by * 8 + y) * width + std::size_t(bx * 8 + x);
                        source[i] = photo.pixels[i];
                    }
        }
    NcEncoder encoder(101);
    const std::vector<uint8_t> payload = encoder.encode(source.data(), width, height, width, kinds);
    for (const std::string& backend : NcTestFrame::backends()) {
        auto decoder = NcTestFrame::makeDecoder(backend);
        NcTestFrame frame(width, height, 0, 0, width, height);
        // Plays the part of the earlier picture. Skipped blocks must still show this value after
        // decoding, not their source pixels.
        frame.fillRect(0x00123456u);
        ASSERT_EQ(frame.decode(*decoder, payload), 1) << backend;
        for (int by = 0; by < height / 8; ++by)
            for (int bx = 0; bx < width / 8; ++bx) {
                const NcEncoder::Block kind = kinds[std::size_t(by * 6 + bx)];
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const uint32_t got = frame.rect(bx * 8 + x, by * 8 + y);
                        const uint32_t want =
                            source[std::size_t(by * 8 + y) * width + std::size_t(bx * 8 + x)];
                        // DCT blocks may be off by 6 in a channel, slightly more than the 4
                        // allowed at quality 101 in the error test.
                        if (kind == NcEncoder::Block::Skip)
                            ASSERT_EQ(got, 0x00123456u) << backend << " skipped block " << bx << "," << by;
                        else if (kind == NcEncoder::Block::Palette)
                            ASSERT_EQ(got, want) << backend << " palette block " << bx << "," << by;
                        else
                            for (int shift = 0; shift < 24; shift += 8)
                                ASSERT_LE(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)),
                                          6)
                                    << backend << " DCT block " << bx << "," << by;
                    }
            }
    }
}

// A reused decoder is compared with a new one on the same payload, so state left over from an
// earlier picture shows up as a difference. The error against the source is not measured here.
TEST(NcRoundTrip, OneDecoderFollowsQualityAndSizeChanges)
{
    // Wider pictures grow the context row; each quality rebuilds the tables.
    const NcPicture small = ncPhotoPicture(24, 16, 21);
    // 1400 pixels make 175 blocks across, against 3 for the small picture, and the 9 rows add a
    // second block row just one pixel high.
    const NcPicture wide = ncPhotoPicture(1400, 9, 22);
    for (const std::string& backend : NcTestFrame::backends()) {
        auto decoder = NcTestFrame::makeDecoder(backend);
        // 65 comes back after 101, so tables left from another quality would be noticed. Within
        // each quality the small picture precedes the wide one, which means that later small
        // pictures meet a decoder already grown for the wide size.
        const int qualities[] = {65, 30, 101, 65};
        for (int q : qualities) {
            for (const NcPicture* p : {&small, &wide}) {
                NcEncoder encoder(q);
                const std::vector<uint8_t> payload =
                    encoder.encode(p->pixels.data(), p->width, p->height, p->width);
                auto fresh = NcTestFrame::makeDecoder(backend);
                NcTestFrame a(p->width, p->height, 0, 0, p->width, p->height);
                NcTestFrame b(p->width, p->height, 0, 0, p->width, p->height);
                ASSERT_EQ(a.decode(*decoder, payload), 1);
                ASSERT_EQ(b.decode(*fresh, payload), 1);
                EXPECT_EQ(a.pixels(), b.pixels()) << backend << " quality " << q << " width " << p->width;
                // The decoder is told the quality only through the payload, so this also checks
                // that the header's value reached the tables.
                EXPECT_EQ(decoder->quantTables().quality(), q);
            }
        }
    }
}
