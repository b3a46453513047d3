/*
 * Places, resizes and maximises a display window on made-up screens and checks the position, size
 * and limits it ends up with. A test builds a WindowUnderTest on the fixture's director, sets the
 * session or the stored settings the window is to find, and calls attach() before it drives the
 * window. Screens and work areas are plain lists that a test can replace while the window exists.
 * The settings store is shared by the whole process, so tests that depend on a stored list or
 * position put it back or reset it first.
 */
#include "WindowTestSupport.h"

#include "app/PropertyAccessors.h"
#include "app/UserProperties.h"
#include "core/Singleton.h"
#include "display/DisplayViewMenubar.h"
#include "support/EventLoop.h"

#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

using namespace Receiver;
using namespace DisplayTest;

namespace {

UserProperties* store()
{
    return Utilities::Singleton<UserProperties>::instance();
}

// The "#" in the template stands for the session number, which makeSessionKey() fills in. The
// looked-up setting is used without a check, so it must be registered before this is called.
void setSessionInt(const char* keyTemplate, int id, int value)
{
    store()->getProperty(store()->makeSessionKey(keyTemplate, id))->slotSetValueAsInt(value);
}

// Reads the setting on construction and writes it back on destruction, so the old value returns
// even when an ASSERT leaves the test early. The name is kept as a bare pointer and has to outlive
// the object; string literals do.
class ListRestorer
{
public:
    explicit ListRestorer(const char* name) : m_name(name), m_value(getStringProperty(name)) {}
    ~ListRestorer() { setStringProperty(m_name, m_value); }

private:
    const char* m_name;
    std::string m_value;
};

class DisplayViewWindowGeometryTest : public ::testing::Test
{
protected:
    // As a fixture member it outlives the windows, which are locals of the test bodies.
    RecordingDirector director;
};

} // namespace

TEST_F(DisplayViewWindowGeometryTest, AStoredPositionStaysOnlyWithMoreThan40PixelsOnAScreen)
{
    // Two screens side by side; the second's work area starts below a panel.
    WindowUnderTest w(director, {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)});
    w.attach();
    DisplayViewWindow& win = *w.window;
    win.resize(800, 600);
    struct Case { QPoint stored; QPoint expected; };
    // The screens end at x = 3200 and the first one at y = 1080. A stored x of 3159 therefore
    // leaves 41 columns visible and 3160 leaves 40; a stored y of 1039 leaves 41 rows and 1040
    // leaves 40.
    const Case cases[] = {
        {{100, 100}, {100, 100}},
        {{1920 + 1280 - 41, 500}, {1920 + 1280 - 41, 500}}, // 41 px wide on the second screen
        {{1920 + 1280 - 40, 500}, {0, 0}},                  // 40 px: the fallback
        {{300, 1080 - 41}, {300, 1080 - 41}},
        {{300, 1080 - 40}, {0, 0}},
        {{-5000, -5000}, {0, 0}},
    };
    for (const Case& c : cases) {
        win.validatePreferredPosition(c.stored);
        EXPECT_EQ(c.expected, QPoint(win.storedX(), win.storedY())) << c.stored.x() << "," << c.stored.y();
    }
}

TEST_F(DisplayViewWindowGeometryTest, APositionOnARemovedScreenMovesToTheFirstScreensWorkArea)
{
    WindowUnderTest w(director, {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)});
    w.attach();
    w.window->resize(800, 600);
    w.window->validatePreferredPosition(QPoint(2500, 300));
    EXPECT_EQ(QPoint(2500, 300), QPoint(w.window->storedX(), w.window->storedY()));
    // With the second screen gone, x = 2500 lies beyond the right edge at 1920. The fallback is
    // the corner of the remaining work area, (0, 30), not the screen's own corner (0, 0), so both
    // lists have to change together.
    w.screens->screens = {QRect(0, 0, 1920, 1080)};
    w.screens->workAreas = {QRect(0, 30, 1920, 1050)};
    w.window->validatePreferredPosition(QPoint(2500, 300));
    EXPECT_EQ(QPoint(0, 30), QPoint(w.window->storedX(), w.window->storedY()));
    // No screen at all: the origin.
    w.screens->screens.clear();
    w.screens->workAreas.clear();
    w.window->validatePreferredPosition(QPoint(2500, 300));
    EXPECT_EQ(QPoint(0, 0), QPoint(w.window->storedX(), w.window->storedY()));
}

TEST_F(DisplayViewWindowGeometryTest, RecentWindowSizeGivesEachSessionItsPairOrTheDefault)
{
    ListRestorer restore("RecentWindowSize");
    setStringProperty("RecentWindowSize", "900 700 1000 640");
    struct Case { int session; QSize expected; };
    // Session n takes the n-th pair counting from 0. Session 2 would need a fifth and sixth
    // number, and the list holds four, so it gets 800 x 600.
    const Case cases[] = {{0, {900, 700}}, {1, {1000, 640}}, {2, {800, 600}}};
    for (const Case& c : cases) {
        WindowUnderTest w(director);
        w.session.id = c.session;
        w.attach();
        EXPECT_EQ(c.expected, w.window->preferredSize()) << c.session;
    }
}

TEST_F(DisplayViewWindowGeometryTest, ANeverStoredPositionComesFromRecentWindowPositions)
{
    ListRestorer restore("RecentWindowPositions");
    setStringProperty("RecentWindowPositions", "10 10 210 120");
    WindowUnderTest w(director);
    w.session.id = 1;
    // Forget what an earlier window of session 1 stored.
    store()->addSessionPropertyIfAbsent("Session.#.RemoteDisplayWindow.X", "-11335577", 1, 1);
    store()->addSessionPropertyIfAbsent("Session.#.RemoteDisplayWindow.Y", "-11335577", 1, 1);
    // Registering a setting that already exists may leave its value alone, so the default that
    // counts as "not stored" is also written outright. Session 1 then takes the second pair of the
    // list, (210, 120).
    setSessionInt("Session.#.RemoteDisplayWindow.X", 1, -11335577);
    setSessionInt("Session.#.RemoteDisplayWindow.Y", 1, -11335577);
    w.attach();
    EXPECT_EQ(QPoint(210, 120), QPoint(w.window->storedX(), w.window->storedY()));
    EXPECT_EQ(QPoint(210, 120), w.window->pos());
}

TEST_F(DisplayViewWindowGeometryTest, ResolutionChangesSizeABorderlessWindowExactly)
{
    WindowUnderTest w(director);
    w.attach();
    DisplayViewWindow& win = *w.window;
    win.show(); // disarms border changes until the animations rearm them
    win.setBorders(false);
    EXPECT_FALSE(win.isBorderless());
    // The request above had no effect while disarmed, so after arming it is made again.
    win.setBorderChangeArmed(true);
    win.setBorders(false);
    ASSERT_TRUE(win.isBorderless());
    EXPECT_EQ(QSize(0, 0), win.decorationExtent());
    w.view->setMaximumSize(1280, 720);
    w.view->resize(1280, 720);
    win.doResolutionModified(1280, 720);
    EXPECT_EQ(QSize(1280, 720), win.size());
    EXPECT_EQ(QSize(1280, 720), win.minimumSize());
    EXPECT_EQ(QSize(1280, 720), win.maximumSize());
    // The size the window already fits changes nothing.
    win.scrollArea()->widget()->setMinimumSize(1, 1);
    win.doResolutionModified(1280, 720);
    // The 1 x 1 minimum is a marker: handling the resolution would have overwritten it with 1280 x
    // 720.
    EXPECT_EQ(QSize(1, 1), win.scrollArea()->widget()->minimumSize());
    w.view->setMaximumSize(1280, 700); // the view follows the model first
    w.view->resize(1280, 700);
    win.doResolutionModified(1280, 700);
    EXPECT_EQ(QSize(1280, 700), win.size());
}

TEST_F(DisplayViewWindowGeometryTest, WithBordersOnlyTheLimitsFollowTheResolution)
{
    WindowUnderTest w(director);
    w.attach();
    DisplayViewWindow& win = *w.window;
    win.show();
    win.resize(900, 600);
    const QSize before = win.size();
    // The height is the menubar plus 5. The 56 used further down is the same extent, which puts
    // the full menubar height at 51.
    EXPECT_EQ(QSize(10, DisplayViewMenubar::fullHeight() + 5), win.decorationExtent());
    w.view->setMaximumSize(1600, 900);
    w.view->resize(1600, 900);
    win.doResolutionModified(1600, 900);
    EXPECT_EQ(before, win.size());
    EXPECT_EQ(QSize(825, 500), win.minimumSize());
    // The window may grow until the whole view shows: at least 1610 x 956 with the decoration
    // added.
    EXPECT_GE(win.maximumWidth(), 1600 + 10);
    EXPECT_GE(win.maximumHeight(), 900 + 56);
}

TEST_F(DisplayViewWindowGeometryTest, MaximisingASmallViewFitsTheViewAtTheWorkAreasCorner)
{
    WindowUnderTest w(director, {QRect(0, 0, 1920, 1080)}, 1024, 768);
    w.screens->workAreas = {QRect(0, 30, 1920, 1050)};
    w.attach();
    DisplayViewWindow& win = *w.window;
    win.show();
    win.move(200, 200);
    win.onMaximizeButton();
    EXPECT_TRUE(win.maximized());
    EXPECT_EQ(QPoint(0, 30), win.pos());
    // View plus decoration is 1034 x 824, which fits the 1920 x 1050 work area, so maximising does
    // not fill the screen.
    EXPECT_EQ(QSize(1024 + 10, 768 + 56), win.size());
    EXPECT_EQ(QSize(1024 + 10, 768 + 56), win.firstMaximizedLayoutSize());
    EXPECT_EQ(QSize(1024 + 10, 768 + 56 - 26), win.secondMaximizedLayoutSize());
    win.onMaximizeButton();
    EXPECT_FALSE(win.maximized());
    EXPECT_EQ(QPoint(200, 200), win.pos());
}

TEST_F(DisplayViewWindowGeometryTest, BorderChangesActOnceUntilRearmed)
{
    WindowUnderTest w(director);
    w.attach();
    DisplayViewWindow& win = *w.window;
    win.setBorders(false);
    EXPECT_TRUE(win.isBorderless());
    EXPECT_FALSE(win.menubar()->bordersPB->isChecked());
    // The first change used up the arming, so asking for the borders back is ignored until it is
    // armed again.
    win.setBorders(true);
    EXPECT_TRUE(win.isBorderless()); // disarmed
    win.setBorderChangeArmed(true);
    win.setBorders(true);
    EXPECT_FALSE(win.isBorderless());
    EXPECT_EQ(QStringLiteral("Removes window borders"), win.menubar()->bordersPB->toolTip());
}

TEST_F(DisplayViewWindowGeometryTest, InTouchModeASenderLargerThanTheDesktopCannotBeMoved)
{
    WindowUnderTest w(director, {QRect(0, 0, 1920, 1080)}, 1024, 768, true);
    w.attach();
    DisplayViewWindow& win = *w.window;
    ASSERT_TRUE(win.touchMode());
    EXPECT_EQ(QPoint(0, 0), win.pos());
    w.session.senderChanged = true;
    struct Case { int senderWidth, senderHeight; bool movable; };
    // The limit is inclusive: a sender of exactly 1920 x 1080 can still be moved, while one pixel
    // more in either direction pins the window.
    const Case cases[] = {{1920, 1080, true}, {1921, 1080, false}, {1920, 1081, false}, {1280, 720, true}};
    for (const Case& c : cases) {
        w.session.senderWidth = c.senderWidth;
        w.session.senderHeight = c.senderHeight;
        EXPECT_EQ(c.movable, win.setBorderPolicy()) << c.senderWidth << "x" << c.senderHeight;
    }
    // Without a reported change the view's matched resolution decides.
    w.session.senderChanged = false;
    EXPECT_EQ(w.view->resolutionMatched(), win.setBorderPolicy());
    // A movable touch window never gets borders.
    w.session.senderChanged = true;
    w.session.senderWidth = 1280;
    w.session.senderHeight = 720;
    win.doResolutionModified(1280, 720);
    ASSERT_TRUE(win.isMovable());
    // Arming rules out a disarmed window as the reason why the borders stay away.
    win.setBorderChangeArmed(true);
    win.setBorders(true);
    EXPECT_TRUE(win.isBorderless());
}
