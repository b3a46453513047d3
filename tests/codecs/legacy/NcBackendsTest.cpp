// The SSE2 back end against the portable one over whole pictures: seeded
// generated streams of every block kind, quality and size, and the same
// streams with seeded damage. Both must give the same result and the same
// pixels, damaged pictures included, and neither writes outside the
// rectangle.
#include "NcTestFrame.h"

#include "codecs/legacy/encoders/NcEncoder.h"

#include <gtest/gtest.h>

#include <random>

TEST(NcBackends, Sse2AndPortableDecodeSeededStreamsAlike)
{
    const auto backends = NcTestFrame::backends();
    if (backends.size() < 2)
        GTEST_SKIP() << "this build has no SSE2 back end";
    auto portable = NcTestFrame::makeDecoder("portable");
    auto sse2 = NcTestFrame::makeDecoder("sse2");
    std::mt19937 random(1214);
    int damagedRejected = 0;
    for (int round = 0; round < 60; ++round) {
        const int width = 1 + int(random() % 90);
        const int height = 1 + int(random() % 50);
        const int quality = int(random() % 102);
        // Pixels: noise, flat areas and a gradient, mixed per round.
        std::vector<uint32_t> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned mode = (unsigned(x / 8) + unsigned(y / 8) + unsigned(round)) % 3;
                pixels.push_back(mode == 0 ? random() & 0xFFFFFFu
                                 : mode == 1
                                     ? (x % 5 < 2 ? 0x00FF00u : 0x202020u)
                                     : uint32_t(x * 2) << 16 | uint32_t(y * 4) << 8 | uint32_t(x + y));
            }
        std::vector<NcEncoder::Block> kinds;
        for (int i = 0; i < ((width + 7) / 8) * ((height + 7) / 8); ++i)
            kinds.push_back(NcEncoder::Block(random() % 4 == 0 ? 1 : (random() % 2 ? 0 : 3)));
        NcEncoder encoder(quality);
        encoder.setBoosted(round % 2 == 1);
        const std::vector<uint8_t> payload = encoder.encode(pixels.data(), width, height, width, kinds);

        for (int damage = 0; damage < 4; ++damage) {
            std::vector<uint8_t> input = payload;
            if (damage > 0) {
                // Flip a few bits behind the header.
                for (int flip = 0; flip < damage * 2; ++flip) {
                    const std::size_t at = 16 + random() % (input.size() - 16);
                    input[at] ^= uint8_t(1u << (random() % 8));
                }
            }
            NcTestFrame a(width + 3, height + 2, 1, 1, width, height);
            NcTestFrame b(width + 3, height + 2, 1, 1, width, height);
            const int resultA = a.decode(*portable, input);
            const int resultB = b.decode(*sse2, input);
            ASSERT_EQ(resultA, resultB) << "round " << round << " damage " << damage;
            ASSERT_EQ(a.pixels(), b.pixels()) << "round " << round << " damage " << damage;
            ASSERT_TRUE(a.canariesIntact()) << "round " << round << " damage " << damage;
            if (damage == 0)
                ASSERT_EQ(resultA, 1) << "round " << round;
            else if (resultA == 0)
                ++damagedRejected;
        }
    }
    EXPECT_GT(damagedRejected, 0) << "some damage should be refused";
}
