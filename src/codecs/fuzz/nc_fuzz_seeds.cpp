// Writes seed inputs for nc_fuzz into the folder given as the argument:
// pictures of screen-like and photo-like content made by the reference NC
// encoder, each behind the two bytes that give its rectangle.
#include "codecs/fuzz/FuzzSeedFile.h"
#include "codecs/legacy/encoders/NcEncoder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: nc_fuzz_seeds FOLDER\n");
        return 2;
    }
    struct Seed
    {
        const char* name;
        int width, height, quality;
        NcEncoder::Block kind;
    };
    const Seed seeds[] = {
        {"palette", 21, 13, 65, NcEncoder::Block::Auto}, {"dct", 16, 16, 50, NcEncoder::Block::Dct},
        {"fine", 9, 17, 101, NcEncoder::Block::Dct},     {"mixed", 40, 24, 80, NcEncoder::Block::Auto},
        {"skip", 24, 8, 65, NcEncoder::Block::Skip},
    };
    for (const Seed& s : seeds) {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                pixels.push_back(x < s.width / 2 ? ((x / 2 + y) % 3 == 0 ? 0xFFFFFFu : 0x1020C0u)
                                                 : uint32_t(x * 37 + y * 11) * 0x010305u & 0xFFFFFFu);
        const std::size_t blocks = std::size_t((s.width + 7) / 8) * std::size_t((s.height + 7) / 8);
        std::vector<NcEncoder::Block> kinds(blocks, s.kind);
        if (s.kind == NcEncoder::Block::Skip)
            kinds.back() = NcEncoder::Block::Auto;
        NcEncoder encoder(s.quality);
        const std::vector<uint8_t> payload = encoder.encode(pixels.data(), s.width, s.height, s.width, kinds);
        if (!writeFuzzSeed(argv[1], s.name, s.width, s.height, payload))
            return 1;
    }
    return 0;
}
