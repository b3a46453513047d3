#pragma once
// An image of a given size placed with its hot spot on a position (the remote
// cursor).
#include "gestures/Point.h"
#include "gestures/Rectangle.h"

#include <cstdint>

namespace Utilities {
namespace Pixel {

class Placement
{
public:
    Placement() = default;
    Placement(const Point& pos, int32_t w, int32_t h, const Point& hot)
        : position(pos), hotSpot(hot), width(w), height(h)
    {
    }
    Placement(const Point& pos, const Rectangle& size, const Point& hot)
        : Placement(pos, size.width(), size.height(), hot)
    {
    }

    // The image's rectangle: top-left at position - hotSpot.
    Rectangle rectangle() const
    {
        const Point topLeft = position - hotSpot;
        return Rectangle(topLeft.x, topLeft.y, width, height);
    }

    Point position;
    Point hotSpot;
    int32_t width = 0;
    int32_t height = 0;
};

} // namespace Pixel
} // namespace Utilities
