/*
 * Runs a real display window through its start, pinning, border and handle changes and checks the
 * state each one ends in. Most tests build a window on the fixture's recording director, let
 * startWindow() bring it to rest with the menubar shown, then act through a slot, a click or a
 * made-up mouse move. The animations run on the event loop, so a test creates its signal spy
 * before the action and waits for the signal or polls the state before it reads sizes and
 * opacities. The last test needs no window: it feeds events straight to the listener's filter.
 */
#include "WindowTestSupport.h"

#include "../app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "app/StartupOptions.h"
#include "display/DisplayViewEventListener.h"
#include "display/DisplayViewHandle.h"
#include "display/DisplayViewMenubar.h"
#include "display/GeometryUpdateEvent.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStateMachine>
#include <QTimeLine>
#include <gtest/gtest.h>

using namespace Receiver;
using namespace DisplayTest;

namespace {

// The handle shows only in an active window: these tests activate a real
// window on the shared display, so they take the screen in turn (OnScreen).
class DisplayViewAnimationManagerOnScreenTest : public ::testing::Test
{
protected:
    // A shown, bordered window with its animations started, in the
    // menubar-shown state.
    void startWindow(WindowUnderTest& w)
    {
        // The window is attached and shown before its animations start. A failed assertion in here
        // returns from this helper alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        w.attach();
        w.window->resize(1000, 700);
        w.window->show();
        w.window->menubar()->bordersPB->setChecked(true);
        w.window->startAnimations();
        DisplayViewAnimationManager* manager = w.window->animationManager();
        // Three things must hold together: the state machine has entered the shown state, no
        // animation is in progress and the borders time line stands still. With one of them still
        // moving, a height or opacity read by a test would be a value from midway.
        ASSERT_TRUE(QxTest::processEventsUntil([&] {
            return manager->menubarMachine()->configuration().contains(manager->menubarShownState())
                   && !manager->animationInProgress()
                   && manager->borderTimeLine()->state() == QTimeLine::NotRunning;
        }));
    }

    // Calls the manager's slot directly, so the result depends on the given y and not on where the
    // real pointer is. The x stays at 100 because the tests vary the height alone.
    void moveOverView(WindowUnderTest& w, int y)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(100, y), QPointF(100, y), QPointF(100, y), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        w.window->animationManager()->slotMouseMoveEvent(&move);
    }

    // A fixture member, so it outlives the windows, which are locals of the test bodies and hold
    // on to it.
    RecordingDirector director;
};

} // namespace

// The borders slot is called once by startAnimations() and that call does no more than arm the
// time line. The next call, made here by hand, runs it, so opening a window does not play the
// borders animation.
TEST_F(DisplayViewAnimationManagerOnScreenTest, TheBordersTimeLineStartsOnlyFromTheSecondBordersCall)
{
    WindowUnderTest w(director);
    w.attach();
    DisplayViewAnimationManager* manager = w.window->animationManager();
    EXPECT_FALSE(manager->borderTimeLineArmed());
    w.window->startAnimations(); // makes the first call
    EXPECT_TRUE(manager->started());
    EXPECT_TRUE(manager->borderTimeLineArmed());
    EXPECT_EQ(QTimeLine::NotRunning, manager->borderTimeLine()->state());
    manager->slotBordersPB(true);
    EXPECT_EQ(QTimeLine::Running, manager->borderTimeLine()->state());
}

// The 26 pixels are the full menubar height of 51 less the hidden height of 25. Unpinning takes
// them off the window and pinning again gives them back, so the height returns to exactly what it
// was.
TEST_F(DisplayViewAnimationManagerOnScreenTest, PinningTheMenubarGrowsAndShrinksTheWindowBy26Pixels)
{
    WindowUnderTest w(director);
    ASSERT_NO_FATAL_FAILURE(startWindow(w));
    DisplayViewWindow& win = *w.window;
    DisplayViewAnimationManager* manager = win.animationManager();
    ASSERT_TRUE(manager->pinned());
    ASSERT_TRUE(win.menubar()->isFullHeight());

    // Watches from before the click, so a signal sent early in the animation is not missed. The
    // height is also read now, as the value both later checks start from.
    QSignalSpy hidden(manager, &DisplayViewAnimationManager::menubarHidden);
    const int shownHeight = win.height();
    win.handle()->clicked();
    EXPECT_FALSE(manager->pinned());
    // pinned() has already changed at the click, but the height and the opacity reach their end
    // values with the animation, so they are read after this signal.
    ASSERT_TRUE(hidden.wait(5000));
    EXPECT_EQ(shownHeight - 26, win.height());
    EXPECT_EQ(DisplayViewMenubar::hiddenHeight(), win.menubar()->menubarHeight());
    EXPECT_DOUBLE_EQ(0.0, manager->menubarOpacity()->opacity());

    QSignalSpy shown(manager, &DisplayViewAnimationManager::menubarShown);
    win.handle()->clicked();
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(shownHeight, win.height());
    EXPECT_DOUBLE_EQ(1.0, manager->menubarOpacity()->opacity());
}

TEST_F(DisplayViewAnimationManagerOnScreenTest, HidingTheBordersEndsBorderlessAndDisarmsResizing)
{
    WindowUnderTest w(director);
    ASSERT_NO_FATAL_FAILURE(startWindow(w));
    DisplayViewWindow& win = *w.window;
    DisplayViewAnimationManager* manager = win.animationManager();
    QSignalSpy canResize(manager, &DisplayViewAnimationManager::canResize);
    win.setBorderChangeArmed(true);
    win.setBorders(false);
    // Hiding the borders finishes on the event loop. The signal carries which change ended, and
    // the checks below read the window after it.
    ASSERT_TRUE(canResize.wait(5000));
    EXPECT_EQ(DisplayViewAnimationManager::BordersHidden,
              canResize.takeFirst().at(0).value<DisplayViewAnimationManager::ResizeType>());
    EXPECT_TRUE(win.isBorderless());
    EXPECT_FALSE(win.geometryChangeAllowed());
    // Pinned: the borderless strip shows the menubar.
    EXPECT_TRUE(QxTest::processEventsUntil([&] {
        // The state machine may enter the borderless state later than canResize is sent, so this
        // is polled and not checked at once.
        return manager->menubarMachine()->configuration().contains(manager->borderlessMenuShownState());
    }));
    EXPECT_DOUBLE_EQ(0.0, manager->headerButtonOpacity(0)->opacity());
    // The window took the remote size.
    EXPECT_EQ(win.frameBufferSize(), win.size());
}

TEST_F(DisplayViewAnimationManagerOnScreenTest, TheHandleShowsInTheTop24PixelsAndHidesOutsideWhenUnpinned)
{
    WindowUnderTest w(director);
    ASSERT_NO_FATAL_FAILURE(startWindow(w));
    DisplayViewWindow& win = *w.window;
    DisplayViewAnimationManager* manager = win.animationManager();
    DisplayViewHandle* handle = win.handle();
    // The band the pointer must be in is as high as the handle: rows 0 to 23 are inside and row 24
    // is the first one outside. The moves to 23 and 24 below test that edge and rest on this
    // height.
    ASSERT_EQ(24, handle->height());
    win.activateWindow();
    // The handle shows only for an active window, and a platform may refuse activation. Skipping
    // here keeps such a refusal from looking like a fault in the handle.
    if (!QxTest::processEventsUntil([&] { return handle->isWindowActive(); }, 30000))
        GTEST_SKIP() << "the display window could not be activated on this platform";

    // Starts from a hidden handle, so that its being visible afterwards is the work of the move to
    // row 23.
    handle->hideHandle();
    moveOverView(w, 23);
    EXPECT_TRUE(handle->isVisible());

    // Pinned: the pointer rule never hides it.
    moveOverView(w, 24);
    // Calls the slot directly instead of waiting for the timer. The handle staying visible is then
    // a decision of the slot, not a check made too early.
    manager->slotTryToHideHandle();
    EXPECT_TRUE(handle->isVisible());

    // Unpinned: leaving the band hides it a second later.
    QSignalSpy hidden(manager, &DisplayViewAnimationManager::menubarHidden);
    handle->clicked();
    ASSERT_TRUE(hidden.wait(5000));
    // Unpinning may leave the handle hidden, so it is shown again to have something for the move
    // out of the band to hide.
    handle->showHandle();
    QSignalSpy tries(manager, &DisplayViewAnimationManager::tryToHideHandler);
    moveOverView(w, 24);
    // The timer takes about a second, and the limit of three leaves room for a slow machine. The
    // hiding itself is polled below because it can end after the signal.
    ASSERT_TRUE(tries.wait(3000));
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !handle->isVisible(); }));

    // Back in the band before the timer fires: it stays.
    moveOverView(w, 5);
    // The hide may still be ending when the pointer comes back: wait for it
    // to show again.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return handle->isVisible(); }));
    // The pointer is now at row 5, inside the band, so a late attempt to hide must leave the
    // handle alone even though the menubar is unpinned.
    manager->slotTryToHideHandle();
    EXPECT_TRUE(handle->isVisible());
}

TEST_F(DisplayViewAnimationManagerOnScreenTest, AutomationModeWithTheMenubarOffKeepsTheHandleHiddenAndTransparent)
{
    // The property and the option are shared by the whole process, so their values are kept here
    // and put back at the end for the tests that follow.
    const std::string enabled = getStringProperty("IsMenubarEnabled");
    StartupOptions& options = StartupOptions::instance();
    const bool automation = options.automationMode;
    setBoolProperty("IsMenubarEnabled", false);

    // The property is off in both checks, and the menubar counts as disabled only once automation
    // mode is on as well.
    options.automationMode = false;
    EXPECT_FALSE(DisplayViewAnimationManager::isMenubarDisabled());
    options.automationMode = true;
    EXPECT_TRUE(DisplayViewAnimationManager::isMenubarDisabled());
    {
        // The inner block destroys the window before the shared options are restored, so it lives
        // under the same settings from start to end.
        WindowUnderTest w(director);
        ASSERT_NO_FATAL_FAILURE(startWindow(w));
        DisplayViewHandle* handle = w.window->handle();
        // Shown by force first: the move into the band, which would normally show the handle, has
        // to hide it here.
        handle->show();
        moveOverView(w, 5);
        EXPECT_FALSE(handle->isVisible());
        // Enabling the menubar on the window does not override the disabled state: the manager
        // stays unpinned and the handle's parts fade to zero.
        w.window->setMenubarEnabled(true);
        EXPECT_FALSE(w.window->animationManager()->pinned());
        EXPECT_TRUE(QxTest::processEventsUntil(
            [&] { return w.window->animationManager()->handleBackgroundOpacity()->opacity() == 0.0; }));
        EXPECT_DOUBLE_EQ(0.0, w.window->animationManager()->handleUpArrowOpacity()->opacity());
    }
    options.automationMode = automation;
    setStringProperty("IsMenubarEnabled", enabled);
}

TEST_F(DisplayViewAnimationManagerOnScreenTest, GeometryUpdatesReachTheViewThroughTheWindow)
{
    WindowUnderTest w(director);
    w.attach();
    w.window->resize(1000, 700);
    w.window->show();
    // The event queue takes ownership of the event, so it has to be on the heap and is not deleted
    // here.
    QCoreApplication::postEvent(w.window.get(), new GeometryUpdateEvent);
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !w.view->reportedVisibleRect().isEmpty(); }));
    EXPECT_EQ(w.view->visibleRectGlobal(), w.view->reportedVisibleRect());
    // The handle's geometry report arrives at the view.
    Q_EMIT w.window->handle()->displayViewHandleGeometryInfo(40, 24, 300, 10);
    // The signal gives width, height, x, y, while QRect takes x, y, width, height: (40, 24, 300,
    // 10) becomes QRect(300, 10, 40, 24).
    EXPECT_EQ(QRect(300, 10, 40, 24), w.view->reportedHandleRect());
}

// The filter returns false in each case, active or not, so it watches the events and never
// swallows them. Before setActive() it logs the event type, 18 being QEvent::Hide, and sends no
// signal.
TEST(DisplayViewEventListenerTest, ReportsHideAndActivationOnlyWhileActive)
{
    QxAppTest::LogCapture log;
    DisplayViewEventListener listener;
    QObject watched;
    QSignalSpy minimized(&listener, &DisplayViewEventListener::windowMinimized);
    QSignalSpy restored(&listener, &DisplayViewEventListener::windowRestored);
    QEvent hide(QEvent::Hide);
    QEvent activate(QEvent::WindowActivate);
    EXPECT_FALSE(listener.eventFilter(&watched, &hide));
    EXPECT_EQ(0, minimized.count());
    EXPECT_TRUE(log.contains("DisplayViewEventListener::eventFilter - Filter is not active. Event: 18"));
    listener.setActive();
    EXPECT_FALSE(listener.eventFilter(&watched, &hide));
    EXPECT_FALSE(listener.eventFilter(&watched, &activate));
    EXPECT_EQ(1, minimized.count());
    EXPECT_EQ(1, restored.count());
}
