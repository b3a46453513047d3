// The window that shows a gesture icon over a display window: its form, the
// icon it draws, and how it follows its owner (shown only while the owner is
// the active window, hidden on focus loss and while the owner is minimised).
#include "display/GestureNotificationWindow.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFocusEvent>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Receiver::GestureNotificationWindow;

class GestureNotificationWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        owner = std::make_unique<QWidget>();
        owner->resize(300, 200);
        other = std::make_unique<QWidget>();
        other->resize(100, 100);
        window = std::make_unique<GestureNotificationWindow>(owner.get());
    }
    void TearDown() override { QApplication::setActiveWindow(nullptr); }

    // The owner shown, and the active window or not.
    void setOwnerActive(bool active)
    {
        owner->show();
        other->show();
        QApplication::setActiveWindow(active ? owner.get() : other.get());
        ASSERT_EQ(active, QApplication::activeWindow() == owner.get());
    }

    std::unique_ptr<QWidget> owner;
    std::unique_ptr<QWidget> other;
    std::unique_ptr<GestureNotificationWindow> window;
};

TEST_F(GestureNotificationWindowTest, IsAHiddenTranslucentToolWindowOfItsOwnWithTheIconForm)
{
    EXPECT_EQ(nullptr, window->parentWidget());
    EXPECT_EQ(owner.get(), window->owner());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Qt::Tool | Qt::FramelessWindowHint,
              window->windowFlags() & (Qt::WindowType_Mask | Qt::FramelessWindowHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window->testAttribute(Qt::WA_NoSystemBackground));
    EXPECT_EQ("MappedGestureNotification", window->objectName());
    EXPECT_EQ("Form", window->windowTitle());
    EXPECT_EQ(QSize(80, 40), window->size());
    EXPECT_EQ(80, window->minimumWidth());
    EXPECT_EQ(80, window->maximumWidth());
    EXPECT_EQ(
        "#gestureIcon {  background-color:rgba(0,0,0,127); background-image:url(:gestures/3-tap-white); "
        "background-repeat:no-repeat;  background-position:center; }",
        window->styleSheet());
    ASSERT_NE(nullptr, window->iconWidget());
    EXPECT_EQ("gestureIcon", window->iconWidget()->objectName());
    EXPECT_EQ(QRect(0, 0, 80, 40), window->iconWidget()->geometry());
}

TEST_F(GestureNotificationWindowTest, TheIconNamesAGesturePictureThatIsDrawnOverTheDarkBackground)
{
    window->setGestureIcon("1-press-white");
    EXPECT_EQ("background-image:url(:gestures/1-press-white);", window->iconWidget()->styleSheet());

    // The white picture at the centre over the half-transparent black of the
    // corners: the picture is found and drawn.
    const QImage drawn = window->grab().toImage();
    ASSERT_EQ(QSize(80, 40), drawn.size());
    const QColor centre = drawn.pixelColor(40, 20);
    const QColor corner = drawn.pixelColor(2, 2);
    EXPECT_GT(centre.lightness(), 200) << "no picture at the centre";
    EXPECT_LT(corner.lightness(), 100);

    // An empty name leaves the background alone.
    window->setGestureIcon(QString());
    EXPECT_LT(window->grab().toImage().pixelColor(40, 20).lightness(), 100);
}

TEST_F(GestureNotificationWindowTest, ShowsOnlyWhileTheOwnerIsTheActiveWindow)
{
    setOwnerActive(false);
    window->showIfOwnerActive();
    EXPECT_FALSE(window->isVisible());
    setOwnerActive(true);
    window->showIfOwnerActive();
    EXPECT_TRUE(window->isVisible());
}

// Each row: whether the owner is active and minimised, whether the window is
// on screen before, the owner's event, and whether it is on screen after.
TEST_F(GestureNotificationWindowTest, FollowsTheOwnersEvents)
{
    const struct
    {
        const char* name;
        bool active;
        bool minimised;
        bool shownBefore;
        QEvent::Type event;
        bool shownAfter;
        bool actedOn;
    } cases[] = {
        {"focus in while active", true, false, false, QEvent::FocusIn, true, true},
        {"focus in while inactive", false, false, false, QEvent::FocusIn, false, true},
        {"activation while active", true, false, false, QEvent::ActivationChange, true, true},
        {"activation while inactive", false, false, true, QEvent::ActivationChange, true, true},
        {"focus out", true, false, true, QEvent::FocusOut, false, true},
        {"minimised", true, true, true, QEvent::WindowStateChange, false, true},
        {"state change while active", true, false, false, QEvent::WindowStateChange, true, true},
        {"state change while inactive", false, false, false, QEvent::WindowStateChange, false, true},
        {"another event", true, false, false, QEvent::Resize, false, false},
        {"another event while shown", false, false, true, QEvent::Move, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setOwnerActive(c.active);
        owner->setWindowState(c.minimised ? Qt::WindowMinimized : Qt::WindowNoState);
        window->setVisible(c.shownBefore);
        QEvent event(c.event);
        EXPECT_EQ(c.actedOn, window->handleOwnerEvent(&event));
        EXPECT_EQ(c.shownAfter, window->isVisible());
    }
}

TEST_F(GestureNotificationWindowTest, AMinimisedOwnerHidesItAndTheNextStateChangeWhileActiveShowsItAgain)
{
    setOwnerActive(true);
    window->showIfOwnerActive();
    ASSERT_TRUE(window->isVisible());

    owner->setWindowState(Qt::WindowMinimized);
    QEvent minimised(QEvent::WindowStateChange);
    window->handleOwnerEvent(&minimised);
    EXPECT_FALSE(window->isVisible());

    owner->setWindowState(Qt::WindowNoState);
    QEvent restored(QEvent::WindowStateChange);
    window->handleOwnerEvent(&restored);
    EXPECT_TRUE(window->isVisible());
}

} // namespace
