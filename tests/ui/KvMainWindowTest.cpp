/*
 * Exercises a main window that draws its own title bar and handles its own edges, from plain
 * coordinate arithmetic up to simulated mouse drags. The geometry and flag tests work on windows
 * that are never shown and so ask for the buttons' hidden state, not their visibility. The close
 * tests use windows on the heap that delete themselves, and run the deferred deletion by hand
 * because no event loop is running. The drag tests swap the process-wide function that asks the
 * window system for a drag, record its requests in a static list and put the old function back. A
 * QApplication must exist before the first window is made.
 */
#include "ui/KvMainWindow.h"
#include "ui/KvWindowStyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The codes run clockwise from the top left corner, 1, to the left edge, 8; 0 means no edge.
// Coordinate 0 and coordinates at or beyond the size belong to no band. With a width of 400 the
// left band is 1 to 7 and the right one 393 to 399.
TEST(KvMainWindowEdges, EdgeCodesFollowTheSevenPixelBands)
{
    struct Case
    {
        int x, y, w, h, code;
    };
    const Case cases[] = {
        {0, 0, 400, 300, 0},
        {0, 40, 400, 300, 0},
        {40, 0, 400, 300, 0},
        {3, 3, 400, 300, 1},
        {200, 7, 400, 300, 2},
        {393, 3, 400, 300, 3},
        {399, 150, 400, 300, 4},
        {399, 299, 400, 300, 5},
        {200, 293, 400, 300, 6},
        {7, 299, 400, 300, 7},
        {1, 150, 400, 300, 8},
        {8, 150, 400, 300, 0},
        {200, 150, 400, 300, 0},
        {400, 150, 400, 300, 0},
        {200, 300, 400, 300, 0},
        // 14 pixels wide: both side bands match, the left one wins.
        {7, 150, 14, 300, 8},
        {10, 150, 14, 300, 4},
        {7, 3, 14, 300, 1},
        // 12 pixels high: both the top and the bottom band match, the bottom wins.
        {200, 5, 400, 12, 6},
        {3, 5, 400, 12, 7},
        {396, 5, 400, 12, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KvMainWindow::edgeAt(c.x, c.y, c.w, c.h), c.code)
            << "(" << c.x << ", " << c.y << ") in " << c.w << " x " << c.h;
    }
}

// Each shown button takes 45 pixels off the right end of the zone: at a width of 400 it ends
// before 355 with one button, before 310 with two and before 265 with three. Rows up to 81 belong
// to it, and column 0 does not.
TEST(KvMainWindowEdges, TitleZoneEndsAtTheVisibleButtonsAndAt82Pixels)
{
    KvMainWindow window;
    window.resize(400, 300);
    // A new window shows only the close button.
    struct Case
    {
        bool minimize, maximize;
        int x, y;
        bool in;
    };
    const Case cases[] = {
        {false, false, 354, 81, true}, {false, false, 355, 81, false}, {false, false, 10, 82, false},
        {false, false, 0, 10, false},  {true, false, 309, 10, true},   {true, false, 310, 10, false},
        {true, true, 264, 10, true},   {true, true, 265, 10, false},
    };
    for (const Case& c : cases) {
        // The window is never shown, so isVisible would be false for each button; the zone has to
        // go by the hidden state that is set here.
        window.minimizePB->setHidden(!c.minimize);
        window.maximizePB->setHidden(!c.maximize);
        EXPECT_EQ(window.isInTitleBar(c.x, c.y), c.in)
            << "(" << c.x << ", " << c.y << ") minimise " << c.minimize << " maximise " << c.maximize;
    }
    // The static form takes the width and the space of the buttons as numbers, here 400 and 45 for
    // one button, and needs no window.
    EXPECT_TRUE(KvMainWindow::inTitleZone(354, 81, 400, 45));
    EXPECT_FALSE(KvMainWindow::inTitleZone(355, 81, 400, 45));
}

// A single button hint acts as a command that shows its button and leaves the window flags as they
// were. Other values can replace the flags, and with them the frameless hint, and switch edge
// resizing.
TEST(KvMainWindowFlags, SingleHintsShowButtonsAndAnyOtherValueReplacesTheFlags)
{
    QPointer<KvMainWindow> window = new KvMainWindow();
    EXPECT_TRUE(window->minimizePB->isHidden());
    EXPECT_TRUE(window->maximizePB->isHidden());
    EXPECT_FALSE(window->closePB->isHidden());
    EXPECT_FALSE(window->isEdgeResizable());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->windowTitle(), QString::fromLatin1(ApplicationTitle));
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));

    const Qt::WindowFlags before = window->windowFlags();
    window->setWindowFlags(Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->minimizePB->isHidden());
    window->setWindowFlags(Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->maximizePB->isHidden());
    // The maximise button appears but stays disabled, which is why the picture test below expects
    // its disabled quarter.
    EXPECT_FALSE(window->maximizePB->isEnabled());
    // Hidden first, so that the hint has something to show; a new window already has its close
    // button.
    window->closePB->hide();
    window->setWindowFlags(Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->closePB->isHidden());
    // Three hints have been passed by now, and none of them may have reached the real flags.
    EXPECT_EQ(window->windowFlags(), before);
    EXPECT_FALSE(window->isEdgeResizable());

    // This hint takes the minimise and maximise buttons away again. The drag tests also use it to
    // turn edge resizing off.
    window->setWindowFlags(Qt::WindowSystemMenuHint);
    EXPECT_TRUE(window->minimizePB->isHidden());
    EXPECT_TRUE(window->maximizePB->isHidden());

    // A combination is no single hint: it shows nothing, replaces the flags
    // (the frameless hint goes) and turns edge resizing on.
    window->setWindowFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->minimizePB->isHidden());
    EXPECT_TRUE(window->maximizePB->isHidden());
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->isEdgeResizable());
    // The window was never closed, so its delete-on-close attribute has not removed it and the
    // test must.
    delete window;
}

// Passing true merely refrains from hiding the button. Once false has hidden it, true does not
// bring it back; the close button hint of setWindowFlags does.
TEST(KvMainWindowFlags, KeepCloseButtonTrueShowsNoHiddenButton)
{
    KvMainWindow window;
    window.keepCloseButton(true);
    EXPECT_FALSE(window.closePB->isHidden());
    window.keepCloseButton(false);
    EXPECT_TRUE(window.closePB->isHidden());
    window.keepCloseButton(true);
    EXPECT_TRUE(window.closePB->isHidden());
}

TEST(KvMainWindowClose, AReceiverThatIgnoresTheCloseKeepsTheWindow)
{
    QPointer<KvMainWindow> window = new KvMainWindow();
    window->show();
    int seen = 0;
    // The signal has two overloads, and this one carries the close event. The receiver runs inside
    // close(), so its ignore() is seen before close() decides what to return.
    QObject::connect(window, qOverload<QCloseEvent*>(&KvMainWindow::closed), [&seen](QCloseEvent* event) {
        ++seen;
        event->ignore();
    });
    EXPECT_FALSE(window->close());
    // Delete-on-close only posts the deletion. Without this call the window would still exist even
    // after an accepted close, and the check that follows would prove nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(seen, 1);

    // Without a refusal the window closes and deletes itself, telling its holders.
    QObject::disconnect(window, qOverload<QCloseEvent*>(&KvMainWindow::closed), nullptr, nullptr);
    bool destroyedSeen = false;
    QObject::connect(window, &KvMainWindow::windowDestroyed, [&destroyedSeen] { destroyedSeen = true; });
    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The QPointer turns null once the object is deleted, so it can be asked safely after the
    // window is gone.
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(destroyedSeen);
}

// While the window is not closable, the button's handler neither emits the signal nor closes. Once
// it is closable again, one call emits exactly one closed signal and the window deletes itself.
TEST(KvMainWindowClose, TheCloseButtonEmitsClosedUnlessTheWindowIsNotClosable)
{
    QPointer<KvMainWindow> window = new KvMainWindow();
    window->show();
    int closedCount = 0;
    QObject::connect(window, qOverload<>(&KvMainWindow::closed), [&closedCount] { ++closedCount; });
    window->setClosable(false);
    window->onCloseButton();
    EXPECT_EQ(closedCount, 0);
    EXPECT_TRUE(window->isVisible());
    window->setClosable(true);
    window->onCloseButton();
    EXPECT_EQ(closedCount, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// Resource paths are resolved at run time, so a missing or renamed entry breaks no build and would
// show merely as an absent picture.
TEST(KvMainWindowResources, TheStyleSheetsPicturesAndTheEmbeddedFontAreThere)
{
    KvMainWindow window;
    for (const char* path :
         {":/icons/warning", ":/icons/information", ":/icons/critical", ":/icons/window-icon",
          ":/icons/qxs-logo", ":/buttons/header-close", ":/buttons/close-modal", ":/buttons/checkbox",
          ":/backgrounds/body-bg", ":/backgrounds/header-bg", ":/input/line-edit",
          ":/form-elements/scrolling-textbox"}) {
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(path))) << path;
    }
    // Every picture that the shared style constants name is there too.
    for (const char* style :
         {WarningIconStyle, InformationIconStyle, CriticalIconStyle, ConfirmationIconStyle,
          ForbiddenIconStyle, MaximizeButtonStyle, RestoreButtonStyle, ScrollAreaBorderStyle}) {
        const QString sheet = QString::fromLatin1(style);
        // Takes the text between the first "url(" and the next closing bracket. In "image:
        // url(:/a/b);" the match is at 7, so the path starts at 11, the bracket is at 16 and the
        // five characters :/a/b remain. Quotes around the path would stay in it, and a second url
        // in the same sheet is not looked at.
        const int from = sheet.indexOf(QStringLiteral("url(")) + 4;
        const QString path = sheet.mid(from, sheet.indexOf(QLatin1Char(')'), from) - from);
        EXPECT_TRUE(QFile::exists(path)) << style;
    }
    EXPECT_TRUE(QFile::exists(QString::fromLatin1(PreloaderIconPath)));
    // A family that the style sheet names but that is not registered would be replaced by another
    // font without an error, so both sides are checked.
    EXPECT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(KvWindowStyle::EmbeddedFontFamily)));
    EXPECT_TRUE(window.styleSheet().contains(QString::fromLatin1(KvWindowStyle::EmbeddedFontFamily)));
}

// Whether the picture shows in the button's grab as the one cell at some
// place, with nothing of the picture around it.
bool showsOnlyCell(const QImage& shot, const QImage& cell)
{
    // Drawing can round colours slightly, so each channel may differ by up to 2.
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
               std::abs(qBlue(a) - qBlue(b)) <= 2 && std::abs(qAlpha(a) - qAlpha(b)) <= 2;
    };
    // Tries each position at which the cell fits and gives one up at its first wrong pixel. A cell
    // larger than the grab fits nowhere, so the result is false.
    for (int top = 0; top + cell.height() <= shot.height(); ++top)
        for (int left = 0; left + cell.width() <= shot.width(); ++left) {
            const QRect place(left, top, cell.width(), cell.height());
            bool same = true;
            for (int y = 0; same && y < shot.height(); ++y)
                for (int x = 0; same && x < shot.width(); ++x) {
                    const QPoint p(x, y);
                    // Inside the cell's place the pixels must match; outside it they must be fully
                    // transparent, so a strip of a neighbouring quarter is enough to reject the
                    // position.
                    same = place.contains(p) ? near(shot.pixel(p), cell.pixel(p - place.topLeft()))
                                             : qAlpha(shot.pixel(p)) == 0;
                }
            if (same)
                return true;
        }
    return false;
}

// The title bar's buttons take their pictures from four-state sheets
// (normal, hover; pressed, disabled): each shows the quarter of its state.
TEST(KvMainWindowTitleBar, EachButtonShowsTheQuarterOfItsStateOnly)
{
    KvMainWindow window;
    // Each call shows one button. Both hints in a single call would count as a combination and
    // show neither.
    window.setWindowFlags(Qt::WindowMinimizeButtonHint);
    window.setWindowFlags(Qt::WindowMaximizeButtonHint);
    window.resize(400, 300);
    struct Case {
        QPushButton* button;
        const char* picture;
        QPoint quarter; // column, row of the sheet
    };
    const Case cases[] = {
        {window.closePB, ":/buttons/header-close", QPoint(0, 0)},
        {window.minimizePB, ":/buttons/header-minimize", QPoint(0, 0)},
        {window.maximizePB, ":/buttons/header-maximize", QPoint(1, 1)}, // disabled
    };
    for (const Case& c : cases) {
        // Compared premultiplied, as drawn: no rounding of faint edges.
        const QImage sheet =
            QImage(QString::fromLatin1(c.picture)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(sheet.isNull()) << c.picture;
        // The sheet has two columns and two rows, so a quarter is half as wide and half as high.
        const QSize size(sheet.width() / 2, sheet.height() / 2);
        const QImage shot = c.button->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The button measures 45 by 45, and the grab has that size in pixels as long as the
        // display is not scaled.
        ASSERT_EQ(QSize(45, 45), shot.size()) << c.picture;
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column) {
                const QImage cell = sheet.copy(QRect(QPoint(column * size.width(), row * size.height()), size));
                // Checked in both directions: the expected quarter must show and the other three
                // must not. For the maximise button only column 1, row 1 may match.
                EXPECT_EQ(QPoint(column, row) == c.quarter, showsOnlyCell(shot, cell))
                    << c.picture << " quarter " << column << "," << row;
            }
    }
}

// Drags: the window system is asked first; the per-step move and resize run
// when it refuses, as with no window manager.
class KvMainWindowDragOnScreenTest : public ::testing::Test
{
protected:
    // A request without edges stands for a move, one with edges for a resize.
    struct Request
    {
        bool move;
        Qt::Edges edges;
    };

    // Stands in for a window system that declines, after which the window has to follow the
    // pointer itself. It is used as a plain function pointer and cannot capture the fixture, which
    // is why the request list is static.
    static bool refuse(QWindow*, Qt::Edges edges)
    {
        s_requests.push_back({!edges, edges});
        return false;
    }
    static bool accept(QWindow*, Qt::Edges edges)
    {
        s_requests.push_back({!edges, edges});
        return true;
    }

    void SetUp() override
    {
        // The list is static and would still hold the requests of the test before.
        s_requests.clear();
        m_previous = KvMainWindow::setSystemDrag(&refuse);
        m_window = new KvMainWindow();
        // This value is no button hint, so it replaces the flags and turns edge resizing on. The
        // window stays frameless, so its position and its geometry share the same corner.
        m_window->setWindowFlags(Qt::FramelessWindowHint);
        m_window->setGeometry(100, 100, 400, 300);
        m_window->show();
    }
    void TearDown() override
    {
        // Deleting through the QPointer does no harm if the window has already gone, since it is
        // null then.
        delete m_window.data();
        KvMainWindow::setSystemDrag(m_previous);
    }

    void send(QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
    {
        // The global position is computed from where the window is now, so callers must pass a
        // local point that fits its current place. The event is delivered before the method
        // returns, so a move or resize is done by then.
        const QPointF global = m_window->mapToGlobal(QPointF(local));
        QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(m_window, &event);
    }
    // Press at from, move by the steps (each relative to the window as it is
    // then placed), release.
    void drag(QPoint from, const std::vector<QPoint>& steps)
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        QPoint at = from;
        for (const QPoint& step : steps) {
            const QPoint globalTarget = m_window->mapToGlobal(at) + step;
            at = m_window->mapFromGlobal(globalTarget);
            send(QEvent::MouseMove, at, Qt::LeftButton);
            // The window may have moved under the pointer, so the same screen point now has other
            // local coordinates. Pressed at (100, 20) with the window at (100, 100), a step of
            // (15, 10) sends (115, 30); once the window has followed to (115, 110), the point is
            // (100, 20) again.
            at = m_window->mapFromGlobal(globalTarget);
        }
        send(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }

    static std::vector<Request> s_requests;
    KvMainWindow::SystemDrag m_previous = nullptr;
    QPointer<KvMainWindow> m_window;
};

std::vector<KvMainWindowDragOnScreenTest::Request> KvMainWindowDragOnScreenTest::s_requests;

TEST_F(KvMainWindowDragOnScreenTest, ATitlePressAsksForAMoveAndMovesByItselfWhenRefused)
{
    const QPoint start = m_window->pos();
    drag(QPoint(100, 20), {QPoint(15, 10), QPoint(5, 20)});
    // Two steps but one request: the window system is asked once for a drag, not at each move.
    ASSERT_EQ(s_requests.size(), 1u);
    EXPECT_TRUE(s_requests[0].move);
    EXPECT_EQ(m_window->pos(), start + QPoint(20, 30));
    EXPECT_EQ(m_window->size(), QSize(400, 300));
}

TEST_F(KvMainWindowDragOnScreenTest, AnAcceptedMoveLeavesTheWindowToTheWindowSystem)
{
    // Replaces the refusing function from SetUp; TearDown still restores the one that was there
    // before the test. Since this one merely records the request, a window that stays put shows
    // that it left the moving to the window system.
    KvMainWindow::setSystemDrag(&accept);
    const QPoint start = m_window->pos();
    drag(QPoint(100, 20), {QPoint(15, 10)});
    ASSERT_EQ(s_requests.size(), 1u);
    EXPECT_TRUE(s_requests[0].move);
    EXPECT_EQ(m_window->pos(), start);
}

// The point (3, 40) lies both in the left band and in the title zone. The horizontal 30 of the
// step is dropped, the vertical 25 is applied, and the window system is not asked.
TEST_F(KvMainWindowDragOnScreenTest, APressOnTheLeftBandInTheTitleZoneMovesVerticallyOnly)
{
    const QPoint start = m_window->pos();
    drag(QPoint(3, 40), {QPoint(30, 25)});
    EXPECT_TRUE(s_requests.empty());
    EXPECT_EQ(m_window->pos(), start + QPoint(0, 25));
    EXPECT_EQ(m_window->size(), QSize(400, 300));
}

// The point has edge code 1, yet it behaves like the title bar: a request for a move, and no
// change of size.
TEST_F(KvMainWindowDragOnScreenTest, TheTopLeftCornerMovesAndResizesNothing)
{
    const QPoint start = m_window->pos();
    drag(QPoint(3, 3), {QPoint(10, 10)});
    ASSERT_EQ(s_requests.size(), 1u);
    EXPECT_TRUE(s_requests[0].move);
    EXPECT_EQ(m_window->pos(), start + QPoint(10, 10));
    EXPECT_EQ(m_window->size(), QSize(400, 300));
}

TEST_F(KvMainWindowDragOnScreenTest, EdgesBelowTheTitleZoneAskForAResizeAndResizeByThemselves)
{
    struct Case
    {
        QPoint press;
        Qt::Edges edges;
        QPoint step;
        QRect expected; // relative to the start geometry: left, top, width, height deltas
    };
    // Dragging a left edge changes position and width together so that the right side stays: a
    // step of -30 gives left -30 and width +30. The part of a step across the dragged edge is
    // ignored, as with the 30 in the bottom edge case. The presses are at rows 150 and 297, below
    // the title zone's last row, 81.
    const Case cases[] = {
        {QPoint(397, 150), Qt::RightEdge, QPoint(30, 10), QRect(0, 0, 30, 0)},
        {QPoint(397, 297), Qt::RightEdge | Qt::BottomEdge, QPoint(30, 10), QRect(0, 0, 30, 10)},
        {QPoint(200, 297), Qt::BottomEdge, QPoint(30, -20), QRect(0, 0, 0, -20)},
        {QPoint(3, 297), Qt::LeftEdge | Qt::BottomEdge, QPoint(-30, 10), QRect(-30, 0, 30, 10)},
        {QPoint(3, 150), Qt::LeftEdge, QPoint(20, 0), QRect(20, 0, -20, 0)},
    };
    for (const Case& c : cases) {
        s_requests.clear();
        // Each case starts from the same geometry, because the press points are fixed for a window
        // of 400 by 300.
        m_window->setGeometry(100, 100, 400, 300);
        const QRect start = m_window->geometry();
        drag(c.press, {c.step});
        ASSERT_EQ(s_requests.size(), 1u) << c.press.x() << "," << c.press.y();
        EXPECT_EQ(s_requests[0].edges, c.edges) << c.press.x() << "," << c.press.y();
        // The top is taken from the start geometry, since none of these edges moves it.
        const QRect expected(start.x() + c.expected.x(), start.y(), start.width() + c.expected.width(),
                             start.height() + c.expected.height());
        EXPECT_EQ(m_window->geometry(), expected) << c.press.x() << "," << c.press.y();
    }
}

TEST_F(KvMainWindowDragOnScreenTest, TheLeftEdgeDraggedPastTheMinimumKeepsTheMinimumWidth)
{
    const QRect start = m_window->geometry();
    drag(QPoint(3, 150), {QPoint(100, 0), QPoint(100, 0)});
    EXPECT_EQ(m_window->width(), m_window->minimumWidth());
    EXPECT_EQ(m_window->height(), start.height());
    // The right side must not be pushed outwards once the width stops shrinking. The start's last
    // column is 499, so with a minimum of 300, for example, the left side may reach 200 at most.
    EXPECT_LE(m_window->x(), start.right() - m_window->minimumWidth() + 1);
}

// The press lies in the right band, where the resize tests do get a request, so the hint alone
// makes the difference.
TEST_F(KvMainWindowDragOnScreenTest, AWindowWithoutEdgeResizingNeitherAsksNorResizes)
{
    m_window->setWindowFlags(Qt::WindowSystemMenuHint);
    drag(QPoint(397, 150), {QPoint(30, 0)});
    EXPECT_TRUE(s_requests.empty());
    EXPECT_EQ(m_window->size(), QSize(400, 300));
}

TEST_F(KvMainWindowDragOnScreenTest, TheRealWindowSystemRequestFallsBackWithoutAWindowManager)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display without a window manager";
    // Puts the real request in place of the refusing one. Without a window manager nothing takes
    // the drag over, so the window must move by itself exactly as after a refusal; on other
    // platforms the outcome may differ, hence the skip.
    KvMainWindow::setSystemDrag(&KvMainWindow::askWindowSystem);
    const QPoint start = m_window->pos();
    drag(QPoint(100, 20), {QPoint(15, 10)});
    EXPECT_EQ(m_window->pos(), start + QPoint(15, 10));
}

} // namespace
