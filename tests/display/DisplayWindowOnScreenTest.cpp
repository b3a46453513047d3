// Display windows on a real X server (Xvfb under the test script): moves are
// confirmed by the server after the call, pictures come from the screen.
#include "WindowTestSupport.h"
#include "core/GuiMailbox.h"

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
#include <QScrollBar>
#include <QSignalSpy>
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

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

} // namespace

// A window smaller than the remote desktop, scrolled to its bottom-right
// corner: an update that lies wholly in the scrolled-away part is never
// painted, so it reports its paint end as soon as its paint request is
// taken (the session's end of the image update waits for that report). An
// update any part of which shows reports it only once it has been painted.
TEST(DisplayWindowOnScreenTest, AnUpdateScrolledOutOfSightReportsItsPaintEndWithoutAPaint)
{
    RecordingDirector director;
    QScreen* screen = QGuiApplication::primaryScreen();
    WindowUnderTest w(director, {screen->geometry()}, 1280, 720);
    w.attach();
    DisplayViewWindow& win = *w.window;
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    // As the model reports the remote desktop's size to the view and its window.
    w.view->slotResolutionModified(1280, 720);
    win.slotResolutionModified(1280, 720);
    win.resize(400, 300);
    QScrollBar* horizontal = win.horizontalScrollBar();
    QScrollBar* vertical = win.verticalScrollBar();
    QRect shown;
    ASSERT_TRUE(QxTest::processEventsUntil([&] {
        // The scroll ranges follow the window's size as its resize comes in.
        horizontal->setValue(horizontal->maximum());
        vertical->setValue(vertical->maximum());
        shown = w.view->visibleRegion().boundingRect();
        return !shown.isEmpty() && shown.right() == 1279 && shown.bottom() == 719 && shown.left() > 100 &&
               shown.top() > 100;
    })) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << " of a view of "
        << w.view->width() << "x" << w.view->height() << " in a window of " << win.width() << "x" << win.height();

    struct Case {
        const char* name;
        QRect update; // in remote pixels
        bool seen;
    };
    const Case cases[] = {
        {"top-left corner", QRect(0, 0, 32, 32), false},
        {"just left of the shown part", QRect(shown.left() - 24, shown.top(), 16, 16), false},
        {"just above the shown part", QRect(shown.left() + 40, shown.top() - 24, 16, 16), false},
        {"across the shown part's edge", QRect(shown.left() - 8, shown.top() + 8, 16, 16), true},
        {"inside the shown part", QRect(1200, 660, 40, 40), true},
    };
    PaintCounter counter;
    w.view->installEventFilter(&counter);
    QSignalSpy paintEnd(w.view, &DisplayView::signalPaintEnd);
    for (const Case& c : cases) {
        QCoreApplication::processEvents(); // the paints the last case asked for
        paintEnd.clear();
        counter.paints = 0;
        w.model.clearDirtyRect();
        w.model.addDirtyRect(c.update.x(), c.update.y(), c.update.width(), c.update.height());
        w.view->postPaintEvent();
        // Only the view's paint request: no paint of the window runs here.
        QCoreApplication::sendPostedEvents(nullptr, Utilities::GuiMailbox::wakeUpType());
        EXPECT_EQ(0, counter.paints) << c.name;
        if (!c.seen) {
            EXPECT_EQ(1, paintEnd.count()) << c.name;
            continue;
        }
        EXPECT_EQ(0, paintEnd.count()) << c.name;
        EXPECT_TRUE(QxTest::processEventsUntil([&] { return paintEnd.count() >= 1; })) << c.name;
        EXPECT_GE(counter.paints, 1) << c.name;
    }
    w.view->removeEventFilter(&counter);
}
