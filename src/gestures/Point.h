#pragma once
// A screen pixel position, also used as a pair of sizes or offsets.
#include <cstdint>

namespace Utilities {
namespace Pixel {

class Point
{
public:
    Point() = default;
    Point(int32_t px, int32_t py) : x(px), y(py) {}

    void clear() { x = 0; y = 0; }

    bool operator==(const Point& p) const { return x == p.x && y == p.y; }
    bool operator!=(const Point& p) const { return !(*this == p); }

    Point operator+(const Point& p) const { return Point(x + p.x, y + p.y); }
    Point operator-(const Point& p) const { return Point(x - p.x, y - p.y); }
    Point& operator+=(const Point& p) { x += p.x; y += p.y; return *this; }
    Point& operator-=(const Point& p) { x -= p.x; y -= p.y; return *this; }

    // Each coordinate computed in double precision and truncated toward zero.
    Point operator*(double f) const { return Point(static_cast<int32_t>(x * f), static_cast<int32_t>(y * f)); }
    Point operator/(double f) const { return Point(static_cast<int32_t>(x / f), static_cast<int32_t>(y / f)); }
    Point& operator*=(double f) { return *this = *this * f; }
    Point& operator/=(double f) { return *this = *this / f; }

    int32_t x = 0;
    int32_t y = 0;
};

} // namespace Pixel
} // namespace Utilities
