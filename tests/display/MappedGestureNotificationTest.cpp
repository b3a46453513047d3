// The gesture icons of a display window, over recording notification
// windows: which icon each window gets, when it is shown or hidden, the
// sticky stack, the hide timer and the placement at the owner's upper right.
#include "WindowTestSupport.h"

#include "display/DisplayViewHandle.h"
#include "display/DisplayViewMenubarBorderless.h"
#include "display/GestureNotificationWindow.h"
#include "display/IGestureNotificationWindow.h"
#include "display/MappedGestureNotification.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QPoint>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Receiver;

// Keeps the last icon, position and visibility it was given, and writes the calls under test as
// "who.what" lines into a vector that both windows of a notification share, so a test can check
// the order across windows. show, move and raise write no line, so a list compared exactly says
// nothing about them.
class RecordingNotificationWindow : public IGestureNotificationWindow
{
public:
    explicit RecordingNotificationWindow(std::vector<std::string>* calls, std::string who)
        : m_calls(calls), m_who(std::move(who))
    {
    }
    void setGestureIcon(const QString& name) override
    {
        icon = name;
        note("icon " + name.toStdString());
    }
    // Mirrors the rule of the real window: a request made while the owner is inactive leaves shown
    // as it was, whereas plain show sets it regardless of ownerActive.
    void showIfOwnerActive() override
    {
        note("showIfOwnerActive");
        if (ownerActive)
            shown = true;
    }
    // Returns the answer the test has set, which lets a test tell whose answer the notification
    // passes on. The number written is the QEvent type, so a FocusIn event gives "ownerEvent 8".
    bool handleOwnerEvent(QEvent* event) override
    {
        note("ownerEvent " + std::to_string(event->type()));
        return answer;
    }
    void show() override { shown = true; }
    void hide() override
    {
        note("hide");
        shown = false;
    }
    void move(const QPoint& p) override { position = p; }
    void raise() override {}
    // The placement tests count on this size: the expected x values leave 80 pixels for the
    // window's width.
    QSize size() const override { return QSize(80, 40); }

    QString icon;
    bool shown = false;
    bool ownerActive = true;
    bool answer = false;
    QPoint position;

private:
    void note(const std::string& text) { m_calls->push_back(m_who + "." + text); }
    // Not owned. The vector has to outlive the window, so the tests declare it before the
    // notification that holds the window.
    std::vector<std::string>* m_calls;
    std::string m_who;
};

class MappedGestureNotificationTest : public ::testing::Test
{
protected:
    // Builds the notification over recording windows. The members the factory touches, calls and
    // windows, are declared before notification and so exist by the time the factory can run.
    MappedGestureNotificationTest()
    {
        owner.setGeometry(300, 200, 640, 480);
        notification = std::make_unique<MappedGestureNotification>(&owner, [this](QWidget*) {
            // The label depends on the order of creation: the first window made is the sticky one,
            // the second the gesture one. Swapping that order in the notification would swap the
            // labels and the two accessors below.
            auto window = std::make_unique<RecordingNotificationWindow>(
                &calls, windows.empty() ? "sticky" : "gesture");
            // The plain pointer is noted before ownership goes to the caller; it is good for as
            // long as the notification keeps the window.
            windows.push_back(window.get());
            return window;
        });
        notification->initialize();
        // Drops the lines written during set-up, so that each test starts with an empty list.
        calls.clear();
    }
    // at throws when the factory has made too few windows, so a missing window fails the test
    // instead of reading past the end.
    RecordingNotificationWindow& sticky() { return *windows.at(0); }
    RecordingNotificationWindow& gesture() { return *windows.at(1); }

    QWidget owner;
    std::vector<std::string> calls;
    std::vector<RecordingNotificationWindow*> windows;
    // Declared last and therefore destroyed first, while the owner and the vector the windows
    // write to are still alive.
    std::unique_ptr<MappedGestureNotification> notification;
};

// Runs through ids with and without a picture, on both windows. An id missing from the table, such
// as 3, must give an empty icon name, yet the gesture window is shown all the same.
TEST_F(MappedGestureNotificationTest, EachGestureShowsItsIcon)
{
    const std::map<int, QString> icons = {
        {2, "3-tap-white"},         {8, "1-press-white"},        {10, "3-press-white"},
        {11, "4-press-white"},      {16, "1-swipe-left-white"},  {17, "1-swipe-right-white"},
        {18, "1-swipe-up-white"},   {19, "1-swipe-down-white"},  {20, "1-swipe-white"},
        {25, "2-swipe-white"},
    };
    // The range starts below zero and runs past 25, the largest id with an icon, so ids outside
    // the table are tried at both ends as well as in its gaps.
    for (int id = -1; id <= 38; ++id) {
        // Looked up with count first because at would throw for an id that is not in the table.
        const QString expected = icons.count(id) ? icons.at(id) : QString();
        notification->showGestureNotification(id);
        EXPECT_EQ(expected, gesture().icon) << id;
        EXPECT_TRUE(gesture().shown) << id;
        notification->showStickyGestureNotification(id);
        EXPECT_EQ(expected, sticky().icon) << id;
        // Switched off again so that no id stays on the sticky stack for the next round.
        notification->hideStickyGestureNotification(id);
    }
}

TEST_F(MappedGestureNotificationTest, APassingNoticeHidesWhenItsTimerRunsOutAndASecondOneRestartsIt)
{
    // Id 1 has no icon in the table of the test above; its notice starts the timer like the
    // others.
    notification->showGestureNotification(1);
    const QTimer& timer = notification->hideTimer();
    ASSERT_TRUE(timer.isActive());
    EXPECT_EQ(1500, timer.interval());
    EXPECT_TRUE(timer.isSingleShot());
    // Let the timer run down a little, then show again: it starts over.
    const int first = timer.remainingTime();
    // Bounds the wait below to ten seconds, should the remaining time not fall.
    QElapsedTimer guard;
    guard.start();
    // No event loop runs here, so the timeout cannot be delivered while the remaining time falls
    // with the clock. With a first reading of 1500 the loop ends at 1470 or less.
    while (timer.remainingTime() > first - 30 && guard.elapsed() < 10000)
        QThread::yieldCurrentThread();
    const int before = timer.remainingTime();
    ASSERT_LE(before, first - 30);
    notification->showGestureNotification(1);
    // A restart sets the full 1500 again, well above the reading taken at least 30 milliseconds
    // into the first run. Without the restart the value could not rise.
    EXPECT_GT(timer.remainingTime(), before);

    // What the timer runs when it fires.
    ASSERT_TRUE(QMetaObject::invokeMethod(notification.get(), "slotHideGesture"));
    EXPECT_FALSE(notification->gestureVisible());
    EXPECT_FALSE(gesture().shown);
    // Hidden for good: the owner's return does not bring it back.
    notification->showWindows();
    EXPECT_FALSE(gesture().shown);
}

// Follows the stack through its states: 8, then 8 and 10 with the icon of 10, then 8 alone with
// its own icon back, then empty, which hides the window. The order of switching on decides the
// icon, not the size of the id.
TEST_F(MappedGestureNotificationTest, TheStickyIconIsTheLastOneSwitchedOnThatIsStillOn)
{
    notification->showStickyGestureNotification(8);
    notification->showStickyGestureNotification(10);
    EXPECT_EQ("3-press-white", sticky().icon);
    notification->hideStickyGestureNotification(10);
    EXPECT_EQ("1-press-white", sticky().icon);
    EXPECT_TRUE(notification->stickyVisible());
    EXPECT_TRUE(sticky().shown);
    notification->hideStickyGestureNotification(8);
    EXPECT_FALSE(notification->stickyVisible());
    EXPECT_FALSE(sticky().shown);
    EXPECT_TRUE(notification->stickyIds().isEmpty());
    // The passing notice is untouched by all of it.
    EXPECT_FALSE(notification->gestureVisible());
}

// Separates two things: whether a window is meant to be on screen, which stickyVisible and
// gestureVisible report, and whether it is shown at the moment, which also depends on the owner
// being active.
TEST_F(MappedGestureNotificationTest, WindowsFollowTheOwnerOnlyWhileTheyAreMeantToBeOnScreen)
{
    // An inactive owner: the intent is kept, the window stays hidden.
    sticky().ownerActive = false;
    notification->showStickyGestureNotification(8);
    EXPECT_TRUE(notification->stickyVisible());
    EXPECT_FALSE(sticky().shown);

    QEvent focusIn(QEvent::FocusIn);
    calls.clear();
    sticky().answer = true;
    // Just the sticky window is meant to be on screen, so it alone gets the event and its answer
    // is the one returned.
    EXPECT_TRUE(notification->ownerEvent(&focusIn));
    EXPECT_EQ(std::vector<std::string>{"sticky.ownerEvent 8"}, calls);

    calls.clear();
    // Hiding the windows keeps the intent, so showing them again asks the sticky window once more.
    // The gesture window appears in neither step because no notice was started for it.
    notification->hideWindows();
    notification->showWindows();
    EXPECT_EQ((std::vector<std::string>{"sticky.hide", "sticky.showIfOwnerActive"}), calls);
    EXPECT_TRUE(notification->stickyVisible());

    // Both on: the owner's events reach both, the gesture window answers last.
    notification->showGestureNotification(2);
    calls.clear();
    // The sticky window still answers true and the gesture window false, so a false result proves
    // that the later answer replaces the earlier one.
    EXPECT_FALSE(notification->ownerEvent(&focusIn));
    EXPECT_EQ((std::vector<std::string>{"sticky.ownerEvent 8", "gesture.ownerEvent 8"}), calls);

    // Showing the owner again starts from nothing.
    notification->initialize();
    EXPECT_FALSE(notification->stickyVisible());
    EXPECT_FALSE(notification->gestureVisible());
    EXPECT_TRUE(notification->stickyIds().isEmpty());
    // With both intents cleared the event must reach neither window, and with no window to answer
    // the result is false.
    calls.clear();
    EXPECT_FALSE(notification->ownerEvent(&focusIn));
    EXPECT_TRUE(calls.empty());
}

// The expected points come from the owner's rectangle: x is its left edge plus its width less 80
// for the icon window and 20 for the margin, and y is its top plus 20 or plus 80. The first row
// gives 300 + 640 - 100 = 840, with 220 and 280.
TEST_F(MappedGestureNotificationTest, TheWindowsSitAtTheOwnersUpperRightTheGestureOneBelow)
{
    struct Case
    {
        QRect owner;
        QPoint sticky;
        QPoint gesture;
    };
    // The last row has an owner that starts left of the screen's origin: -100 + 400 - 100 = 200.
    const Case cases[] = {
        {QRect(300, 200, 640, 480), QPoint(840, 220), QPoint(840, 280)},
        {QRect(0, 0, 1024, 768), QPoint(924, 20), QPoint(924, 80)},
        {QRect(-100, 900, 400, 300), QPoint(200, 920), QPoint(200, 980)},
    };
    for (const Case& c : cases) {
        owner.setGeometry(c.owner);
        notification->reposition();
        EXPECT_EQ(c.sticky, sticky().position) << c.owner.x() << "," << c.owner.y();
        EXPECT_EQ(c.gesture, gesture().position) << c.owner.x() << "," << c.owner.y();
        // Every show places them anew.
        owner.move(c.owner.topLeft() + QPoint(5, 7));
        // The owner has moved without a call to reposition, so the new place can come from the
        // show alone. In the first row the gesture window goes from 840,280 to 845,287.
        notification->showGestureNotification(2);
        EXPECT_EQ(c.gesture + QPoint(5, 7), gesture().position);
    }
}

// Here the owner is a display window, and its parts set the place: the menubar gives the left
// origin, the handle the top, and a scroll bar in use pushes the icons further left.
TEST(MappedGestureNotificationOnWindow, TheWindowPlacesTheIconsUnderItsHandleAtTheRightOfItsMenubar)
{
    DisplayTest::RecordingDirector director;
    DisplayTest::WindowUnderTest w(director);
    w.attach();
    DisplayViewWindow& window = *w.window;
    window.move(250, 160);
    std::vector<RecordingNotificationWindow*> made;
    std::vector<std::string> calls;
    // Both windows get the label "w", since this test reads positions and not the recorded lines.
    // The first one made is again the sticky one.
    MappedGestureNotification notification(&window, [&](QWidget*) {
        auto r = std::make_unique<RecordingNotificationWindow>(&calls, "w");
        made.push_back(r.get());
        return r;
    });
    notification.initialize();
    ASSERT_NE(nullptr, window.borderlessMenubar());
    ASSERT_NE(nullptr, window.handle());
    // The scroll bar's width counts just when the view is taller than the scroll area; otherwise
    // nothing is taken off.
    const int scrollBar = window.isViewTallerThanScrollArea() ? window.verticalScrollBar()->width() : 0;
    const int x = window.borderlessMenubar()->mapToGlobal(QPoint(0, 0)).x() + window.width() - 80 - 20 - scrollBar;
    const int top = window.handle()->mapToGlobal(QPoint(0, 0)).y();
    EXPECT_EQ(QPoint(x, top + 20), made.at(0)->position);
    // The sticky window covers 20 to 60 below the handle's top; the gesture window starts at 80,
    // which leaves a gap of 20.
    EXPECT_EQ(QPoint(x, top + 40 + 40), made.at(1)->position);
}

// Calls go in through the display window and the state is read from the notification it holds, so
// this checks the forwarding together with the real notification windows.
TEST(MappedGestureNotificationOnWindow, TheWindowHandsItsNoticesOnAndTheProgramsWindowsStayHidden)
{
    DisplayTest::RecordingDirector director;
    DisplayTest::WindowUnderTest w(director);
    w.attach();
    DisplayViewWindow& window = *w.window;
    MappedGestureNotification* notification = window.gestureNotification();
    ASSERT_NE(nullptr, notification);
    window.showStickyGestureNotification(8);
    window.showGestureNotification(2);
    EXPECT_EQ(QList<int>{8}, notification->stickyIds());
    EXPECT_TRUE(notification->gestureVisible());
    EXPECT_TRUE(notification->hideTimer().isActive());
    // Takes away the one sticky id, which must clear the sticky intent.
    window.hideStickyGestureNotification(8);
    EXPECT_FALSE(notification->stickyVisible());

    // The window's own notification windows: two tool windows of its own,
    // which stay hidden while it is not the active window.
    int windows = 0;
    // The notification windows have no parent widget, so they are looked up among the
    // application's top-level widgets and matched by their owner. Those of other display windows
    // are passed over.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const auto* note = dynamic_cast<GestureNotificationWindow*>(top);
        if (!note || note->owner() != &window)
            continue;
        ++windows;
        EXPECT_FALSE(note->isVisible());
        EXPECT_EQ(QSize(80, 40), note->size());
    }
    EXPECT_EQ(2, windows);
}

} // namespace
