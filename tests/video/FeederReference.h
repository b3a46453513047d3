#pragma once
// What the scripted Sender's frames must look like in the display model:
// FFmpeg's decode of each slice's access units, put in its place and
// converted by the reference kernel (BGRA, alpha 0). Received frames are
// matched against them in order, each within ±1 per colour byte.
#include "codecs/PixelKernels.h"
#include "support/H264ReferenceDecoder.h"
#include "support/ScriptedStreamFeeder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace VideoKit {

using Frame = std::vector<uint8_t>;

inline std::vector<Frame> referenceFrames(const QxTest::ScriptedStreamFeeder& feeder)
{
    const int width = feeder.width(), height = feeder.height();
    const int frames = feeder.framesSent();
    std::vector<std::vector<uint8_t>> yuv(size_t(frames), std::vector<uint8_t>(size_t(width) * height * 3 / 2));
    for (int s = 0; s < feeder.sliceCount(); ++s) {
        const auto& slice = feeder.slices()[size_t(s)];
        const auto pictures = QxTest::H264ReferenceDecoder::decode(feeder.accessUnits(s));
        for (size_t f = 0; f < pictures.size() && f < yuv.size(); ++f) {
            const uint8_t* src = pictures[f].yuv.data();
            for (int p = 0; p < 3; ++p) {
                const int shift = p ? 1 : 0;
                const int planeWidth = width >> shift, sliceWidth = slice.width >> shift;
                uint8_t* plane = yuv[f].data() + (p == 0 ? 0 : size_t(width) * height * (p == 1 ? 4 : 5) / 4);
                for (int row = 0; row < (slice.height >> shift); ++row, src += sliceWidth)
                    std::copy(src, src + sliceWidth,
                              plane + size_t((slice.y >> shift) + row) * planeWidth + (slice.x >> shift));
            }
        }
    }
    std::vector<Frame> out;
    for (const auto& picture : yuv) {
        const uint8_t* y = picture.data();
        const uint8_t* u = y + size_t(width) * height;
        const uint8_t* v = u + size_t(width) * height / 4;
        Frame bgra(size_t(width) * height * 4);
        PixelKernels::yuv420ToBgra({y, width}, {u, width / 2}, {v, width / 2}, bgra.data(), width * 4, width,
                                   height, 0);
        out.push_back(std::move(bgra));
    }
    return out;
}

inline bool sameColours(const Frame& expected, const Frame& actual)
{
    if (expected.size() != actual.size())
        return false;
    for (size_t i = 0; i < expected.size(); ++i)
        if (i % 4 != 3 && std::abs(int(expected[i]) - int(actual[i])) > 1)
            return false;
    return true;
}

// "" when every received frame equals a reference, later frames later ones;
// else which frame did not.
inline std::string matchInOrder(const std::vector<Frame>& received, const std::vector<Frame>& references)
{
    size_t next = 0;
    for (size_t r = 0; r < received.size(); ++r) {
        while (next < references.size() && !sameColours(references[next], received[r]))
            ++next;
        if (next == references.size())
            return "received frame " + std::to_string(r) + " matches no reference in order";
        ++next;
    }
    return std::string();
}

} // namespace VideoKit
