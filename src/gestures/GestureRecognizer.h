#pragma once
// The common part of the receiver's gesture recognizers: turns the touch
// events of a widget into calls of onTouchBegin/onTouchUpdate/onTouchEnd,
// follows one finger that stands for the whole hand and keeps the finger-count
// flags of the gesture. Times come from the touch input clock. GUI thread only.
#include "gestures/GestureClock.h"

#include <QGestureRecognizer>
#include <QPointF>

class QTouchEvent;
class QEventPoint;

namespace Receiver {

class GestureBase;

class GestureRecognizer : public QGestureRecognizer
{
public:
    explicit GestureRecognizer(int fingerCount);
    ~GestureRecognizer() override;

    Result recognize(QGesture* state, QObject* watched, QEvent* event) override;

    int fingerCount() const { return m_fingerCount; }
    int moveThreshold() const { return m_moveThreshold; }
    int trackedTouchId() const { return m_trackedTouchId; }

protected:
    virtual Result onTouchBegin(GestureBase* gesture, QTouchEvent* event);
    virtual Result onTouchUpdate(GestureBase* gesture, QTouchEvent* event) = 0;
    virtual Result onTouchEnd(GestureBase* gesture, QTouchEvent* event) = 0;
    virtual void updateFingerState(GestureBase* gesture, QTouchEvent* event);

    // Points that are not released.
    static int countActiveTouchPoints(const QTouchEvent* event);
    // The screen position that stands for the hand: the tracked finger while
    // it is listed, else the leftmost one (adopted once enough are down).
    QPointF trackedPoint(const QTouchEvent* event);
    static void updatePoints(GestureBase* gesture, const QPointF& point);
    static void setHotSpotIfExact(GestureBase* gesture, const QPointF& point);

    // The reset of a finished or cancelled gesture: start and current point
    // back at (0, 0), the gesture's flags too when asked, then Qt's reset.
    void recycle(QGesture* state, bool clearFlags);

    // Every create sets it to 8 pixels.
    void resetMoveThreshold() { m_moveThreshold = 8; }
    void restartElapsed() { m_started = GestureClock::now(); }
    // Milliseconds since the last touch begin (or restart).
    long long elapsedMs() const { return GestureClock::elapsedMs(m_started); }
    void clearTrackedTouch() { m_trackedTouchId = -1; }

    static bool samePoint(const QPointF& a, const QPointF& b);
    // Length of the line between two points, truncated to whole pixels.
    static int wholeDistance(const QPointF& a, const QPointF& b);
    static double distance(const QPointF& a, const QPointF& b);

private:
    int m_moveThreshold = 8;
    int m_fingerCount;
    int m_trackedTouchId = -1;
    GestureClock::TimePoint m_started;
};

} // namespace Receiver
