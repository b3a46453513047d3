#pragma once
// A pixel rectangle whose right and bottom edges belong to it: it covers the
// columns left..right and the rows top..bottom. Empty or inverted rectangles
// are allowed; the operations compute with the numbers as they are.
#include "gestures/Point.h"

#include <cstdint>

namespace Utilities {
namespace Pixel {

class Rectangle
{
public:
    Rectangle() = default;
    // right = x + width - 1, bottom = y + height - 1.
    Rectangle(int32_t x, int32_t y, int32_t width, int32_t height)
        : left(x), top(y), right(x + width - 1), bottom(y + height - 1)
    {
    }

    void setCoords(int32_t l, int32_t t, int32_t r, int32_t b) { left = l; top = t; right = r; bottom = b; }
    void clear() { setCoords(0, 0, 0, 0); }
    void assign(const Rectangle& other) { *this = other; }

    bool operator==(const Rectangle& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const Rectangle& o) const { return !(*this == o); }

    int32_t width() const { return right - left + 1; }
    int32_t height() const { return bottom - top + 1; }
    int32_t area() const { return width() * height(); }
    Point topLeft() const { return Point(left, top); }
    Point bottomRight() const { return Point(right, bottom); }

    void setWidth(int32_t w) { right = left + w - 1; }
    void setHeight(int32_t h) { bottom = top + h - 1; }
    void setSize(int32_t w, int32_t h) { setWidth(w); setHeight(h); }
    void moveTo(int32_t x, int32_t y) { moveLeft(x); moveTop(y); }
    void moveLeft(int32_t x) { right += x - left; left = x; }
    void moveTop(int32_t y) { bottom += y - top; top = y; }

    bool contains(const Point& p) const { return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom; }

    int32_t clampX(int32_t x) const;
    int32_t clampY(int32_t y) const;
    // Clamps both coordinates; returns true.
    bool clampPoint(Point& p) const;
    // Clamps x; answers whether y already lay within top..bottom.
    bool clampPointX(Point& p) const;
    // Clamps y; answers whether x already lay within left..right.
    bool clampPointY(Point& p) const;

    // out = the overlap. True only when out.left < out.right and out.top <
    // out.bottom: an overlap one pixel wide or high answers false.
    bool intersect(const Rectangle& other, Rectangle& out) const;
    // out = the smallest rectangle holding both.
    void unite(const Rectangle& other, Rectangle& out) const;

    // Moves inner into this rectangle keeping its size; an inner rectangle
    // larger than this one is centred (the odd pixel overhangs right or
    // bottom) and the answer is false.
    bool moveInsideHorizontally(Rectangle& inner) const;
    bool moveInsideVertically(Rectangle& inner) const;
    // Both moves; true only when both answered true.
    bool moveInside(Rectangle& inner) const;

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

} // namespace Pixel
} // namespace Utilities
