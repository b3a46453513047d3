#pragma once
// A frame for the legacy image decoders' fuzz targets: a rectangle of w x h
// pixels inside a canary border. check() aborts when any pixel outside the
// rectangle lost its canary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

class FuzzCanaryFrame
{
public:
    static constexpr uint32_t kCanary = 0xA5C3E1F7u;
    static constexpr int kBorder = 8;

    FuzzCanaryFrame(int w, int h)
        : width(w + 2 * kBorder), height(h + 2 * kBorder), rectWidth(w), rectHeight(h),
          pixels(std::size_t(width) * std::size_t(height), kCanary)
    {
    }
    // The rectangle's top-left pixel; rows are width pixels apart.
    uint32_t* rect() { return pixels.data() + std::size_t(kBorder) * std::size_t(width) + kBorder; }
    void checkCanaries() const
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside =
                    x >= kBorder && x < kBorder + rectWidth && y >= kBorder && y < kBorder + rectHeight;
                if (!inside && pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] != kCanary)
                    std::abort();
            }
    }

    int width, height, rectWidth, rectHeight;
    std::vector<uint32_t> pixels;
};
