/*
 * Fits points and rectangles into a rectangle whose edges are inclusive, and computes overlaps and
 * enclosing rectangles. Points are clamped axis by axis, and rectangles are shifted one axis at a
 * time by a shared span helper.
 */
#include "gestures/Rectangle.h"

#include <algorithm>

namespace Utilities {
namespace Pixel {

namespace {

// Moves [start, end] inside [outerStart, outerEnd] keeping its length.
bool moveSpanInside(int32_t outerStart, int32_t outerEnd, int32_t& start, int32_t& end)
{
    const int32_t length = end - start;
    const int32_t excess = (outerEnd - outerStart) - length;
    if (excess < 0) {
        // With outer 0..9 and inner 0..14, length is 14 and excess is 9 - 14 = -5. Division
        // truncates toward zero, so start becomes -2 and end 12: two columns overhang before and
        // three after.
        start = outerStart + excess / 2;
        end = start + length;
        return false;
    }
    if (start < outerStart) {
        start = outerStart;
        end = start + length;
    } else if (end > outerEnd) {
        end = outerEnd;
        start = end - length;
    }
    return true;
}

} // namespace

int32_t Rectangle::clampX(int32_t x) const
{
    if (x < left)
        x = left;
    // The right edge is tested last, so in an inverted rectangle it wins: with left 5 and right 2,
    // x = 3 becomes 5 and then 2.
    if (x > right)
        x = right;
    return x;
}

int32_t Rectangle::clampY(int32_t y) const
{
    if (y < top)
        y = top;
    if (y > bottom)
        y = bottom;
    return y;
}

bool Rectangle::clampPoint(Point& p) const
{
    p.x = clampX(p.x);
    p.y = clampY(p.y);
    return true;
}

bool Rectangle::clampPointX(Point& p) const
{
    p.x = clampX(p.x);
    return top <= p.y && p.y <= bottom;
}

bool Rectangle::clampPointY(Point& p) const
{
    p.y = clampY(p.y);
    return left <= p.x && p.x <= right;
}

bool Rectangle::intersect(const Rectangle& other, Rectangle& out) const
{
    // The values are computed before setCoords assigns, so out may be one of the operands.
    out.setCoords(std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                  std::min(bottom, other.bottom));
    return out.left < out.right && out.top < out.bottom;
}

void Rectangle::unite(const Rectangle& other, Rectangle& out) const
{
    out.setCoords(std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                  std::max(bottom, other.bottom));
}

bool Rectangle::moveInsideHorizontally(Rectangle& inner) const
{
    return moveSpanInside(left, right, inner.left, inner.right);
}

bool Rectangle::moveInsideVertically(Rectangle& inner) const
{
    return moveSpanInside(top, bottom, inner.top, inner.bottom);
}

bool Rectangle::moveInside(Rectangle& inner) const
{
    // Both moves run before the answers are combined; joining the calls with && would skip the
    // vertical move when the width does not fit.
    const bool horizontal = moveInsideHorizontally(inner);
    const bool vertical = moveInsideVertically(inner);
    return horizontal && vertical;
}

} // namespace Pixel
} // namespace Utilities
