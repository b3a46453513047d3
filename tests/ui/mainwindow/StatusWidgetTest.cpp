/*
 * Tests the status line by driving it step by step without waiting for its timer. The fixture
 * gives a StatusWidget an owner, a label and a callback that records the busy switches, then finds
 * the widget's timer among its children and fires it by hand. A test posts messages, ticks, and
 * compares the label's text and colour, the timer's interval and the log after each step. That
 * interval tells the status, fade and after-fade phases apart. The last test alone sends its
 * message through the owner's event queue, from a second thread.
 */
#include "ui/mainwindow/StatusWidget.h"

#include "core/LogCapture.h"
#include "director/TzStatusEvent.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Receiver::StatusWidget;
using Receiver::TzStatusEvent;

// Periods unlike the defaults and unlike each other, so that the timer's
// interval tells which phase runs.
const StatusWidget::Periods kPeriods{700, 500, 7};

// Stands for the main window: hands its TzStatusEvents to the status line.
class StatusOwner : public QWidget
{
public:
    // Clears itself when the widget is destroyed, so an event that arrives later is dropped
    // instead of reaching a dead object.
    QPointer<StatusWidget> status;

protected:
    void customEvent(QEvent* event) override
    {
        // The type check has to come before the cast, since custom events of other kinds may
        // arrive here too.
        if (TzStatusEvent::isA(event) && status)
            status->post(*static_cast<TzStatusEvent*>(event));
    }
};

class StatusWidgetTest : public ::testing::Test
{
protected:
    StatusWidgetTest()
    {
        // The label is a child of the owner, which deletes it.
        label = new QLabel(&owner);
        status = std::make_unique<StatusWidget>(
            &owner, label, [this](bool on) { busyCalls.push_back(on); }, kPeriods);
        owner.status = status.get();
        timer = status->findChild<QTimer*>();
    }

    // One tick of the status line's timer, whichever slot it drives now.
    void tick()
    {
        // A failed assertion returns from this helper only; the calling test and the loop in ticks
        // go on.
        ASSERT_TRUE(timer->isActive());
        // Fires the signal by name, so the slot has run when this returns and no real interval has
        // to pass.
        QMetaObject::invokeMethod(timer, "timeout");
    }
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            tick();
    }
    // Calls the widget directly, without the event queue, so the effect is there on return.
    void post(const std::string& text, int busy) { status->post(TzStatusEvent(text, busy)); }
    QColor textColour(const QLabel* shown) const { return shown->palette().color(shown->foregroundRole()); }
    // False while no busy call was recorded, so a missing stop cannot pass for one.
    bool busyStopped() const { return !busyCalls.empty() && !busyCalls.back(); }

    QxTest::LogCapture log;
    StatusOwner owner;
    QLabel* label = nullptr;
    std::vector<bool> busyCalls;
    // Declared after owner, label and busyCalls, so the widget is destroyed first and its callback
    // never writes to a dead vector.
    std::unique_ptr<StatusWidget> status;
    QTimer* timer = nullptr;
};

TEST_F(StatusWidgetTest, StartsItsTimerAndStylesTheLabel)
{
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), kPeriods.status);
    EXPECT_EQ(label->font().family(), QStringLiteral("Helvetica"));
    EXPECT_EQ(label->font().pointSize(), 8);
    EXPECT_TRUE(label->font().italic());
    EXPECT_EQ(label->font().weight(), QFont::Normal);
    // Nothing posted: the first tick stops the timer without touching the line.
    tick();
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(busyCalls.empty());
}

TEST_F(StatusWidgetTest, BusyMessageStaysThroughEveryTickAndNeverFades)
{
    status->startBusy();
    post("Connecting to hostA", 1);
    EXPECT_EQ(label->text(), QStringLiteral("Connecting to hostA"));
    // Three times the length of a fade, so a fade that started late would still be caught.
    for (int i = 0; i < 3 * StatusWidget::kFadeSteps; ++i) {
        tick();
        ASSERT_EQ(label->text(), QStringLiteral("Connecting to hostA")) << "tick " << i;
        ASSERT_FALSE(status->isFading()) << "tick " << i;
        ASSERT_EQ(timer->interval(), kPeriods.status);
    }
    EXPECT_EQ(busyCalls, std::vector<bool>{true});
    EXPECT_EQ(textColour(label), QColor(Qt::black));
    EXPECT_EQ(log.count("INFO  - Status: Connecting to hostA"), 1u);
}

TEST_F(StatusWidgetTest, OneOffAfterBusyIsShownNextThenFadesAndClears)
{
    status->startBusy();
    post("Authenticating", 1);
    post("Connected to hostA", 0);
    // The busy message is shown once more and dropped at once.
    EXPECT_EQ(label->text(), QStringLiteral("Authenticating"));
    EXPECT_FALSE(busyStopped());

    tick();
    EXPECT_EQ(label->text(), QStringLiteral("Connected to hostA"));
    EXPECT_TRUE(busyStopped());
    EXPECT_FALSE(status->isFading());

    tick();
    EXPECT_TRUE(status->isFading());
    EXPECT_EQ(timer->interval(), kPeriods.fade);
    // The tick that starts the fade changes no colour. The fade then takes kFadeSteps ticks: all
    // but the last here, the last one below.
    ticks(StatusWidget::kFadeSteps - 1);
    EXPECT_TRUE(status->isFading());
    EXPECT_EQ(label->text(), QStringLiteral("Connected to hostA"));
    // Each step moves every channel from black toward the owner's background.
    const QColor background = status->palette().color(owner.backgroundRole());
    // The division comes first and truncates. A channel of 239 over 20 steps, for example, moves
    // by 11 a step and ends at 220, a little short of the background.
    const auto afterSteps = [&background](int steps) {
        const int n = StatusWidget::kFadeSteps;
        return QColor(steps * (background.red() / n), steps * (background.green() / n),
                      steps * (background.blue() / n));
    };
    EXPECT_EQ(textColour(label), afterSteps(StatusWidget::kFadeSteps - 1));

    tick();
    EXPECT_FALSE(status->isFading());
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_EQ(textColour(label), afterSteps(StatusWidget::kFadeSteps));
    EXPECT_EQ(timer->interval(), kPeriods.afterFade);
    // The empty line stops the timer at the next tick.
    tick();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(log.count("INFO  - Status: Authenticating"), 1u);
    EXPECT_EQ(log.count("INFO  - Status: Connected to hostA"), 1u);
}

TEST_F(StatusWidgetTest, EmptyTextOnAnEmptyLineStopsTheTimerWithoutAFade)
{
    post("", 0);
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_TRUE(timer->isActive());
    tick();
    EXPECT_FALSE(status->isFading());
    EXPECT_FALSE(timer->isActive());
    // A later message starts the stopped timer again with the status period.
    post("Disconnected", 0);
    EXPECT_EQ(label->text(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), kPeriods.status);
}

TEST_F(StatusWidgetTest, MessagePostedDuringAFadeComesAfterItInBlack)
{
    post("Session ended", 0);
    tick(); // the fade starts
    ticks(10);
    ASSERT_TRUE(status->isFading());
    ASSERT_NE(textColour(label), QColor(Qt::black));

    post("Connecting to hostB", 1);
    EXPECT_TRUE(status->isFading());
    EXPECT_EQ(label->text(), QStringLiteral("Session ended"));
    // A message is logged when it is shown, not when it is posted, so the waiting one has left no
    // entry yet.
    EXPECT_EQ(log.count("Status: Connecting to hostB"), 0u);

    ticks(StatusWidget::kFadeSteps - 10);
    EXPECT_FALSE(status->isFading());
    EXPECT_TRUE(label->text().isEmpty());

    tick();
    EXPECT_EQ(label->text(), QStringLiteral("Connecting to hostB"));
    EXPECT_EQ(textColour(label), QColor(Qt::black));
    // The tick that shows the waiting message leaves the short after-fade interval in place.
    EXPECT_EQ(timer->interval(), kPeriods.afterFade);
    EXPECT_EQ(log.count("INFO  - Status: Connecting to hostB"), 1u);
}

TEST_F(StatusWidgetTest, MoveToTakesOverAtOnceOutsideAFade)
{
    QLabel extended(&owner);
    post("Connecting to hostA", 1);
    status->moveTo(&extended);
    EXPECT_EQ(status->label(), &extended);
    EXPECT_EQ(extended.text(), QStringLiteral("Connecting to hostA"));
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_TRUE(extended.font().italic());
    EXPECT_EQ(extended.font().pointSize(), 8);
    tick();
    EXPECT_EQ(extended.text(), QStringLiteral("Connecting to hostA"));
    EXPECT_TRUE(label->text().isEmpty());
}

TEST_F(StatusWidgetTest, MoveToDuringAFadeWaitsForTheNextMessage)
{
    QLabel extended(&owner);
    post("Connected to hostA", 0);
    tick(); // the fade starts
    status->moveTo(&extended);
    EXPECT_EQ(status->label(), label);

    ticks(StatusWidget::kFadeSteps);
    ASSERT_FALSE(status->isFading());
    EXPECT_EQ(status->label(), label);
    tick(); // an empty line after the fade: the timer stops, the label stays
    EXPECT_EQ(status->label(), label);
    // The new label is styled when it takes over, not when moveTo is called during a fade.
    EXPECT_NE(extended.font().pointSize(), 8);

    post("Connecting to hostB", 1);
    EXPECT_EQ(status->label(), &extended);
    EXPECT_EQ(extended.text(), QStringLiteral("Connecting to hostB"));
    EXPECT_EQ(textColour(&extended), QColor(Qt::black));
    EXPECT_TRUE(extended.font().italic());
    EXPECT_TRUE(label->text().isEmpty());
}

TEST_F(StatusWidgetTest, StatusEventPostedFromAnotherThreadReachesTheLabel)
{
    // postEvent may be called from another thread and takes ownership of the event. Joining the
    // thread proves only that the event is queued; delivery needs the event loop below.
    std::thread poster(
        [this] { QCoreApplication::postEvent(&owner, new TzStatusEvent("Verbinde mit h\xC3\xB6st", 1)); });
    poster.join();
    EXPECT_TRUE(QxTest::processEventsUntil([this] { return !label->text().isEmpty(); }));
    EXPECT_EQ(label->text(), QString::fromUtf8("Verbinde mit h\xC3\xB6st"));
    EXPECT_EQ(log.count("INFO  - Status: Verbinde mit h\xC3\xB6st"), 1u);
}

} // namespace
