// Display windows on a real X server (Xvfb under the test script): moves are
// confirmed by the server after the call, pictures come from the screen.
#include "WindowTestSupport.h"

#include "display/Bitmap.h"
#include "display/DisplayViewMenubar.h"
#include "display/WindowSelectWidget.h"
#include "display/WindowThumbWidget.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace Receiver;
using namespace DisplayTest;

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void mouse(QWidget* window, QEvent::Type type, QPoint global)
{
    const QPointF local = QPointF(global - window->pos());
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

} // namespace

TEST(DisplayWindowOnScreenTest, ADragEndsWithTheStoredPositionEqualToTheWindows)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X display (platform " << QGuiApplication::platformName().toStdString() << ")";
    RecordingDirector director;
    QScreen* screen = QGuiApplication::primaryScreen();
    WindowUnderTest w(director, {screen->geometry()}, 640, 400);
    w.attach();
    DisplayViewWindow& win = *w.window;
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    win.move(100, 100);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return win.pos() == QPoint(100, 100); }));

    // Grab the menubar, drag by (37, 23) in steps, release.
    const QPoint start = win.pos() + win.menubar()->geometry().center();
    mouse(&win, QEvent::MouseButtonPress, start);
    for (int step = 1; step <= 4; ++step)
        mouse(&win, QEvent::MouseMove, start + QPoint(37 * step / 4, 23 * step / 4));
    mouse(&win, QEvent::MouseButtonRelease, start + QPoint(37, 23));

    EXPECT_TRUE(QxTest::processEventsUntil([&] { return win.pos() == QPoint(137, 123); }))
        << win.pos().x() << "," << win.pos().y();
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] { return QPoint(win.storedX(), win.storedY()) == win.pos(); }));
    EXPECT_EQ(win.size(), win.releasedSize());
}

TEST(DisplayWindowOnScreenTest, ABorderlessWindowShowsTheFrameAndFollowsAResolutionChange)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X display (platform " << QGuiApplication::platformName().toStdString() << ")";
    RecordingDirector director;
    QScreen* screen = QGuiApplication::primaryScreen();
    WindowUnderTest w(director, {screen->geometry()}, 400, 300);
    QObject::connect(&w.model, &DisplayModel::signalResolutionModified, w.view, &DisplayView::slotResolutionModified);
    QObject::connect(&w.model, &DisplayModel::signalResolutionModified, w.window.get(),
                     &DisplayViewWindow::slotResolutionModified);
    w.attach();
    DisplayViewWindow& win = *w.window;
    win.show();
    win.setBorderChangeArmed(true);
    win.setBorders(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    win.move(60, 80);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return QPoint(win.storedX(), win.storedY()) == QPoint(60, 80); }));
    fillFrame(w.model, 0xFF3366CCu);

    w.model.setResolution(480, 270);
    fillFrame(w.model, 0xFFCC6633u);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return win.size() == QSize(480, 270); }))
        << win.width() << "x" << win.height() << " view " << w.view->width() << "x" << w.view->height() << " min "
        << win.minimumWidth() << "x" << win.minimumHeight() << " max " << win.maximumWidth() << "x"
        << win.maximumHeight();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return win.pos() == QPoint(60, 80); }));
    EXPECT_EQ(QPoint(60, 80), QPoint(win.storedX(), win.storedY()));

    // The view's pixels on the screen, below the borderless strip.
    const QRect strip = win.borderlessMenubarGeometry();
    const QPoint viewOrigin = w.view->mapTo(&win, QPoint(0, 0));
    const QPoint samples[] = {{240, 260}, {2, 268}, {477, 268}, {240, 200}};
    QImage shot;
    ASSERT_TRUE(QxTest::processEventsUntil([&] {
        w.view->repaint();
        shot = screen->grabWindow(win.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return shot.size() == win.size() && shot.pixel(viewOrigin + QPoint(240, 260)) == 0xFFCC6633u;
    })) << std::hex << shot.pixel(viewOrigin + QPoint(240, 260));
    for (const QPoint& p : samples)
        if (!strip.contains(viewOrigin + p)) {
            EXPECT_EQ(0xFFCC6633u, shot.pixel(viewOrigin + p)) << p.x() << "," << p.y();
        }
}

TEST(DisplayWindowOnScreenTest, TheOverlayShowsBothSessionsThumbnails)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X display (platform " << QGuiApplication::platformName().toStdString() << ")";
    RecordingDirector director;
    QScreen* screen = QGuiApplication::primaryScreen();
    WindowUnderTest first(director, {screen->geometry()}, 640, 360);
    WindowUnderTest second(director, {screen->geometry()}, 640, 360);
    first.attach();
    second.attach();
    fillFrame(first.model, 0xFFFF0000u);
    fillFrame(second.model, 0xFF0000FFu);
    WindowSelectWidget::setThumbnailSize(QSize(180, 180));
    WindowSelectWidget overlay(&director, {first.view, second.view}, nullptr);
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    ASSERT_TRUE(QxTest::processEventsUntil([&] {
        return overlay.thumbnails()[0]->isVisible() && overlay.thumbnails()[1]->isVisible();
    }));
    // Selected (the first) draws its image at (5, 5); the other on black.
    const QImage shot = overlay.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 2; ++i) {
        const QPoint inImage = overlay.thumbnails()[i]->pos() + QPoint(5 + 10, 5 + 90);
        EXPECT_EQ(i == 0 ? 0xFFFF0000u : 0xFF0000FFu, shot.pixel(inImage)) << i;
    }
}
