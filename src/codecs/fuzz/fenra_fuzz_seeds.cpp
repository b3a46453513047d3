// Writes seed inputs for fenra_fuzz into the folder given as the argument:
// pictures of screen-like and photo-like content made by the reference Fenra
// encoder with each mask mode and kind of area, each behind the two bytes
// that give its rectangle.
#include "codecs/fuzz/FuzzSeedFile.h"
#include "codecs/legacy/encoders/FenraEncoder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fenra_fuzz_seeds FOLDER\n");
        return 2;
    }
    using Kind = FenraEncoder::Kind;
    struct Seed
    {
        const char* name;
        int width, height, quality, maskMode;
        Kind tileKind;
    };
    const Seed seeds[] = {
        {"tiles", 200, 8, 70, 2, Kind::Auto},   {"cells", 40, 24, 70, 2, Kind::Cells},
        {"dct", 48, 40, 50, 3, Kind::Dct},      {"mask", 56, 20, 90, 1, Kind::Cells},
        {"nothing", 16, 16, 70, 0, Kind::Auto},
    };
    for (const Seed& s : seeds) {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                pixels.push_back(x < s.width / 2
                                     ? ((x / 2 + y) % 3 == 0 ? 0xFFFFFFu : 0x1020C0u) + uint32_t(x / 8 % 3)
                                     : uint32_t(128 + 100 * std::sin(x / 6.0 + y / 9.0)) << 16 |
                                           uint32_t(128 + 90 * std::cos(y / 5.0)) << 8 | 0x60u);
        FenraEncoder::Options options;
        options.maskMode = s.maskMode;
        options.tileKind = s.tileKind;
        if (s.maskMode == 1)
            for (int i = 0; i < ((s.width + 7) / 8) * ((s.height + 7) / 8); ++i)
                options.changed.push_back(i % 4 == 1 ? 0 : 1);
        FenraEncoder encoder(s.quality);
        const std::vector<uint8_t> payload =
            encoder.encode(pixels.data(), s.width, s.height, s.width, options);
        if (!writeFuzzSeed(argv[1], s.name, s.width, s.height, payload))
            return 1;
    }
    return 0;
}
