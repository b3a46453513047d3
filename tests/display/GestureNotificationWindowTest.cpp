// The window that shows a gesture icon over a display window: its form, the
// icon it draws, and how it follows its owner (shown only while the owner is
// the active window, hidden on focus loss and while the owner is minimised).
#include "display/GestureNotificationWindow.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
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

    // An empty name shows no picture, not the form's default one.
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

// The gesture pictures of the window kit's resources: each name loads and
// fits where it is shown (row icons in a label 20 pixels high, notification
// icons in the 80 by 40 window), and the row buttons hold their four states
// (normal, hover, pressed, disabled) as quarters of one picture.
TEST(GesturePictures, EveryNameLoadsAndFitsItsPlace)
{
    const auto drawnPixels = [](const QImage& image, const QRect& area) {
        int drawn = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        return drawn;
    };
    const auto load = [](const QString& path) { return QImage(path).convertToFormat(QImage::Format_ARGB32); };

    // Row icons and notification icons, with the largest size that fits.
    const struct
    {
        const char* path;
        QSize fits;
    } icons[] = {
        {":icons/1-press", {70, 20}},
        {":icons/1-swipe-left", {70, 20}},
        {":icons/1-swipe-right", {70, 20}},
        {":icons/1-swipe-down", {70, 20}},
        {":icons/1-swipe-up", {70, 20}},
        {":icons/3-tap", {70, 20}},
        {":icons/3-press", {70, 20}},
        {":icons/4-press", {70, 20}},
        {":icons/2-swipe", {70, 20}},
        {":gestures/1-press-white", {80, 40}},
        {":gestures/1-swipe-left-white", {80, 40}},
        {":gestures/1-swipe-right-white", {80, 40}},
        {":gestures/1-swipe-up-white", {80, 40}},
        {":gestures/1-swipe-down-white", {80, 40}},
        {":gestures/2-swipe-white", {80, 40}},
        {":gestures/3-tap-white", {80, 40}},
        {":gestures/3-press-white", {80, 40}},
        {":gestures/4-press-white", {80, 40}},
        {":gestures/1-swipe-white", {80, 40}},
    };
    for (const auto& icon : icons) {
        SCOPED_TRACE(icon.path);
        const QImage image = load(QString::fromLatin1(icon.path));
        ASSERT_FALSE(image.isNull());
        EXPECT_LE(image.width(), icon.fits.width());
        EXPECT_LE(image.height(), icon.fits.height());
        EXPECT_GT(drawnPixels(image, image.rect()), 0);
    }
    for (const char* name : {"gesture-edit", "gesture-erase"}) {
        const QImage image = load(QStringLiteral(":buttons/%1").arg(QLatin1String(name)));
        ASSERT_FALSE(image.isNull()) << name;
        // The row's buttons are 30 by 30.
        ASSERT_EQ(QSize(60, 60), image.size()) << name;
        for (const QRect quarter :
             {QRect(0, 0, 30, 30), QRect(30, 0, 30, 30), QRect(0, 30, 30, 30), QRect(30, 30, 30, 30)})
            EXPECT_GT(drawnPixels(image, quarter), 0)
                << name << " quarter at " << quarter.x() << "," << quarter.y();
    }
}

// On a real X display: a notification that an owner's event shows again is
// put above the windows that were opened over it since. Pictures come from
// the screen.
TEST(GestureNotificationWindowOnScreenTest, AShowOnAnOwnersEventRaisesItAboveLaterWindows)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (platform " << QGuiApplication::platformName().toStdString()
                     << ")";
    QWidget owner;
    owner.setGeometry(40, 40, 400, 300);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QApplication::setActiveWindow(&owner);
    GestureNotificationWindow note(&owner);
    note.setGestureIcon("1-press-white");
    note.move(QPoint(100, 100));
    note.showIfOwnerActive();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&note));

    // A plain red window opened over it.
    QWidget cover;
    cover.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    cover.setAttribute(Qt::WA_ShowWithoutActivating);
    cover.setAutoFillBackground(true);
    QPalette red = cover.palette();
    red.setColor(QPalette::Window, Qt::red);
    cover.setPalette(red);
    cover.setGeometry(80, 80, 160, 100);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));

    // The centre of the notification's icon, on the screen.
    const QPoint centre(140, 120);
    const auto screenAt = [&] {
        QCoreApplication::processEvents();
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, centre.x(), centre.y(), 1, 1)
            .toImage()
            .pixelColor(0, 0);
    };
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return screenAt() == QColor(Qt::red); }))
        << "the covering window is not on the screen";

    QApplication::setActiveWindow(&owner);
    QEvent back(QEvent::FocusIn);
    note.handleOwnerEvent(&back);
    EXPECT_TRUE(QxTest::processEventsUntil([&] {
        const QColor shown = screenAt();
        return shown.red() > 200 && shown.green() > 200 && shown.blue() > 200;
    })) << "the notification's white icon did not come above the covering window";
}

} // namespace
