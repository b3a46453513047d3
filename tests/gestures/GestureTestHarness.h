#pragma once
// Drives one recognizer through Qt's real gesture manager: a shown widget
// grabs the recognizer's registered type, scripted touch frames go in with
// QTest::touchEvent from a touch-screen device, and the stepped touch clock
// stands at each frame's time. A recording wrapper keeps what the recognizer
// answered for every touch event and the gesture's fields after it; the
// widget keeps the gesture events Qt delivered.
#include "TouchTargetWidget.h"

#include "gestures/GestureBase.h"
#include "gestures/NDragGesture.h"
#include "gestures/NPinchGesture.h"
#include "support/SteppedGestureClock.h"

#include <QGestureRecognizer>
#include <QPointingDevice>
#include <QTest>
#include <QTouchEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QxGestureTest {

// One finger in one frame: p pressed, m moved, s stationary, r released.
struct Touch
{
    int id;
    char action;
    QPoint at; // widget pixels
};

struct Frame
{
    long long atMs; // since the first frame
    std::vector<Touch> touches;
};

using Script = std::vector<Frame>;

// What the recognizer answered for one touch event, and the gesture after it.
struct Step
{
    QEvent::Type type = QEvent::None;
    int result = 0;
    Qt::GestureState qtState = Qt::NoGesture;
    bool hasHotSpot = false;
    QPointF hotSpot;
    QPointF displacement;
    QPointF startPoint;
    QPointF currentPoint;
    bool triggered = false;
    bool cancelled = false;
    bool tooManyFingers = false;
    bool fingerCountReached = false;
    bool pointsStarted = false;
    int phase = 0;
    double scaleFactor = 1.0;
    double startDistance = 0;
    QPointF centerPoint;
};

// A gesture event as the widget got it.
struct Delivered
{
    Qt::GestureState state = Qt::NoGesture;
    QPointF hotSpot;
    QPointF displacement;
    double scaleFactor = 1.0;
    QPointF centerPoint;
};

inline Step snapshot(QGesture* state)
{
    Step step;
    step.qtState = state->state();
    step.hasHotSpot = state->hasHotSpot();
    step.hotSpot = state->hotSpot();
    step.displacement = state->property("displacement").toPointF();
    if (auto* gesture = dynamic_cast<Receiver::GestureBase*>(state)) {
        step.startPoint = gesture->startPoint;
        step.currentPoint = gesture->currentPoint;
        step.triggered = gesture->triggered;
        step.cancelled = gesture->cancelled;
        step.tooManyFingers = gesture->tooManyFingers;
        step.fingerCountReached = gesture->fingerCountReached;
        step.pointsStarted = gesture->pointsStarted;
    }
    if (auto* drag = dynamic_cast<Receiver::NDragGesture*>(state))
        step.phase = drag->phase;
    if (auto* pinch = dynamic_cast<Receiver::NPinchGesture*>(state)) {
        step.phase = pinch->phase;
        step.scaleFactor = pinch->scaleFactor;
        step.startDistance = pinch->startDistance;
        step.centerPoint = pinch->centerPoint;
    }
    return step;
}

// Passes every call to the recognizer under test and records the touch
// results. Qt owns this wrapper once registered; the record is shared.
class RecordingRecognizer : public QGestureRecognizer
{
public:
    RecordingRecognizer(QGestureRecognizer* inner, std::shared_ptr<std::vector<Step>> steps)
        : m_inner(inner), m_steps(std::move(steps))
    {
    }

    QGesture* create(QObject* target) override { return m_inner->create(target); }
    void reset(QGesture* state) override { m_inner->reset(state); }
    Result recognize(QGesture* state, QObject* watched, QEvent* event) override
    {
        const Result result = m_inner->recognize(state, watched, event);
        const QEvent::Type type = event->type();
        if (type == QEvent::TouchBegin || type == QEvent::TouchUpdate || type == QEvent::TouchEnd) {
            Step step = snapshot(state);
            step.type = type;
            step.result = int(result);
            m_steps->push_back(step);
        }
        return result;
    }

private:
    std::unique_ptr<QGestureRecognizer> m_inner;
    std::shared_ptr<std::vector<Step>> m_steps;
};

// One registration of a recognizer on one shown widget; unregistered when it ends.
class GestureHarness
{
public:
    // The recognizer is made once the stepped clock stands.
    explicit GestureHarness(const std::function<QGestureRecognizer*()>& make)
        : m_steps(std::make_shared<std::vector<Step>>()),
          m_type(QGestureRecognizer::registerRecognizer(new RecordingRecognizer(make(), m_steps))),
          m_window(std::make_unique<QWidget>()), m_widget(new TouchTargetWidget(m_window.get()))
    {
        m_widget->grabGesture(m_type);
        m_widget->observer = [this](QGesture* gesture) {
            if (gesture->gestureType() == m_type) {
                const Step step = snapshot(gesture);
                m_delivered.push_back(
                    {gesture->state(), step.hotSpot, step.displacement, step.scaleFactor, step.centerPoint});
            }
        };
        // A child, as the display view is: Qt's gesture manager also runs the
        // recognizers on the window's own touch events for a top-level target.
        m_window->setGeometry(120, 90, 720, 540);
        m_window->show();
        m_exposed = QTest::qWaitForWindowExposed(m_window.get());
    }
    ~GestureHarness()
    {
        // In this order Qt deletes the recognizer with the widget's gesture.
        QGestureRecognizer::unregisterRecognizer(m_type);
        m_window.reset();
    }
    GestureHarness(const GestureHarness&) = delete;
    GestureHarness& operator=(const GestureHarness&) = delete;

    bool exposed() const { return m_exposed; }
    QxTest::SteppedGestureClock& clock() { return m_clock; }

    // Plays the frames; time 0 is the clock's reading now.
    void play(const Script& script)
    {
        const auto origin = m_clock.now();
        for (const Frame& frame : script) {
            const auto at = origin + std::chrono::milliseconds(frame.atMs);
            if (at > m_clock.now())
                m_clock.advance(std::chrono::duration_cast<std::chrono::microseconds>(at - m_clock.now()));
            send(frame);
        }
    }

    void send(const Frame& frame)
    {
        QTest::QTouchEventWidgetSequence sequence = QTest::touchEvent(m_widget, device(), false);
        for (const Touch& touch : frame.touches) {
            switch (touch.action) {
            case 'p':
                sequence.press(touch.id, touch.at, m_widget);
                break;
            case 'm':
                sequence.move(touch.id, touch.at, m_widget);
                break;
            case 'r':
                sequence.release(touch.id, touch.at, m_widget);
                break;
            default:
                // A finger at rest: QTest's own stationary point loses its position.
                sequence.move(touch.id, m_lastAt[touch.id], m_widget);
                break;
            }
            m_lastAt[touch.id] = touch.action == 's' ? m_lastAt[touch.id] : touch.at;
        }
        sequence.commit();
    }

    // Screen position of a widget pixel.
    QPointF global(QPoint at) const { return QPointF(m_widget->mapToGlobal(at)); }

    const std::vector<Step>& steps() const { return *m_steps; }
    const std::vector<Delivered>& delivered() const { return m_delivered; }
    QWidget* widget() const { return m_widget; }

    // The delivered states as letters: S started, U updated, F finished, C cancelled.
    std::string deliveredStates() const
    {
        std::string states;
        for (const Delivered& d : delivered())
            states += d.state == Qt::GestureStarted    ? 'S'
                      : d.state == Qt::GestureUpdated  ? 'U'
                      : d.state == Qt::GestureFinished ? 'F'
                      : d.state == Qt::GestureCanceled ? 'C'
                                                       : '?';
        return states;
    }

    static QPointingDevice* device()
    {
        static QPointingDevice* touchScreen = QTest::createTouchDevice();
        return touchScreen;
    }

private:
    QxTest::SteppedGestureClock m_clock;
    std::shared_ptr<std::vector<Step>> m_steps;
    Qt::GestureType m_type;
    std::unique_ptr<QWidget> m_window;
    TouchTargetWidget* m_widget;
    std::vector<Delivered> m_delivered;
    bool m_exposed = false;
    std::map<int, QPoint> m_lastAt;
};

// Result letters for readable expectations: I ignore, M maybe, T trigger,
// F finish, C cancel (the consume hint is dropped).
inline char resultLetter(int result)
{
    switch (result & QGestureRecognizer::ResultState_Mask) {
    case QGestureRecognizer::Ignore:
        return 'I';
    case QGestureRecognizer::MayBeGesture:
        return 'M';
    case QGestureRecognizer::TriggerGesture:
        return 'T';
    case QGestureRecognizer::FinishGesture:
        return 'F';
    case QGestureRecognizer::CancelGesture:
        return 'C';
    default:
        return '?';
    }
}

inline std::string resultLetters(const std::vector<Step>& steps)
{
    std::string letters;
    for (const Step& step : steps)
        letters += resultLetter(step.result);
    return letters;
}

inline Touch press(int id, int x, int y)
{
    return {id, 'p', QPoint(x, y)};
}
inline Touch move(int id, int x, int y)
{
    return {id, 'm', QPoint(x, y)};
}
inline Touch rest(int id)
{
    return {id, 's', QPoint()};
}
inline Touch lift(int id, int x, int y)
{
    return {id, 'r', QPoint(x, y)};
}

// One scripted touch sequence for a fresh recognizer, and what must come of it.
struct RecognizerRow
{
    const char* name;
    std::function<QGestureRecognizer*()> make;
    Script script;
    const char* results;   // per touch event
    const char* delivered; // gesture events
    // Widget pixels the finished gestures' hot spots stand on, in order.
    std::vector<QPoint> hotSpots;
    // Further fields, when they matter.
    std::function<void(const GestureHarness&)> check = nullptr;
};

inline void playRows(const std::vector<RecognizerRow>& rows)
{
    for (const RecognizerRow& row : rows) {
        SCOPED_TRACE(row.name);
        GestureHarness harness(row.make);
        ASSERT_TRUE(harness.exposed());
        harness.play(row.script);
        EXPECT_EQ(row.results, resultLetters(harness.steps()));
        EXPECT_EQ(row.delivered, harness.deliveredStates());
        std::vector<QPointF> expected, finished;
        for (QPoint at : row.hotSpots)
            expected.push_back(harness.global(at));
        for (const Delivered& d : harness.delivered())
            if (d.state == Qt::GestureFinished)
                finished.push_back(d.hotSpot);
        EXPECT_EQ(expected, finished);
        if (row.check)
            row.check(harness);
    }
}

} // namespace QxGestureTest
