// Writes seed inputs for jpegls_fuzz into the folder given as the argument:
// small images made by the codec's own encoder in each interleave mode,
// lossless and near-lossless, with restart markers, a mapping table and the
// colour transforms.
#include "codecs/legacy/JpegLs.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Sink for the encoder's output: user is the vector that main hands to StartEncode, and each call
// appends its bytes, so the stream builds up in call order.
int jlsSeedWrite(void* user, const unsigned char* bytes, int count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + count);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace JpegLs;
    if (argc != 2) {
        std::fprintf(stderr, "usage: jpegls_fuzz_seeds FOLDER\n");
        return 2;
    }
    struct Seed
    {
        const char* name;
        int components, bits, interleave, near, transform, restart, palette;
    };
    const Seed seeds[] = {
        {"grey", 1, 8, 0, 0, 0, 0, 0},       {"grey-near", 1, 8, 0, 3, 0, 0, 0},
        {"deep", 1, 12, 0, 0, 0, 0, 0},      {"rgb-line", 3, 8, 1, 0, 1, 0, 0},
        {"rgb-pixel", 3, 8, 2, 2, 0, 3, 0},  {"rgb-planes", 3, 8, 0, 0, 2, 0, 0},
        {"rgbx-pixel", 4, 8, 2, 0, 3, 0, 0}, {"palette", 1, 8, 0, 0, 0, 0, 1},
        {"ycc", 3, 8, 1, 0, 4, 2, 0},
    };
    for (const Seed& s : seeds) {
        JlsInfo info;
        info.width = 24;
        info.height = 11;
        info.components = s.components;
        // The count of sample values, not the highest one: 8 bits give 256, 12 bits give 4096.
        info.alphabet = 1 << s.bits;
        info.restart = s.restart > 0;
        info.restartInterval = s.restart;
        JlsScanInfo& scan = info.scan[0];
        scan.alphabet = info.alphabet;
        scan.interleave = s.interleave;
        scan.near = s.near;
        scan.colourTransform = s.transform;
        if (s.palette) {
            scan.paletteValid = 1;
            scan.paletteSize = 4;
            scan.paletteEntryWidth = 3;
            // Entries are multiples of one colour and fit the three-byte width: 0x203040,
            // 0x406080, 0x6090C0, 0x80C100.
            for (int i = 0; i < 4; ++i)
                scan.palette[i] = 0x203040 * (i + 1);
        }
        const int bytesPerSample = s.bits > 8 ? 2 : 1;
        std::vector<uint8_t> pixels(static_cast<size_t>(info.width) * info.height * s.components *
                                    bytesPerSample);
        // Palette samples stay within 0 to 3, matching the four entries, and change every 7
        // samples. Other images begin with a flat third, then vary: in the 264-byte grey image
        // bytes 0 to 87 are 40 and byte 88 is 88 * 13 % 251 = 140.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] =
                static_cast<uint8_t>(s.palette ? (i / 7) % 4 : (i < pixels.size() / 3 ? 40 : i * 13 % 251));
        std::vector<uint8_t> stream;
        JlsContext* context = JlsCreate();
        // Encode runs only if StartEncode succeeds. The context is destroyed before ok is tested,
        // so a failure does not leak it.
        const bool ok = StartEncode(context, jlsSeedWrite, &stream, &info) &&
                        Encode(context, pixels.data(), info.width * s.components * bytesPerSample);
        JlsDestroy(context);
        if (!ok) {
            std::fprintf(stderr, "jpegls_fuzz_seeds: could not encode %s\n", s.name);
            return 1;
        }
        // A file of the same name is overwritten; seeds written before a failure stay in the
        // folder.
        const std::string path = std::string(argv[1]) + "/" + s.name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        const bool written = std::fwrite(stream.data(), 1, stream.size(), file) == stream.size();
        // fclose comes first in the test so that the file is closed even after a short write;
        // buffered data may also fail only at this point.
        if (std::fclose(file) != 0 || !written) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
