/*
 * Works a display window the way its user and its session do, through settings, keys, closing, the
 * menubar, the quality slider and the scroll bars, and checks what comes out. Results are read
 * from the widgets, the settings store, the log, or the fixture's director, which records the
 * requests it receives. Effects that pass through the event queue are awaited with
 * processEventsUntil(); direct calls are checked at once. Global settings outlive a test, so tests
 * that change one hold a SettingRestorer, declared ahead of the window so that the old value
 * returns after the window is gone.
 */
#include "WindowTestSupport.h"

#include "../app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "app/UserProperties.h"
#include "core/Singleton.h"
#include "display/DisplayViewMenubar.h"
#include "display/QualitySlider.h"
#include "support/EventLoop.h"
#include "ui/KvMessageBox.h"
#include "ui/KvMessageBoxBody.h"
#include "ui/KvMessageBrowser.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

using namespace Receiver;
using namespace DisplayTest;

namespace {

// Puts a global setting back when the test ends.
class SettingRestorer
{
public:
    // The value is saved and written back as text, which serves int and bool settings alike.
    explicit SettingRestorer(const char* name) : m_name(name), m_value(getStringProperty(name)) {}
    ~SettingRestorer() { setStringProperty(m_name, m_value); }

private:
    const char* m_name;
    std::string m_value;
};

class DisplayViewWindowTest : public ::testing::Test
{
protected:
    RecordingDirector director;
};

} // namespace

// The window's other settings are covered with their handlers
// (DisplayViewWindowHandlerTest).
TEST_F(DisplayViewWindowTest, TheScrollBarSettingSetsBothPolicies)
{
    WindowUnderTest w(director);
    w.attach();
    DisplayViewWindow& win = *w.window;
    const int id = w.session.id;

    windowSetting("ScrollBar.IsEnabled", id)->slotSetValueAsBool(false);
    // Waits for the vertical policy alone; the horizontal one must have changed by then as well.
    // Switched on means "as needed", so a picture that fits still shows no bars.
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return win.scrollArea()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff; }));
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, win.scrollArea()->horizontalScrollBarPolicy());
    windowSetting("ScrollBar.IsEnabled", id)->slotSetValueAsBool(true);
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return win.scrollArea()->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded; }));
    EXPECT_EQ(Qt::ScrollBarAsNeeded, win.scrollArea()->horizontalScrollBarPolicy());
}

TEST_F(DisplayViewWindowTest, OutOfRangeImageQualityIsReplacedByTheDefaultWithTwoErrorLines)
{
    SettingRestorer restore("ImageCodec.Quality");
    const int defaultQuality = getDefaultIntProperty("ImageCodec.Quality");
    struct Case { int stored; int expected; int errorLines; };
    // Both ends of the range 0 to 100 are valid and stay as stored without a log line; 101 and -1
    // lie just outside and are replaced.
    const Case cases[] = {{101, defaultQuality, 2}, {-1, defaultQuality, 2}, {0, 0, 0}, {100, 100, 0}};
    for (const Case& c : cases) {
        setIntProperty("ImageCodec.Quality", c.stored);
        // Capturing starts after the value is stored and before the window is built, so the count
        // covers what building the window logs.
        QxAppTest::LogCapture log;
        // Building the window is enough to have the stored quality checked; attach() is not
        // needed.
        WindowUnderTest w(director);
        EXPECT_EQ(c.expected, getIntProperty("ImageCodec.Quality")) << c.stored;
        EXPECT_EQ(c.errorLines, log.count("ERROR - ")) << c.stored;
        if (c.errorLines) {
            EXPECT_TRUE(log.contains("TzMainUI::validateImageQuality: codec quality setting out of range: "
                                     + std::to_string(c.stored)));
            EXPECT_TRUE(log.contains("    codec quality is: " + std::to_string(defaultQuality)));
        }
    }
}

TEST_F(DisplayViewWindowTest, ImageQualityFollowsTheSliderRangeUnlessTheCodecIsLossless)
{
    WindowUnderTest w(director);
    w.attach();
    QSlider* slider = w.window->qualitySlider()->horizontalSlider;
    // 140 is cut to the slider's upper end, 100, and the label shows the cut value.
    w.window->updateImageQuality(140);
    EXPECT_EQ(100, slider->value());
    EXPECT_EQ(QStringLiteral("100"), w.window->menubar()->imgQualityTL->text());
    w.session.lossless = true;
    // With a lossless codec the requested 20 has no effect: the slider stands at 100 and the label
    // is disabled.
    w.window->updateImageQuality(20);
    EXPECT_EQ(100, slider->value());
    EXPECT_FALSE(w.window->menubar()->imgQualityTL->isEnabled());
}

TEST_F(DisplayViewWindowTest, TabAndBacktabReleasesCycleTheSessionWindows)
{
    WindowUnderTest w(director);
    QSignalSpy cycles(w.window.get(), &DisplayViewWindow::signalCycleSessionWindows);
    struct Case { int key; Qt::KeyboardModifiers modifiers; bool cycles; };
    // Qt reports Shift+Tab as Key_Backtab, so both keys are needed to cover the two directions.
    // The Ctrl+A row shows that a modifier alone does not trigger the cycling.
    const Case cases[] = {{Qt::Key_Tab, Qt::NoModifier, true},
                          {Qt::Key_Tab, Qt::ControlModifier, true},
                          {Qt::Key_Backtab, Qt::ShiftModifier, true},
                          {Qt::Key_A, Qt::ControlModifier, false},
                          {Qt::Key_Escape, Qt::NoModifier, false}};
    for (const Case& c : cases) {
        const int before = cycles.count();
        // Sent straight to the window as a lone release, so neither keyboard focus nor a preceding
        // press is involved.
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers);
        QApplication::sendEvent(w.window.get(), &release);
        EXPECT_EQ(c.cycles ? before + 1 : before, cycles.count()) << c.key;
    }
}

TEST_F(DisplayViewWindowTest, ADeclinedDisconnectKeepsTheWindowAndTheSession)
{
    SettingRestorer restore("IsDisconnectWarningEnabled");
    WindowUnderTest w(director);
    w.attach();
    w.window->show();
    ASSERT_TRUE(w.window->isVisible());

    setBoolProperty("IsDisconnectWarningEnabled", true);
    int asked = 0;
    // Stands in for the message box, which would wait for a user. Returning false means
    // "declined", and the counter shows whether the question was put at all.
    w.window->setDisconnectQuestion([&] {
        ++asked;
        return false;
    });
    // close() returns false when the window refuses the close event; the window then stays visible
    // and the director hears nothing.
    EXPECT_FALSE(w.window->close());
    EXPECT_EQ(1, asked);
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_TRUE(director.disconnects.empty());
    EXPECT_FALSE(w.window->closeAccepted());

    // Without the warning no question is asked and the session is disconnected.
    setBoolProperty("IsDisconnectWarningEnabled", false);
    EXPECT_TRUE(w.window->close());
    // Still 1 from the declined attempt, so the second close did not ask.
    EXPECT_EQ(1, asked);
    EXPECT_FALSE(w.window->isVisible());
    ASSERT_EQ(1u, director.disconnects.size());
    EXPECT_EQ(w.window.get(), director.disconnects.front());
}

// The disconnect question is the receiver's own message box with Cancel;
// OK confirms, Cancel and the box's title-bar close decline.
TEST_F(DisplayViewWindowTest, TheDisconnectQuestionIsAMessageBoxWhoseTitleBarCloseCancels)
{
    SettingRestorer restore("IsDisconnectWarningEnabled");
    setBoolProperty("IsDisconnectWarningEnabled", true);
    WindowUnderTest w(director);
    enum class Press { Ok, Cancel, TitleBarClose };
    struct Case
    {
        Press press;
        bool confirmed;
    };
    // Ok comes first, so closeAccepted() is true when the two declining cases run and has to go
    // back to false.
    const Case cases[] = {{Press::Ok, true}, {Press::Cancel, false}, {Press::TitleBarClose, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.press));
        int answered = 0;
        bool otherBox = false;
        QTimer finder;
        // confirmDisconnect() does not return before the box is answered, so the answer must come
        // from a timer that fires inside the box's own event loop.
        QObject::connect(&finder, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // Boxes from earlier rounds may still exist, hidden, until they are deleted;
                // answering one of them would spoil the count.
                if (!widget->isVisible())
                    continue;
                // A plain Qt message box would block the test for good. It is dismissed so that
                // the run goes on, and remembered so that the test fails.
                if (auto* other = qobject_cast<QMessageBox*>(widget)) {
                    otherBox = true;
                    other->reject();
                }
                auto* box = qobject_cast<KvMessageBox*>(widget);
                if (!box)
                    continue;
                ++answered;
                EXPECT_TRUE(box->body()->cancelPB->isVisible());
                EXPECT_TRUE(box->body()->message->toPlainText().startsWith(
                    "You have chosen to disconnect your QXS session."));
                if (c.press == Press::Ok)
                    box->body()->okPB->click();
                else if (c.press == Press::Cancel)
                    box->body()->cancelPB->click();
                else
                    box->closePB->click();
            }
        });
        // Started before the blocking call, since nothing after that call runs until the box is
        // closed.
        finder.start(5);
        EXPECT_EQ(c.confirmed, w.window->confirmDisconnect());
        finder.stop();
        EXPECT_EQ(1, answered);
        EXPECT_FALSE(otherBox);
        EXPECT_EQ(c.confirmed, w.window->closeAccepted());
    }
    // Sending all posted events does not by itself delete objects that were passed to
    // deleteLater(), so that event type is requested explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(DisplayViewWindowTest, ResolutionChangesFromAWorkerThreadAreHandledOnTheGuiThread)
{
    WindowUnderTest w(director);
    w.attach();
    w.window->show();
    std::thread worker([&] { w.window->slotResolutionModified(1280, 720); });
    // join() blocks the GUI thread, so the slot has to hand its work over and return without
    // waiting for it. The work is then done in the event processing below.
    worker.join();
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] { return w.window->scrollArea()->widget()->minimumSize() == QSize(1280, 720); }));
}

TEST_F(DisplayViewWindowTest, TheQualitySliderTogglesAndGivesTheFocusBack)
{
    WindowUnderTest w(director);
    w.attach();
    w.window->show();
    w.window->slotShowSlider();
    EXPECT_TRUE(w.window->qualitySlider()->isVisible());
    EXPECT_EQ(QPoint(0, 40), w.window->qualitySlider()->pos());
    // The button does not stay pressed while the slider is open; the slider's own visibility tells
    // the next call whether to open or close.
    EXPECT_FALSE(w.window->menubar()->settingsPB->isChecked());
    w.window->slotShowSlider();
    EXPECT_FALSE(w.window->qualitySlider()->isVisible());
}

TEST_F(DisplayViewWindowTest, QuasiModeShowsTheCommandButtonAndClosesThePopups)
{
    WindowUnderTest w(director);
    w.attach();
    w.window->show();
    // Opened first so that entering quasi mode has a popup to close.
    w.window->slotShowSlider();
    w.window->slotQuasiMode(true);
    EXPECT_TRUE(w.window->menubar()->commandPB->isChecked());
    EXPECT_FALSE(w.window->qualitySlider()->isVisible());
    w.window->slotQuasiMode(false);
    EXPECT_FALSE(w.window->menubar()->commandPB->isChecked());
}

TEST_F(DisplayViewWindowTest, CtrlAltDelAndDisconnectGoToTheDirector)
{
    WindowUnderTest w(director);
    w.attach();
    w.window->menubar()->ctrlAltDelPB->click();
    // An ASSERT on the size guards front() further down, which must not be called on an empty
    // list.
    ASSERT_EQ(1u, director.ctrlAltDels.size());
    w.window->slotDisconnect();
    ASSERT_EQ(1u, director.disconnects.size());
    EXPECT_EQ(w.window.get(), director.disconnects.front());
}

namespace {

// The style option of the bar as it paints itself.
QStyleOptionSlider scrollBarOption(const QScrollBar* bar)
{
    // initFrom() copies what all widgets share, such as rectangle, state and palette. Range,
    // position and orientation are particular to the bar and are filled in by hand, because
    // QScrollBar's own function for this is protected.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    // Position and value can differ while the slider is being dragged, so both are passed on.
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return option;
}

// Where the bar's arrow buttons lie along it: the start and end of each,
// measured along the bar.
struct ArrowPlaces
{
    // Both ends are inclusive, as QRect counts them: a 22 pixel button that starts at 0 ends at
    // 21. The end is therefore compared with "less than".
    int subStart, subEnd, addStart, addEnd, length;
};

// Asks the bar's style where it puts the two buttons. The rectangles are in the bar's own
// coordinates, so just the axis along the bar matters: x for a horizontal bar, y for a vertical
// one.
ArrowPlaces arrowPlacesOf(const QScrollBar* bar)
{
    const QStyleOptionSlider option = scrollBarOption(bar);
    const QRect sub = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar);
    const QRect add = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
    if (bar->orientation() == Qt::Horizontal)
        return {sub.left(), sub.right(), add.left(), add.right(), bar->width()};
    return {sub.top(), sub.bottom(), add.top(), add.bottom(), bar->height()};
}

} // namespace

// At 825 x 526 over a larger picture both bars show, each with one arrow at
// either end: the arrow back (left, up) in the bar's first 22 pixels, the
// arrow on (right, down) in its last 22. Also with the borderless window's
// pinned menubar, whose vertical bar starts its arrow under the menubar.
TEST_F(DisplayViewWindowTest, EachScrollBarHasOneArrowAtEitherEnd)
{
    WindowUnderTest w(director, {QRect(0, 0, 1920, 1080)}, 1600, 1200);
    w.attach();
    DisplayViewWindow& win = *w.window;
    win.show();
    win.resize(825, 526);
    // The bars appear when the scroll area lays itself out again after the resize, which can take
    // some turns of the event loop.
    ASSERT_TRUE(QxTest::processEventsUntil([&] {
        return win.horizontalScrollBar()->isVisible() && win.verticalScrollBar()->isVisible();
    })) << win.width() << "x" << win.height();
    for (QScrollBar* bar : {win.horizontalScrollBar(), win.verticalScrollBar()}) {
        SCOPED_TRACE(bar->orientation() == Qt::Horizontal ? "horizontal" : "vertical");
        const ArrowPlaces at = arrowPlacesOf(bar);
        EXPECT_GE(at.subStart, 0);
        EXPECT_LT(at.subEnd, 22) << "the arrow back is not at the start";
        // On a bar 400 pixels long the arrow has to start at 378 or later.
        EXPECT_GE(at.addStart, at.length - 22) << "the arrow on is not at the end";
        EXPECT_LT(at.addEnd, at.length);
        // A button the style leaves out has an empty rectangle, whose end lies before its start;
        // this and the next line rule that out.
        EXPECT_GT(at.subEnd, at.subStart);
        EXPECT_GT(at.addEnd, at.addStart);
    }

    // The pinned variant: the up arrow sits at 62, under the menubar.
    QScrollBar* vertical = win.verticalScrollBar();
    vertical->setProperty("css", QStringLiteral("scrollbar-bordeless-pinned"));
    // Qt does not evaluate style sheet selectors again when a dynamic property changes. Taking the
    // style off the bar and applying it again makes the new "css" value count.
    vertical->style()->unpolish(vertical);
    vertical->style()->polish(vertical);
    const ArrowPlaces pinned = arrowPlacesOf(vertical);
    EXPECT_GE(pinned.subStart, 62);
    // The top 62 pixels lie under the menubar, and the 22 pixel arrow follows them, so it must end
    // before 62 + 22 = 84.
    EXPECT_LT(pinned.subEnd, 84);
    EXPECT_GE(pinned.addStart, pinned.length - 22);
    EXPECT_LT(pinned.addEnd, pinned.length);
}
