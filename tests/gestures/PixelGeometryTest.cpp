/*
 * Pins down the integer geometry of pixel rectangles, points and placements, where an error of one
 * pixel is easy to make. Rectangles hold inclusive edges, so the width is right - left + 1, and
 * the expected values are mostly given as edges for that reason. The clamping and moving calls
 * change their argument in place and answer whether it ended up inside. A placement derives its
 * rectangle from a position, a size and a hot spot.
 */
#include "gestures/Placement.h"
#include "gestures/Point.h"
#include "gestures/Rectangle.h"

#include <gtest/gtest.h>

using Utilities::Pixel::Placement;
using Utilities::Pixel::Point;
using Utilities::Pixel::Rectangle;

namespace {

// Takes the four inclusive edges, unlike the constructor, which takes left, top, width and height.
Rectangle coords(int l, int t, int r, int b)
{
    Rectangle rect;
    rect.setCoords(l, t, r, b);
    return rect;
}

} // namespace

TEST(PixelRectangle, EdgesAreInclusive)
{
    const Rectangle r(10, 20, 5, 3);
    // The right edge is 10 + 5 - 1 = 14 and the bottom edge 20 + 3 - 1 = 22.
    EXPECT_EQ(coords(10, 20, 14, 22), r);
    EXPECT_EQ(5, r.width());
    EXPECT_EQ(3, r.height());
    EXPECT_EQ(15, r.area());
    EXPECT_TRUE(r.contains(Point(14, 22)));
    EXPECT_TRUE(r.contains(Point(10, 20)));
    EXPECT_FALSE(r.contains(Point(15, 22)));
    EXPECT_FALSE(r.contains(Point(14, 23)));
    // A default rectangle covers one pixel; it is not empty.
    EXPECT_EQ(1, Rectangle().area());
}

TEST(PixelRectangle, MovesAndSizesKeepTheOtherDimension)
{
    Rectangle r(10, 20, 5, 3);
    r.moveTo(-2, 4);
    EXPECT_EQ(coords(-2, 4, 2, 6), r);
    r.moveLeft(100);
    EXPECT_EQ(coords(100, 4, 104, 6), r);
    // Sizing keeps the top left corner: one column is 100..100, ten rows are 4..13.
    r.setSize(1, 10);
    EXPECT_EQ(coords(100, 4, 100, 13), r);
    EXPECT_EQ(Point(100, 4), r.topLeft());
    EXPECT_EQ(Point(100, 13), r.bottomRight());
}

TEST(PixelRectangle, IntersectIsStrictAndUniteBounds)
{
    struct Case {
        Rectangle a, b, out;
        bool result;
    };
    // The output is written even when the answer is false: the larger left and top with the
    // smaller right and bottom. Rectangles that lie apart therefore give crossed edges such as
    // 30..9, so the answer must be checked before the output is used. An overlap of a single
    // column or row also counts as false.
    const Case cases[] = {
        {coords(0, 0, 9, 9), coords(9, 0, 20, 9), coords(9, 0, 9, 9), false},   // one column overlap
        {coords(0, 0, 9, 9), coords(0, 9, 9, 20), coords(0, 9, 9, 9), false},   // one row overlap
        {coords(0, 0, 9, 9), coords(5, 5, 20, 20), coords(5, 5, 9, 9), true},
        {coords(0, 0, 9, 9), coords(30, 30, 40, 40), coords(30, 30, 9, 9), false},
    };
    for (const Case& c : cases) {
        Rectangle out;
        EXPECT_EQ(c.result, c.a.intersect(c.b, out));
        EXPECT_EQ(c.out, out);
    }
    Rectangle united;
    coords(0, 0, 9, 9).unite(coords(5, -3, 20, 4), united);
    EXPECT_EQ(coords(0, -3, 20, 9), united);
}

TEST(PixelRectangle, Clamping)
{
    const Rectangle r = coords(0, 0, 99, 99);
    EXPECT_EQ(99, r.clampX(150));
    EXPECT_EQ(0, r.clampX(-3));
    EXPECT_EQ(50, r.clampY(50));

    Point p(150, 300);
    // False because y = 300 is still outside after x was clamped; clamping y next brings the point
    // inside.
    EXPECT_FALSE(r.clampPointX(p));
    EXPECT_EQ(Point(99, 300), p);
    EXPECT_TRUE(r.clampPointY(p));
    EXPECT_EQ(Point(99, 99), p);

    Point q(-5, 120);
    EXPECT_TRUE(r.clampPoint(q));
    EXPECT_EQ(Point(0, 99), q);
}

TEST(PixelRectangle, MoveInside)
{
    struct Case {
        int innerLeft, innerRight, expectLeft, expectRight;
        bool result;
    };
    // A range that does not fit is centred. 0..102 is 103 wide against 100, so of the 3 extra
    // pixels one overhangs on the left and two on the right.
    const Case cases[] = {
        {-5, 14, 0, 19, true},
        {95, 104, 90, 99, true},
        {10, 20, 10, 20, true},
        {0, 102, -1, 101, false},  // wider: the odd pixel overhangs right
        {0, 101, -1, 100, false},
    };
    const Rectangle outer = coords(0, 0, 99, 99);
    for (const Case& c : cases) {
        Rectangle h = coords(c.innerLeft, 5, c.innerRight, 6);
        EXPECT_EQ(c.result, outer.moveInsideHorizontally(h)) << c.innerLeft << ".." << c.innerRight;
        EXPECT_EQ(coords(c.expectLeft, 5, c.expectRight, 6), h);
        Rectangle v = coords(5, c.innerLeft, 6, c.innerRight);
        EXPECT_EQ(c.result, outer.moveInsideVertically(v));
        EXPECT_EQ(coords(5, c.expectLeft, 6, c.expectRight), v);
    }
    // Both moves happen even when the first one answers false.
    Rectangle both = coords(0, -5, 102, 14);
    EXPECT_FALSE(outer.moveInside(both));
    EXPECT_EQ(coords(-1, 0, 101, 19), both);
}

TEST(PixelPoint, ArithmeticTruncatesTowardZero)
{
    // -3.5 becomes -3; rounding down would give -4.
    EXPECT_EQ(Point(3, -3), Point(7, -7) * 0.5);
    EXPECT_EQ(Point(3, -3), Point(7, -7) / 2.0);
    Point p(1, 2);
    p += Point(10, 20);
    EXPECT_EQ(Point(11, 22), p);
    p -= Point(1, 2);
    EXPECT_EQ(Point(10, 20), p);
    p *= 1.5;
    EXPECT_EQ(Point(15, 30), p);
    p /= 4.0;
    EXPECT_EQ(Point(3, 7), p);
    EXPECT_EQ(Point(4, 9), Point(3, 7) + Point(1, 2));
    EXPECT_NE(Point(4, 9), Point(4, 8));
    p.clear();
    EXPECT_EQ(Point(0, 0), p);
}

TEST(PixelPlacement, RectangleStartsAtPositionMinusHotSpot)
{
    const Placement placement(Point(100, 50), 32, 32, Point(4, 2));
    // Left is 100 - 4 = 96 and right 96 + 32 - 1 = 127.
    EXPECT_EQ(coords(96, 48, 127, 79), placement.rectangle());
    // Only the size of the given rectangle counts; its own corner (7, 7) is ignored.
    const Placement fromRect(Point(100, 50), Rectangle(7, 7, 32, 32), Point(4, 2));
    EXPECT_EQ(placement.rectangle(), fromRect.rectangle());
}
