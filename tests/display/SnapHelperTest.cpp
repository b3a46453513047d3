#include "display/SnapHelper.h"

#include "FakeScreenLayout.h"

#include <gtest/gtest.h>

using DisplayTest::FakeScreenLayout;
using Receiver::SnapHelper;

namespace {

std::shared_ptr<FakeScreenLayout> layout(QList<QRect> screens)
{
    return std::make_shared<FakeScreenLayout>(std::move(screens));
}

} // namespace

TEST(SnapHelper, SideBySideScreensSnapLeftAndRightEdgesWithinTheDistance)
{
    SnapHelper snap(layout({QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}), 10);
    EXPECT_EQ(QList<int>({0, 1920, 3840}), snap.xEdges());
    EXPECT_EQ(QList<int>({0, 1080}), snap.yEdges());

    struct Case { int left; int expected; };
    const Case cases[] = {
        {1915, 1920}, // left side 5 px from a screen edge
        {1911, 1920}, // 9 px snaps
        {1910, 1910}, // 10 px does not
        {3035, 3040}, // right side (3835) onto 3840
        {3030, 3030}, // right side 10 px away
        {-9, 0},      // left side onto the smallest edge
        {-805, -805}, // right side near 0: the smallest edge is no right-side target
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, snap.snapX(c.left, c.left + 800)) << "left " << c.left;
    EXPECT_EQ(1080 - 300, snap.snapY(1080 - 305, 1080 - 5));
}

TEST(SnapHelper, FarBoundaryUsesTheFirstScreensSizeAndOnlyScreenZeroRebuilds)
{
    auto screens = layout({QRect(0, 0, 1920, 1080), QRect(0, 1080, 1280, 1024)});
    SnapHelper snap(screens, 10);
    EXPECT_EQ(QList<int>({0, 1920}), snap.xEdges());
    EXPECT_EQ(QList<int>({0, 1080, 2160}), snap.yEdges());

    screens->screens[0] = QRect(0, 0, 2560, 1080);
    snap.slotScreenResized(1);
    EXPECT_EQ(QList<int>({0, 1920}), snap.xEdges());
    snap.slotScreenResized(0);
    EXPECT_EQ(QList<int>({0, 2560}), snap.xEdges());
}

TEST(SnapHelper, NoScreensLeaveCoordinatesUnchanged)
{
    SnapHelper snap(layout({}), 10);
    EXPECT_TRUE(snap.xEdges().isEmpty());
    EXPECT_EQ(3, snap.snapX(3, 803));
    EXPECT_EQ(-4, snap.snapY(-4, 496));
}
