/*
 * Exercises the arithmetic that ties a remote frame to a local viewport: a scale, an origin within
 * the frame, and the mappings between both coordinate systems. The tests set frame and viewport
 * first, because the minimum scale follows from the two, then change scale or origin and compare
 * with values worked out by hand. Scales are kept in whole hundredths, cut down rather than
 * rounded. The last test covers sizes whose plain ratio could not be divided by.
 */
#include "display/ZoomCalculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using Receiver::ZoomCalculator;
using Utilities::Pixel::Point;
using Utilities::Pixel::Rectangle;

namespace {

std::unique_ptr<ZoomCalculator> calculator(int frameWidth, int frameHeight, int viewWidth, int viewHeight)
{
    auto z = std::make_unique<ZoomCalculator>();
    z->setFrameSize(frameWidth, frameHeight);
    z->setViewportSize(viewWidth, viewHeight);
    return z;
}

} // namespace

TEST(ZoomCalculator, FitScaleAndViewportCap)
{
    // The fit is the smaller of the two ratios: 960/1920 = 0.5 against 1080/1080 = 1.0.
    auto z = calculator(1920, 1080, 960, 1080);
    EXPECT_EQ(960, z->viewportRect().width());
    EXPECT_DOUBLE_EQ(0.5, z->minimumScale());
    // A factor of 0.0 lies below the minimum, so the clamp brings the scale to exactly the fit.
    z->zoomBy(0.0);
    EXPECT_DOUBLE_EQ(0.5, z->scale());

    auto big = calculator(800, 600, 3000, 2000);
    EXPECT_EQ(800, big->viewportRect().width());
    EXPECT_EQ(600, big->viewportRect().height());
    EXPECT_DOUBLE_EQ(1.0, big->minimumScale());
}

TEST(ZoomCalculator, ScalesAreClampedAndTruncated)
{
    struct Case {
        double request, expected;
    };
    auto z = calculator(1000, 1000, 200, 200); // minimum 0.2
    // 5.0 and 0.1 hit the limits 4.0 and 0.2. The others lose what lies past the second decimal;
    // 1.15 gives 1.14 because 1.15 x 100 is just below 115 as a double.
    for (const Case& c : {Case{5.0, 4.0}, Case{0.333, 0.33}, Case{1.15, 1.14}, Case{0.1, 0.2}, Case{2.999, 2.99}}) {
        z->setScale(c.request);
        EXPECT_DOUBLE_EQ(c.expected, z->scale()) << c.request;
        EXPECT_DOUBLE_EQ(c.expected, z->zoomScale()->factor());
    }
    EXPECT_FALSE(z->setScale(2.99, z->origin()));
}

TEST(ZoomCalculator, GestureEndSnapsInsideTheBand)
{
    struct Case {
        int viewport; // on a 1000 x 1000 frame; sets the minimum scale
        double scale;
        double afterEnd;
    };
    const Case cases[] = {
        {200, 0.85, 1.0}, {200, 0.79, 0.79}, {200, 1.17, 1.17}, {200, 1.15, 1.0},
        {200, 1.16, 1.0}, // 1.16 x 100 truncates to 115: inside the band {200, 0.8, 1.0}, {200, 1.0, 1.0},
        // minimum 0.8: the band is 0.9 .. 1.25
        {800, 0.89, 0.89}, {800, 0.9, 1.0}, {800, 1.25, 1.0}, {800, 1.26, 1.26},
    };
    for (const Case& c : cases) {
        auto z = calculator(1000, 1000, c.viewport, c.viewport);
        z->beginGesture();
        EXPECT_TRUE(z->gestureActive());
        z->zoomBy(c.scale); // relative to the scale at the gesture's start (1.0)
        z->zoomBy(c.scale); // still relative to the start, not compounding
        // The left side truncates as the calculator does, so 1.15 gives 114. The right side adds
        // 0.5 because a stored 1.14 times 100 can fall just short of 114.
        EXPECT_EQ(static_cast<int>(c.scale * 100), static_cast<int>(z->scale() * 100 + 0.5));
        const bool snapped = z->endGesture();
        EXPECT_FALSE(z->gestureActive());
        EXPECT_DOUBLE_EQ(c.afterEnd, z->scale()) << c.viewport << " " << c.scale;
        EXPECT_EQ(c.afterEnd == 1.0 && c.scale != 1.0, snapped);
    }
}

TEST(ZoomCalculator, PanIsConfinedToTheFrameAndWideViewsAreCentred)
{
    auto z = calculator(1000, 800, 500, 400);
    z->setScale(1.0);
    EXPECT_TRUE(z->pan(300, 200));
    EXPECT_EQ(Point(300, 200), z->origin());
    // At scale 1.0 the view covers 500 x 400 of the 1000 x 800 frame, so the origin can go no
    // further than (1000 - 500, 800 - 400).
    z->pan(10000, 10000);
    EXPECT_EQ(Point(500, 400), z->origin()); // right and bottom edges
    z->pan(-10000, -10);
    EXPECT_EQ(Point(0, 390), z->origin());
    z->setScale(2.0);
    z->pan(100, 0); // local 100 at scale 2 is 50 remote
    EXPECT_EQ(Point(50, 390), z->origin());

    // A visible rectangle larger than the frame is centred on it.
    auto wide = calculator(100, 100, 100, 100);
    wide->setFrameSize(100, 100);
    // setScaleFactor goes below the minimum of 1.0, to which setScale would clamp. The view then
    // spans 200 remote pixels over a frame of 100, so the origin becomes (100 - 200) / 2 = -50 and
    // the requested 40 has no effect.
    wide->setScaleFactor(0.5);
    wide->scrollTo(40, 40);
    EXPECT_EQ(Point(-50, -50), wide->origin());
}

TEST(ZoomCalculator, ZoomAtKeepsThePointUnderTheFingers)
{
    auto z = calculator(1000, 1000, 1000, 1000);
    EXPECT_TRUE(z->zoomAt(2.0, 500, 300));
    EXPECT_DOUBLE_EQ(2.0, z->scale());
    Point p(500, 300);
    EXPECT_TRUE(z->mapToRemote(p));
    EXPECT_EQ(Point(500, 300), p);
    // At scale 2.0 the point lies 500/2 and 300/2 remote pixels from the origin, hence 500 - 250
    // and 300 - 150.
    EXPECT_EQ(Point(250, 150), z->origin());

    // About a point outside the frame: zooms, the origin is only confined.
    auto outside = calculator(100, 100, 100, 100);
    outside->zoomAt(2.0, 150, 150);
    EXPECT_DOUBLE_EQ(2.0, outside->scale());
    EXPECT_EQ(Point(0, 0), outside->origin());
}

TEST(ZoomCalculator, Mappings)
{
    auto z = calculator(1000, 1000, 500, 500);
    z->setScale(2.0, Point(100, 100));
    EXPECT_EQ(Rectangle(100, 100, 250, 250), z->visibleRect());
    Point local(101, 100);
    EXPECT_TRUE(z->mapToLocal(local));
    EXPECT_EQ(Point(2, 0), local);
    // Local to remote divides and drops the fraction: 3/2 gives 1 and 5/2 gives 2, added to the
    // origin 100.
    Point remote(3, 5);
    EXPECT_TRUE(z->mapToRemote(remote));
    EXPECT_EQ(Point(101, 102), remote);

    // A rectangle starting at the origin starts at local 0; one reaching
    // left of the origin covers its whole span on that side.
    Rectangle r;
    r.setCoords(100, 100, 109, 104);
    z->mapRectToLocal(r);
    Rectangle expected;
    expected.setCoords(0, 0, 19, 9);
    EXPECT_EQ(expected, r);
    // Offsets left of the origin mirror those to its right. Offset 2 ends at local 5, so 98 maps
    // to -5; the right edge, offset 1, ends at 3.
    r.setCoords(98, 100, 101, 100);
    z->mapRectToLocal(r);
    expected.setCoords(-5, 0, 3, 1);
    EXPECT_EQ(expected, r);

    Rectangle clip;
    clip.setCoords(50, 50, 120, 400);
    EXPECT_TRUE(z->clipToVisible(clip));
    expected.setCoords(100, 100, 120, 349);
    EXPECT_EQ(expected, clip);
    clip.setCoords(0, 0, 10, 10);
    EXPECT_FALSE(z->clipToVisible(clip));
    EXPECT_TRUE(z->extendsOutsideFrame(-1, 0, 10, 10));
    EXPECT_FALSE(z->extendsOutsideFrame(0, 0, 999, 999));
}

TEST(ZoomCalculator, TinyOrEmptyViewportsAndFramesKeepADivisibleScale)
{
    struct Case {
        int frameWidth, frameHeight, viewWidth, viewHeight;
        double minimum;
    };
    // 10/1920 is about 0.005, which truncates to 0 hundredths; the floor of 0.01 keeps the
    // divisions below defined. With a frame side of 0 there is no ratio to take and the minimum is
    // 1.0.
    const Case cases[] = {
        {1920, 1080, 10, 10, 0.01}, // under a hundredth of the frame
        {1920, 1080, 0, 0, 0.01},   // empty desktop
        {1920, 1080, -5, -5, 0.01},
        {0, 0, 0, 0, 1.0}, // nothing to fit
        {1920, 0, 100, 0, 1.0},
    };
    for (const Case& c : cases) {
        auto z = calculator(c.frameWidth, c.frameHeight, c.viewWidth, c.viewHeight);
        const std::string name = std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight) + " in " +
                                 std::to_string(c.viewWidth) + "x" + std::to_string(c.viewHeight);
        EXPECT_DOUBLE_EQ(c.minimum, z->minimumScale()) << name;
        z->zoomBy(0.0);
        EXPECT_DOUBLE_EQ(c.minimum, z->scale()) << name;
        EXPECT_EQ(static_cast<int>(z->viewportRect().width() / c.minimum), z->visibleWidth()) << name;
        EXPECT_EQ(static_cast<int>(z->viewportRect().height() / c.minimum), z->visibleHeight()) << name;
        Point p(3, 4);
        z->mapToRemote(p);
        EXPECT_EQ(Point(static_cast<int>(3 / c.minimum), static_cast<int>(4 / c.minimum)) + z->origin(), p) << name;

        // The viewport grows: the scale stays usable and the fit follows.
        z->setFrameSize(1920, 1080);
        z->setViewportSize(960, 540);
        EXPECT_EQ(static_cast<int>(960 / z->scale()), z->visibleWidth()) << name;
        z->zoomBy(0.0);
        EXPECT_DOUBLE_EQ(0.5, z->scale()) << name;
    }

    // Scales that cannot divide are refused or clamped.
    auto z = calculator(1000, 1000, 200, 200);
    EXPECT_FALSE(z->setScaleFactor(0.0));
    EXPECT_FALSE(z->setScaleFactor(-1.0));
    EXPECT_FALSE(z->setScaleFactor(std::nan("")));
    EXPECT_DOUBLE_EQ(1.0, z->scale());
    // NaN fails ordinary comparisons, so a plain range check could let it through. setScale must
    // land on the minimum, where setScaleFactor refuses and keeps 1.0.
    z->setScale(std::nan(""));
    EXPECT_DOUBLE_EQ(0.2, z->scale());
    // 2000000000 / 0.2 is 10^10, beyond an int. The sign checks catch a result that wraps round.
    Point far(2000000000, -2000000000);
    z->mapToRemote(far); // stays an int
    EXPECT_GT(far.x, 0);
    EXPECT_LT(far.y, 0);
}
