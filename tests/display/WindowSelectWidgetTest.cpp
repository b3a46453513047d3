/*
 * Tests the overlay that shows display windows as thumbnails and lets the user pick one: grid and
 * size arithmetic, placement, the scaled images, and selection by key, click or window message.
 * Most tests build some displays, mark a few as disconnected, put an overlay over them on a fake
 * desktop and send it input. They then read the current thumbnail or spy on the selection signal,
 * which carries the chosen view, or null when there are too many windows. The connected flags must
 * be set before the overlay is built, because its cycle is filled at that point. The thumbnail
 * size is static, so the fixture resets it.
 */
#include "WindowTestSupport.h"

#include "core/KeyMessageEvent.h"
#include "display/Bitmap.h"
#include "display/ThumbBuilderThread.h"
#include "display/WinWindowSelectWidget.h"
#include "display/WindowThumbWidget.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

using namespace Receiver;
using namespace DisplayTest;

namespace {

// Several displays with their models and views, known to a recording
// director; each frame is filled with its own colour.
class Displays
{
public:
    Displays(int count, QSize size = QSize(1920, 1080))
    {
        for (int i = 0; i < count; ++i) {
            sessions.emplace_back(nextSessionId());
            models.emplace_back();
            DisplayModel& model = models.back();
            model.setResolution(size.width(), size.height());
            // Display i gets the opaque colour 0x102030 times i + 1, so the first is 0xFF102030
            // and the second 0xFF204060. A thumbnail showing the wrong frame is thus noticed.
            fillFrame(model, 0xFF000000u | static_cast<uint32_t>(0x102030 * (i + 1)));
            views.push_back(new DisplayView(&sessions.back(), nullptr, "view", &model, &settings, nullptr));
            views.back()->resize(size);
            director.sessions[views.back()] = &sessions.back();
        }
    }
    // The members are destroyed after this body, so the views go while the sessions, models and
    // settings they point to still exist.
    ~Displays()
    {
        for (DisplayView* view : views)
            delete view;
    }

    // Deques, because the views and the director keep pointers to the elements. Appending to a
    // deque leaves those valid, whereas a growing vector would move its elements.
    std::deque<ScriptedWindowSession> sessions;
    std::deque<DisplayModel> models;
    NullViewSettings settings;
    std::vector<DisplayView*> views;
    RecordingDirector director;
};

// One screen at the origin unless told otherwise, so expected positions do not depend on the
// machine's monitors.
std::shared_ptr<FakeScreenLayout> desktop(QRect rect = QRect(0, 0, 1920, 1080))
{
    return std::make_shared<FakeScreenLayout>(QList<QRect>{rect});
}

// Sends only the release, since the overlay acts on key-up. sendEvent returns after the widget has
// handled the event, so the effect can be checked at once.
void release(QWidget* widget, int key)
{
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class WindowSelectWidgetTest : public ::testing::Test
{
protected:
    // Building an overlay overwrites the static size, for example with 180 by 101 for 1920 by 1080
    // views. Without this reset the result of one test would feed the next.
    void SetUp() override { WindowSelectWidget::setThumbnailSize(QSize(180, 180)); }
};

} // namespace

// The grid may have spare cells: five windows take 2 by 3 and seven take 3 by 3. Nine is the
// largest count with a grid; ten and twelve give -1 for both values.
TEST(WindowSelectLayoutTest, GridForOneToTenWindows)
{
    struct Case { int count, rows, columns; };
    const Case cases[] = {{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 2, 2}, {5, 2, 3},
                          {6, 2, 3}, {7, 3, 3}, {9, 3, 3}, {10, -1, -1}, {12, -1, -1}};
    for (const Case& c : cases) {
        int rows = 0, columns = 0;
        WindowSelectWidget::selectThumbLayout(c.count, rows, columns);
        EXPECT_EQ(c.rows, rows) << c.count;
        EXPECT_EQ(c.columns, columns) << c.count;
    }
}

// A 1920 by 1080 view has aspect 1.7778, so a width of 180 gives a height of 101.25, cut to 101.
// Feeding 180 by 101 back in gives the same size, so repeated use does not shrink it.
TEST(WindowSelectLayoutTest, ThumbnailSizeFromTheFirstView)
{
    EXPECT_EQ(QSize(180, 101), WindowSelectWidget::thumbnailSizeFor(1920, 1080, QSize(180, 180)));
    // Two screens side by side have aspect 3.5556, which is reduced to that of a single one. The
    // width then follows from the height: 180 times 1.7778 is 320.
    EXPECT_NEAR(1.7777f, WindowSelectWidget::reducedAspect(3840, 1080), 1e-3);
    EXPECT_EQ(QSize(320, 180), WindowSelectWidget::thumbnailSizeFor(3840, 1080, QSize(180, 180))); // keeps the height
    EXPECT_EQ(QSize(180, 101), WindowSelectWidget::thumbnailSizeFor(1920, 1080, QSize(180, 101)));
    // A view without area keeps the size (the aspect would never reduce).
    EXPECT_EQ(QSize(180, 101), WindowSelectWidget::thumbnailSizeFor(0, 1080, QSize(180, 101)));
    EXPECT_EQ(QSize(180, 101), WindowSelectWidget::thumbnailSizeFor(1920, 0, QSize(180, 101)));
}

// Centring gives (1920 - 440) / 2 = 740 and (1080 - 420) / 2 = 330. The cursor only decides which
// screen is used; its own position does not shift the overlay.
TEST(WindowSelectLayoutTest, PlacementCentresInTheScreenUnderTheCursor)
{
    const QSize overlay(440, 420);
    EXPECT_EQ(QPoint(740, 330), WindowSelectWidget::placement({1920, 1080}, overlay, {1500, 10}));
    // Two screens side by side: the half that holds the cursor.
    EXPECT_EQ(QPoint(740, 330), WindowSelectWidget::placement({3840, 1080}, overlay, {100, 10}));
    // The cursor at x 2500 is in the right half, which starts at 1920, so that offset is added to
    // the centred 740.
    EXPECT_EQ(QPoint(1920 + 740, 330), WindowSelectWidget::placement({3840, 1080}, overlay, {2500, 10}));
}

// Cells of 190 by 180 lie 210 and 200 apart. Two of each give the inner area of 420 by 400, and a
// margin of 10 on every side makes 440 by 420. The fourth thumbnail is one step right and one step
// down from (20, 20).
TEST_F(WindowSelectWidgetTest, FourThumbnailsMakeA440By420Overlay)
{
    Displays d(4);
    WindowSelectWidget overlay(&d.director, d.views, nullptr, desktop(), [] { return QPoint(10, 10); });
    EXPECT_EQ(2, overlay.rows());
    EXPECT_EQ(2, overlay.columns());
    EXPECT_EQ(QSize(190, 180), overlay.cellSize());
    EXPECT_EQ(QSize(440, 420), overlay.size());
    EXPECT_EQ(QPoint(740, 330), overlay.pos());
    EXPECT_EQ(QRect(10, 10, 420, 400), overlay.main->geometry());
    EXPECT_EQ(QPoint(20 + 210, 20 + 200), overlay.thumbnails()[3]->pos());
    EXPECT_EQ(QSize(180, 101), WindowSelectWidget::thumbnailSize());
}

TEST_F(WindowSelectWidgetTest, ThumbnailsShowTheScaledFrameWhenReady)
{
    Displays d(2);
    WindowSelectWidget overlay(&d.director, d.views, nullptr, desktop());
    for (WindowThumbWidget* thumb : overlay.thumbnails()) {
        // The image is not there when the constructor returns, so events are processed until the
        // thumbnail reports it. ASSERT stops the test on a timeout, before the missing image is
        // read.
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return thumb->isImageReady(); }));
        // A child widget does not count as visible while its parent is hidden, so visibility is
        // demanded only once the overlay itself is shown.
        EXPECT_TRUE(thumb->isVisible() || !overlay.isVisible());
        const QImage image = thumb->image().toImage();
        ASSERT_EQ(QSize(180, 101), image.size());
        // The frame has a single colour, so scaling cannot alter it and one pixel in the middle
        // stands for the whole image.
        EXPECT_EQ(static_cast<QRgb>(0xFF000000u | (0x102030u * (thumb->index() + 1))), image.pixel(90, 50));
        EXPECT_EQ(QStringLiteral("Sender %1").arg(thumb->index() + 1), thumb->title->text());
        EXPECT_EQ(QString::number(thumb->index() + 1), thumb->id->text());
    }
}

// With the second display disconnected the cycle holds only the first and third, so Tab goes from
// the first straight to the third and Backtab returns.
TEST_F(WindowSelectWidgetTest, TabCyclesConnectedDisplaysAndDigitsSelect)
{
    Displays d(3);
    d.sessions[1].connected = false;
    WindowSelectWidget overlay(&d.director, d.views, nullptr, desktop());
    QSignalSpy selected(&overlay, &WindowSelectWidget::signalWindowSelected);
    ASSERT_EQ(overlay.thumbnails()[0], overlay.current());
    EXPECT_FALSE(overlay.thumbnails()[1]->isAvailable());

    release(&overlay, Qt::Key_Tab);
    EXPECT_EQ(overlay.thumbnails()[2], overlay.current());
    EXPECT_TRUE(overlay.thumbnails()[2]->isSelected());
    EXPECT_FALSE(overlay.thumbnails()[0]->isSelected());
    release(&overlay, Qt::Key_Backtab);
    EXPECT_EQ(overlay.thumbnails()[0], overlay.current());

    release(&overlay, Qt::Key_2); // disconnected: nothing
    EXPECT_EQ(overlay.thumbnails()[0], overlay.current());
    release(&overlay, Qt::Key_3);
    EXPECT_EQ(overlay.thumbnails()[2], overlay.current());
    // The selected thumbnail is the front of the cycle; choosing by digit turns the cycle until
    // the wanted one is there.
    EXPECT_EQ(overlay.thumbnails()[2], overlay.cycle().front());
    // Moving the selection emits nothing. The signal is kept for confirming.
    EXPECT_EQ(0, selected.count());

    // "4" with three windows is any other key: it confirms.
    release(&overlay, Qt::Key_4);
    ASSERT_EQ(1, selected.count());
    EXPECT_EQ(d.views[2], selected.takeFirst().at(0).value<DisplayView*>());
}

// The cycle is not extended after the overlay is built. The director now reports the second
// display as connected, yet turning the cycle could not bring it to the front, so the key must
// leave the selection alone.
TEST_F(WindowSelectWidgetTest, ADisplayConnectedSinceTheOverlayWasBuiltLeavesTheSelection)
{
    Displays d(2);
    d.sessions[1].connected = false;
    WindowSelectWidget overlay(&d.director, d.views, nullptr, desktop());
    d.sessions[1].connected = true;
    release(&overlay, Qt::Key_2); // would never reach the front of the cycle
    EXPECT_EQ(overlay.thumbnails()[0], overlay.current());
    EXPECT_EQ(1, overlay.cycle().size());
}

// With an empty cycle there is no current thumbnail. Tab, Return and a double click must each cope
// with that null and emit no selection.
TEST_F(WindowSelectWidgetTest, WithoutAConnectedDisplayNothingIsSelectedOrConfirmed)
{
    Displays d(2);
    d.sessions[0].connected = d.sessions[1].connected = false;
    WindowSelectWidget overlay(&d.director, d.views, nullptr, desktop());
    QSignalSpy selected(&overlay, &WindowSelectWidget::signalWindowSelected);
    EXPECT_EQ(nullptr, overlay.current());
    release(&overlay, Qt::Key_Tab);
    release(&overlay, Qt::Key_Return);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&overlay, &doubleClick);
    EXPECT_EQ(0, selected.count());
}

TEST_F(WindowSelectWidgetTest, ClicksSelectOnlyAvailableThumbnails)
{
    Displays d(2);
    d.sessions[1].connected = false;
    WindowSelectWidget overlay(&d.director, d.views, nullptr, desktop());
    auto click = [](QWidget* w) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // The button is named as the cause, but the set of held buttons is empty, because Qt
        // reports the state after the release.
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &up);
    };
    // Only one display is available, so Tab comes back to the same thumbnail.
    release(&overlay, Qt::Key_Tab);
    click(overlay.thumbnails()[1]);
    EXPECT_EQ(overlay.thumbnails()[0], overlay.current());
    QSignalSpy selected(&overlay, &WindowSelectWidget::signalWindowSelected);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), QPointF(5, 5),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A double click on the overlay confirms the current thumbnail, which is still the first, as
    // the click on the disconnected one changed nothing.
    QApplication::sendEvent(&overlay, &doubleClick);
    ASSERT_EQ(1, selected.count());
    EXPECT_EQ(d.views[0], selected.takeFirst().at(0).value<DisplayView*>());
}

// The refusal is a selection signal with a null view. It comes later through the event loop, not
// from the constructor, where nobody could have connected yet; the spy made afterwards still
// receives it.
TEST_F(WindowSelectWidgetTest, TenWindowsAreRefusedAfterTheDirectorConnected)
{
    Displays d(10, QSize(64, 36));
    WindowSelectWidget overlay(&d.director, d.views, nullptr, desktop());
    QSignalSpy selected(&overlay, &WindowSelectWidget::signalWindowSelected);
    EXPECT_EQ(-1, overlay.rows());
    ASSERT_TRUE(selected.wait(3000));
    EXPECT_EQ(nullptr, selected.takeFirst().at(0).value<DisplayView*>());
    // Without a grid the thumbnails are not laid out and stay at the origin.
    for (WindowThumbWidget* thumb : overlay.thumbnails())
        EXPECT_EQ(QPoint(0, 0), thumb->pos());
}

TEST_F(WindowSelectWidgetTest, TheDirectorMayDeleteTheOverlayFromItsSelectionSlot)
{
    Displays d(2);
    // QPointer turns null when the overlay is destroyed, which is what the last check waits for.
    QPointer<WindowSelectWidget> overlay = new WindowSelectWidget(&d.director, d.views, nullptr, desktop());
    DisplayView* chosen = nullptr;
    QObject::connect(overlay, &WindowSelectWidget::signalWindowSelected, overlay, [&](DisplayView* view) {
        chosen = view;
        // deleteLater leaves the overlay alive until control is back in the event loop, so the
        // code that emitted the signal can still finish.
        overlay->deleteLater();
    });
    release(overlay, Qt::Key_Return);
    EXPECT_EQ(d.views[0], chosen);
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return overlay.isNull(); }));
}

// One thread switches the model between 640 by 360 and 1280 by 720 while this one renders from it.
// Each image must have the requested size, whichever resolution it was taken from.
TEST_F(WindowSelectWidgetTest, BuildersCopyWhileTheResolutionChanges)
{
    Displays d(1, QSize(640, 360));
    std::atomic<bool> stop{false};
    std::thread resizer([&] {
        for (int i = 0; !stop; ++i)
            d.models[0].setResolution(i % 2 ? 640 : 1280, i % 2 ? 360 : 720);
    });
    // A failed ASSERT would return before the join, and destroying a joinable std::thread ends the
    // program, so the checks in this loop use EXPECT.
    for (int i = 0; i < 50; ++i) {
        const QImage image = ThumbBuilderThread::render(d.models[0], QSize(180, 101));
        EXPECT_EQ(QSize(180, 101), image.size());
    }
    // Must come before the join, as the thread runs until it sees this flag.
    stop = true;
    resizer.join();
}

// A result of -1 means the key is swallowed and 0 stands for any other key, which confirms. Digits
// keep their value even when extended. Navigation keys without the extended flag come from the
// number pad, so with Num Lock on they become digits, such as VK_NEXT to 3; VK_HOME without Num
// Lock gives 0.
TEST(WinWindowSelectWidgetTest, KeyMessagesBecomeOverlayKeys)
{
    struct Case { uint64_t vk; bool extended; bool numLock; int key; };
    const Case cases[] = {
        {'0', false, false, Qt::Key_0},   {'7', false, false, Qt::Key_7},    {VK_TAB, false, false, Qt::Key_Tab},
        {'3', true, false, Qt::Key_3},    {VK_HOME, true, true, -1},         {VK_RETURN, true, false, -1},
        {VK_CLEAR, false, true, Qt::Key_5}, {VK_PRIOR, false, true, Qt::Key_9}, {VK_NEXT, false, true, Qt::Key_3},
        {VK_END, false, true, Qt::Key_1},  {VK_HOME, false, true, Qt::Key_7}, {VK_LEFT, false, true, Qt::Key_4},
        {VK_UP, false, true, Qt::Key_8},   {VK_RIGHT, false, true, Qt::Key_6}, {VK_DOWN, false, true, Qt::Key_2},
        {VK_HOME, false, false, 0},        {VK_RETURN, false, false, 0},      {'A', false, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, WinWindowSelectWidget::translateKeyUp(c.vk, c.extended, c.numLock))
            << std::hex << c.vk << " ext " << c.extended << " num " << c.numLock;
}

namespace {

// Writes into the test's own vector, so the record outlives the hook, which is handed over to the
// overlay.
class RecordingHook : public IWindowSelectKeyboardHook
{
public:
    explicit RecordingHook(std::vector<std::string>& calls) : calls(calls) {}
    void hookKeybd(HWND window) override { calls.push_back(window ? "hook" : "hook-null"); }
    void unhookKeybd() override { calls.push_back("unhook"); }
    std::vector<std::string>& calls;
};

} // namespace

// Feeds messages straight into handleMessage. True means the message is consumed, even if it has
// no effect on the selection; false leaves it to normal handling.
TEST_F(WindowSelectWidgetTest, TheHookFeedsTheOverlayAndOtherMessagesAreConsumed)
{
    Displays d(3);
    std::vector<std::string> calls;
    bool fakeShift = false;
    {
        WinWindowSelectWidget overlay(
            &d.director, d.views, nullptr,
            [&](bool shift) {
                fakeShift = shift;
                return std::make_unique<RecordingHook>(calls);
            },
            desktop());
        // Replaces the query of the real keyboard, so the result does not depend on the Num Lock
        // state of the machine.
        overlay.setNumLockQuery([] { return true; });
        // Already set at this point, so the hook factory was called from within the constructor.
        EXPECT_TRUE(fakeShift);
        QSignalSpy selected(&overlay, &WindowSelectWidget::signalWindowSelected);
        auto message = [](uint32_t code, uint64_t vk, bool extended = false) {
            MSG m;
            m.message = code;
            m.wParam = vk;
            m.lParam = extended ? static_cast<LPARAM>(KF_EXTENDED_BIT) : 0;
            return m;
        };
        EXPECT_TRUE(overlay.handleMessage(message(WM_KEYUP, VK_NEXT))); // keypad 3
        EXPECT_EQ(overlay.thumbnails()[2], overlay.current());
        // A key-up with Alt held arrives as WM_SYSKEYUP and is treated like a plain one: Tab goes
        // on from the third thumbnail and wraps to the first.
        EXPECT_TRUE(overlay.handleMessage(message(WM_SYSKEYUP, VK_TAB)));
        EXPECT_EQ(overlay.thumbnails()[0], overlay.current());
        // Key-down and character messages are consumed without acting on them. Otherwise pressing
        // a key would already confirm before its release.
        EXPECT_TRUE(overlay.handleMessage(message(WM_KEYDOWN, 'A')));
        EXPECT_TRUE(overlay.handleMessage(message(WM_CHAR, 'a')));
        EXPECT_TRUE(overlay.handleMessage(message(WM_KEYUP, VK_RIGHT, true))); // extended: swallowed
        EXPECT_EQ(0, selected.count());
        EXPECT_TRUE(overlay.handleMessage(message(0x501, VK_LSHIFT)));
        EXPECT_FALSE(overlay.handleMessage(message(0x505, 'A')));
        EXPECT_FALSE(overlay.handleMessage(message(WM_MOUSEMOVE, 0)));
        EXPECT_TRUE(overlay.handleMessage(message(WM_KEYUP, 'A'))); // key code 0 confirms
        ASSERT_EQ(1, selected.count());
        EXPECT_EQ(d.views[0], selected.takeFirst().at(0).value<DisplayView*>());
    }
    // Checked after the block, when the overlay is gone, so that calls made during its destruction
    // are included.
    EXPECT_EQ((std::vector<std::string>{"hook", "unhook"}), calls);
}

TEST_F(WindowSelectWidgetTest, KeyMessagesPostedByTheHookReachTheOverlay)
{
    Displays d(3);
    std::vector<std::string> calls;
    WinWindowSelectWidget overlay(
        &d.director, d.views, nullptr, [&](bool) { return std::make_unique<RecordingHook>(calls); },
        desktop());
    const QWidget* first = overlay.current();
    MSG tabUp;
    tabUp.hwnd = &overlay;
    tabUp.message = WM_KEYUP;
    tabUp.wParam = VK_TAB;
    // The event must come from new, because postEvent takes ownership and deletes it after
    // delivery.
    QCoreApplication::postEvent(&overlay, new Utilities::KeyMessageEvent(tabUp));
    // Delivers the queued events of this overlay now, without running an event loop.
    QCoreApplication::sendPostedEvents(&overlay);
    EXPECT_NE(first, overlay.current());
}
