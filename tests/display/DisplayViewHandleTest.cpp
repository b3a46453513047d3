/*
 * Checks how the small handle on a display window is dragged, clicked, kept within its window and
 * shown. The fixture places window and handle at known coordinates without showing them, and its
 * mouse() helper sends presses, moves and releases directly to the handle. Positions are global,
 * since the handle is a top-level widget of its own, and the expected values follow from the
 * window's left edge 100, its width 800, the handle's width 83 and the menubar offset 51.
 */
#include "display/WinDisplayViewHandle.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

using Receiver::WinDisplayViewHandle;

namespace {

// A hidden display window at (100, 200), 800 wide, and its handle with the
// menubar offset 51. Hidden top-level widgets move at once.
struct HandleFixture : ::testing::Test
{
    HandleFixture()
    {
        window.setGeometry(100, 200, 800, 500);
        handle.setMenuOffset(51);
        handle.setWindowPosition(100, 200);
        // The y is the window's top plus the menubar offset: 200 + 51 = 251.
        handle.move(400, 251);
    }

    // The local position is worked out from where the handle is now, so each event of a drag stays
    // right after the handle has moved. As in real Qt events, a move names no changed button but
    // has the left one held, and a release names the button with none held.
    void mouse(QEvent::Type type, int globalX)
    {
        const QPointF global(globalX, 260);
        const QPointF local = global - QPointF(handle.pos());
        QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&handle, &event);
    }

    // Must stay declared before the handle. Members are destroyed in reverse order, so the handle
    // goes first and leaves its parent; the other way round the window would delete a child that
    // is not on the heap.
    QWidget window;
    WinDisplayViewHandle handle{&window};
};

} // namespace

TEST_F(HandleFixture, ClickCountsWithinFivePixelsOfThePress)
{
    QSignalSpy clicks(&handle, &WinDisplayViewHandle::clicked);
    struct Case { int step; bool click; };
    for (const Case& c : {Case{5, true}, Case{-5, true}, Case{6, false}, Case{-6, false}}) {
        // The previous case dragged the handle away, so each one starts again from x 400.
        handle.move(400, 251);
        clicks.clear();
        mouse(QEvent::MouseButtonPress, 430);
        mouse(QEvent::MouseMove, 430 + c.step);
        EXPECT_EQ(400 + c.step, handle.x());
        mouse(QEvent::MouseButtonRelease, 430 + c.step);
        EXPECT_EQ(c.click ? 1 : 0, clicks.count()) << c.step;
    }
}

TEST_F(HandleFixture, DragsStopAtTheWindowEdgesAndOnlyXFollows)
{
    mouse(QEvent::MouseButtonPress, 430);
    mouse(QEvent::MouseMove, 2000);
    // The pointer moved by 1570, which would put the handle at 1970. It stops at 100 + 800 - 83 =
    // 817.
    EXPECT_EQ(QPoint(100 + 800 - 83, 251), handle.pos()); // right edges meet
    // Still the same drag: 430 to -500 would give -530, and the window's left edge 100 holds it.
    mouse(QEvent::MouseMove, -500);
    EXPECT_EQ(QPoint(100, 251), handle.pos());
    mouse(QEvent::MouseButtonRelease, -500);
}

TEST_F(HandleFixture, FollowsItsWindowWithinItsWidthAndBelowTheMenuOffset)
{
    window.move(400, 300); // +300, +100
    handle.followWindow();
    EXPECT_EQ(QPoint(700, 351), handle.pos());

    handle.move(window.x() + 800 - 83, 351); // at the right end
    handle.followWindow();
    window.move(900, 300);
    handle.followWindow();
    // The handle was at the right end, 1117, and moves the window's 500 pixels to 1617, again the
    // right end.
    EXPECT_EQ(QPoint(900 + 800 - 83, 351), handle.pos());

    // Never lower than the window's top plus the menu offset; at the top
    // with the menubar hidden it stays on the window's top.
    window.move(900, 250);
    handle.followWindow();
    EXPECT_EQ(301, handle.y());
    handle.setMenuShown(false);
    // With the menubar hidden, y may lie from the window's top 250 to 250 + 51 = 301, so 240 is
    // raised and 400 lowered. With it shown, even 250 becomes 301.
    EXPECT_EQ(250, handle.clampY(240, 250));
    EXPECT_EQ(301, handle.clampY(400, 250));
    handle.setMenuShown(true);
    EXPECT_EQ(301, handle.clampY(250, 250));
}

TEST_F(HandleFixture, ShownOnlyForTheActiveWindowAndReportsItsGeometry)
{
    window.show();
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    handle.showHandle();
    EXPECT_FALSE(handle.isVisible());

    QApplication::setActiveWindow(&window);
    if (QApplication::activeWindow() != &window)
        GTEST_SKIP() << "the platform does not activate windows on request";
    QSignalSpy reports(&handle, &WinDisplayViewHandle::displayViewHandleGeometryInfo);
    handle.showHandle();
    EXPECT_TRUE(handle.isVisible());
    // wait() counts signals sent from now on, so the report has to come from the event loop after
    // showHandle() has returned.
    ASSERT_TRUE(reports.wait(2000));
    EXPECT_EQ(83, reports.last().at(0).toInt());
    EXPECT_EQ(24, reports.last().at(1).toInt());
    handle.hideHandle();
    EXPECT_FALSE(handle.isVisible());
}

TEST(DisplayViewHandle, DesktopVariantIsAFramelessTranslucentTool)
{
    QWidget window;
    WinDisplayViewHandle handle(&window);
    // A window of its own, owned by the display window.
    EXPECT_TRUE(handle.isWindow());
    EXPECT_EQ(&window, handle.parentWidget());
    EXPECT_TRUE(handle.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(handle.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(handle.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(QSize(83, 24), handle.size());
    handle.setHandleImage(false);
    EXPECT_TRUE(handle.bg->styleSheet().contains(QStringLiteral("handler-borderless")));
    handle.slotMenuHidden();
    // The handle is never shown here, so isVisible() would be false for both arrows. isVisibleTo()
    // tells which one would appear with the handle.
    EXPECT_FALSE(handle.handlerArrowUp->isVisibleTo(&handle));
    EXPECT_TRUE(handle.handlerArrowDown->isVisibleTo(&handle));
}
