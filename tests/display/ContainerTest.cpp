/*
 * Drives a frameless window's frame with synthetic mouse events and checks the resulting geometry,
 * cursor and state flags. A press picks between moving by the header and resizing by a border, the
 * moves that follow are judged by the cursor's desktop position, and the release ends the drag.
 * TestContainer opens the protected state to the tests, so a maximised or restoring window can be
 * set up by assigning fields. The style tests share the application's style sheet and therefore
 * save it and put it back.
 */
#include "display/Container.h"

#include "FakeScreenLayout.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A window that records what the frame asks of it. Never shown: a hidden
// top-level widget takes moves and resizes at once.
class TestContainer : public Container
{
public:
    // Accepting every size leaves the minimum size as the limit that the drag tests see. With
    // resetMinimumSize doing nothing, the minimum set at construction stays.
    bool isSizeAcceptable(int, int) override { return true; }
    void resetMinimumSize() override {}
    void setMoveResizeActive(bool active) override { moveResizeCalls.push_back(active); }
    QSize decorationExtent() override { return QSize(); }

    using Container::m_maximized;
    using Container::m_maximizedWidth;
    using Container::m_moving;
    using Container::m_normalSize;
    using Container::m_resizeDisabled;
    using Container::m_resizing;
    using Container::m_restoreAnchor;
    using Container::m_restoreDragPending;

    // Takes a position inside the window and derives the desktop position from where the window is
    // now. A move names no button of its own, as Qt has it, and reports held buttons separately; a
    // release is sent with none held.
    void send(QEvent::Type type, QPoint local, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(local + pos()), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(this, &event);
    }
    // A move given by the cursor's desktop position.
    void moveCursorTo(QPoint global)
    {
        // The local position is worked out from the desktop one, so a run of moves stays right
        // while the window itself travels under the cursor.
        QMouseEvent event(QEvent::MouseMove, QPointF(global - pos()), QPointF(global - pos()), QPointF(global),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(this, &event);
    }

    std::vector<bool> moveResizeCalls;
};

class ContainerTest : public ::testing::Test
{
protected:
    void SetUp() override { window.setGeometry(100, 100, 800, 500); }
    TestContainer window;
};

} // namespace

TEST(ContainerRegions, BorderBandsAndCursorShapes)
{
    // Regions run clockwise from 1 at the top-left corner to 8 at the left border, and 0 is no
    // border.
    struct Case { QPoint point; int region; Qt::CursorShape cursor; };
    const Case cases[] = {
        {{400, 250}, 0, Qt::ArrowCursor},    {{4, 4}, 1, Qt::SizeFDiagCursor},
        {{400, 4}, 2, Qt::SizeVerCursor},    {{796, 0}, 3, Qt::SizeBDiagCursor},
        {{799, 250}, 4, Qt::SizeHorCursor},  {{796, 496}, 5, Qt::SizeFDiagCursor},
        {{400, 499}, 6, Qt::SizeVerCursor},  {{0, 499}, 7, Qt::SizeBDiagCursor},
        {{4, 250}, 8, Qt::SizeHorCursor},    {{5, 5}, 0, Qt::ArrowCursor},
        {{795, 495}, 0, Qt::ArrowCursor},    {{800, 250}, 0, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        // The band is five pixels wide: 4 is in it and 5 is not, 796 is in it and 795 is not. A
        // point at 800 is already outside the window and gives 0.
        const int region = Container::borderRegion(c.point, 800, 500);
        EXPECT_EQ(c.region, region) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(c.cursor, Container::regionCursor(region));
    }
}

TEST_F(ContainerTest, FormFrameAndButtons)
{
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(QSize(730, 200), window.minimumSize());
    EXPECT_EQ(96, window.headerButtonsWidth());
    auto* header = window.findChild<QWidget*>(QStringLiteral("header"));
    auto* background = window.findChild<QWidget*>(QStringLiteral("background"));
    ASSERT_TRUE(header && background);
    // Stacking from the bottom: background, scroll area, header.
    const QObjectList& children = window.children();
    // Qt draws later children above earlier ones, so the order in the list is the stacking order.
    EXPECT_LT(children.indexOf(background), children.indexOf(window.scrollArea()));
    EXPECT_LT(children.indexOf(window.scrollArea()), children.indexOf(header));

    auto* maximize = window.findChild<QPushButton*>(QStringLiteral("maximizePB"));
    ASSERT_NE(nullptr, maximize);
    EXPECT_EQ(QStringLiteral("Maximize"), maximize->toolTip());
    window.m_maximized = true;
    // The button does not follow the flag by itself; this call brings its tip and style in line
    // with m_maximized.
    window.updateMaximizeButton();
    EXPECT_EQ(QStringLiteral("Restore"), maximize->toolTip());
    EXPECT_TRUE(maximize->styleSheet().contains(QStringLiteral("header-restore-container")));
}

TEST_F(ContainerTest, HeaderDragStartsInsideTheFiveSpotBandAndMovesByTheCursor)
{
    // Both coordinates must exceed 5 for a move to start. Coordinate 5 is past the resize band
    // too, so being off the border is not enough.
    window.send(QEvent::MouseButtonPress, {5, 20});
    EXPECT_FALSE(window.m_moving);
    window.send(QEvent::MouseButtonPress, {20, 5});
    EXPECT_FALSE(window.m_moving);
    window.send(QEvent::MouseButtonRelease, {20, 5}, Qt::NoButton);

    window.moveResizeCalls.clear();
    window.send(QEvent::MouseButtonPress, {6, 6});
    ASSERT_TRUE(window.m_moving);
    // The press was at desktop (106, 106), so this is a step of (30, 40) from the window's start
    // at (100, 100). The cursor keeps its offset of 6 from the window's corner throughout the
    // drag.
    window.moveCursorTo({106 + 30, 106 + 40});
    EXPECT_EQ(QPoint(130, 140), window.pos());
    window.moveCursorTo({106 + 20, 106 + 45});
    EXPECT_EQ(QPoint(120, 145), window.pos());
    EXPECT_EQ(QSize(800, 500), window.size());
    window.send(QEvent::MouseButtonRelease, {6, 6}, Qt::NoButton);
    EXPECT_FALSE(window.m_moving);
    // One call with true and one with false for the whole drag, however many moves lie between.
    EXPECT_EQ(std::vector<bool>({true, false}), window.moveResizeCalls);
}

TEST_F(ContainerTest, BorderDragsHoldTheMinimumAgainstTheFixedEdge)
{
    // A dragged edge goes to the cursor and the opposite one stays put. In the first case the
    // right edge is at 900, and a left edge at 300 would leave 600, so the minimum of 730 puts it
    // at 170. Right and bottom edges include the cursor's pixel: 1000 - 100 + 1 = 901. For the top
    // border, 600 - 500 = 100 is under the minimum of 200, so the top stops at 400.
    struct Case { QPoint press; QPoint cursor; QRect expected; };
    const Case cases[] = {
        {{2, 250}, {300, 300}, QRect(170, 100, 730, 500)},   // left border past the minimum
        {{2, 250}, {50, 300}, QRect(50, 100, 850, 500)},     // left border outwards
        {{798, 250}, {150, 300}, QRect(100, 100, 730, 500)}, // right border past the minimum
        {{798, 498}, {1000, 700}, QRect(100, 100, 901, 601)},// bottom-right corner
        {{400, 2}, {500, 500}, QRect(100, 400, 800, 200)},   // top border past the minimum height
    };
    for (const Case& c : cases) {
        window.setGeometry(100, 100, 800, 500);
        window.send(QEvent::MouseButtonPress, c.press);
        ASSERT_TRUE(window.m_resizing);
        window.moveCursorTo(c.cursor);
        EXPECT_EQ(c.expected, window.geometry()) << c.press.x() << "," << c.press.y();
        window.send(QEvent::MouseButtonRelease, c.press, Qt::NoButton);
        EXPECT_FALSE(window.m_resizing);
    }
}

TEST_F(ContainerTest, MaximisedOrResizeDisabledWindowsKeepTheirSizeButShowBorderCursors)
{
    window.m_maximized = true;
    window.send(QEvent::MouseButtonPress, {798, 250});
    EXPECT_FALSE(window.m_resizing);
    window.moveCursorTo({1200, 350});
    EXPECT_EQ(QRect(100, 100, 800, 500), window.geometry());
    window.send(QEvent::MouseButtonRelease, {798, 250}, Qt::NoButton);

    window.m_maximized = false;
    window.m_resizeDisabled = true;
    window.send(QEvent::MouseButtonPress, {798, 250});
    // Local x is 798, in the right band: the cursor shape changes although the press could not
    // start a resize.
    window.moveCursorTo({100 + 798, 350});
    EXPECT_EQ(Qt::SizeHorCursor, window.cursor().shape());
    window.moveCursorTo({1200, 350});
    EXPECT_EQ(QRect(100, 100, 800, 500), window.geometry());
    window.send(QEvent::MouseButtonRelease, {798, 250}, Qt::NoButton);
    // The release lies in the right band as well, yet the window is left with the arrow.
    EXPECT_EQ(Qt::ArrowCursor, window.cursor().shape());
}

TEST_F(ContainerTest, RestoreDragPlacesTheWindowByTheThirdOfThePress)
{
    window.setScreenGeometry(std::make_shared<DisplayTest::FakeScreenLayout>(
        QList<QRect>{QRect(0, 0, 1920, 1080)}, QList<QRect>{QRect(0, 0, 1920, 1040)}));
    // A maximised width of 1920 puts the thirds' limits at 640 and 1280, and both limits belong to
    // the outer thirds.
    window.m_maximizedWidth = 1920;
    window.m_normalSize = QSize(800, 500);

    struct Case { int pressX; int anchor; QPoint cursor; QPoint expected; };
    const Case cases[] = {
        {640, 0, {650, 130}, {250, 100}},      // left third: plain move by the cursor's step
        {641, 2, {900, 140}, {500, 140 - 25}}, // middle third: centred on the cursor, header on it
        {1280, 1, {1700, 140}, {1120, 110}},   // right third: kept inside the work area's right edge
    };
    for (const Case& c : cases) {
        // Places the window so that the press at local x 400 falls on desktop x pressX, and at y
        // 130. In the left third the step from 640 to 650 moves x from 240 to 250. In the middle,
        // 900 - 800 / 2 = 500. On the right, a plain move would give 880 + 420 = 1300, and the
        // work area allows at most 1920 - 800 = 1120.
        window.setGeometry(c.pressX - 400, 100, 800, 500);
        window.send(QEvent::MouseButtonPress, {400, 30});
        ASSERT_TRUE(window.m_moving);
        EXPECT_EQ(c.anchor, window.m_restoreAnchor) << c.pressX;
        // Set by hand after the press so that the next move uses the anchor; the release must
        // clear it again.
        window.m_restoreDragPending = true;
        window.moveCursorTo(c.cursor);
        EXPECT_EQ(c.expected, window.pos()) << c.pressX;
        window.send(QEvent::MouseButtonRelease, {0, 0}, Qt::NoButton);
        EXPECT_FALSE(window.m_restoreDragPending);
    }
}

TEST(ContainerStyle, OnlyTheFirstWindowSetsTheApplicationStyleSheet)
{
    const QString before = qApp->styleSheet();
    {
        TestContainer first;
        EXPECT_EQ(Container::applicationStyleSheet(), qApp->styleSheet());
        EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("border: 5px solid #000;")));
        // Emptied while the first window is still alive, so a second window that set the sheet
        // again would be noticed.
        qApp->setStyleSheet(QString());
        TestContainer second;
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
    }
    qApp->setStyleSheet(before);
}

namespace {

// Global because Qt's message handler is a plain function and cannot carry a list of its own.
std::vector<QString> g_qtWarnings;

void keepWarning(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_qtWarnings.push_back(message);
}

} // namespace

// Qt parses the application's style sheet when it styles a widget; a sheet
// it cannot parse is dropped with a warning.
TEST(ContainerStyle, TheApplicationStyleSheetParses)
{
    const QString before = qApp->styleSheet();
    g_qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    qApp->setStyleSheet(Container::applicationStyleSheet());
    {
        TestContainer window;
        // The window is never shown, so styling has to be forced on it and on its children for the
        // sheet to be parsed.
        window.ensurePolished();
        for (QWidget* child : window.findChildren<QWidget*>())
            child->ensurePolished();
    }
    // The old handler returns before the checks, so later Qt messages are no longer collected
    // here.
    qInstallMessageHandler(previous);
    qApp->setStyleSheet(before);
    // Other Qt messages are let pass; only a failed parse counts.
    for (const QString& warning : g_qtWarnings)
        EXPECT_FALSE(warning.contains(QStringLiteral("Could not parse"))) << warning.toStdString();
}
