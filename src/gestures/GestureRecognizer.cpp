/*
 * Routes touch events to a begin, update or end step and returns that step's result. The begin
 * step clears the old sequence, picks the point that stands for the hand, then sets the finger
 * flags and last the points, since updatePoints starts them only once fingerCountReached is set.
 * Subclasses supply the update and end steps and share the helpers. The tracked touch id and start
 * time live in the recognizer, the flags and points in the gesture.
 */
#include "gestures/GestureRecognizer.h"

#include "gestures/GestureBase.h"

#include <QEventPoint>
#include <QTouchEvent>

#include <cmath>

namespace Receiver {

GestureRecognizer::GestureRecognizer(int fingerCount)
    : m_fingerCount(fingerCount), m_started(GestureClock::now())
{
}

GestureRecognizer::~GestureRecognizer() = default;

QGestureRecognizer::Result GestureRecognizer::recognize(QGesture* state, QObject*, QEvent* event)
{
    if (!event)
        return Ignore;
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd)
        return Ignore;
    // A null state or one that is not a GestureBase fails the cast, and the event is ignored
    // without being accepted.
    auto* gesture = dynamic_cast<GestureBase*>(state);
    auto* touch = dynamic_cast<QTouchEvent*>(event);
    if (!gesture || !touch)
        return Ignore;
    Result result;
    if (type == QEvent::TouchBegin)
        result = onTouchBegin(gesture, touch);
    else if (type == QEvent::TouchUpdate)
        result = onTouchUpdate(gesture, touch);
    else
        result = onTouchEnd(gesture, touch);
    touch->accept();
    return result;
}

QGestureRecognizer::Result GestureRecognizer::onTouchBegin(GestureBase* gesture, QTouchEvent* event)
{
    gesture->resetState();
    // Cleared before trackedPoint runs, so that an id left from the last sequence is not followed
    // into this one.
    m_trackedTouchId = -1;
    const QPointF p = trackedPoint(event);
    updateFingerState(gesture, event);
    updatePoints(gesture, p);
    restartElapsed();
    gesture->cancelled = false;
    return MayBeGesture;
}

// fingerCountReached and tooManyFingers are only raised here and last until a reset, while
// exactFingerCount follows the latest event. With a count of 2, going from 2 to 3 fingers leaves
// the first two true and the exact flag false.
void GestureRecognizer::updateFingerState(GestureBase* gesture, QTouchEvent* event)
{
    const int active = countActiveTouchPoints(event);
    if (active == m_fingerCount) {
        gesture->fingerCountReached = true;
        gesture->exactFingerCount = true;
    } else if (active > m_fingerCount) {
        gesture->exactFingerCount = false;
        gesture->tooManyFingers = true;
    } else {
        gesture->exactFingerCount = false;
    }
}

int GestureRecognizer::countActiveTouchPoints(const QTouchEvent* event)
{
    int active = 0;
    for (const QEventPoint& point : event->points()) {
        // A finger lifted in this event is still listed, as Released, and must not count as down.
        if (point.state() != QEventPoint::State::Released)
            ++active;
    }
    return active;
}

QPointF GestureRecognizer::trackedPoint(const QTouchEvent* event)
{
    const QList<QEventPoint>& points = event->points();
    if (points.isEmpty())
        return QPointF();
    int leftmostId = -1;
    QPointF leftmost;
    bool first = true;
    for (const QEventPoint& point : points) {
        const QPointF position = point.globalPosition();
        // The comparison uses the whole part of the leftmost x so far: after 10.8, a point at 10.5
        // does not replace it, but one at 9.9 does.
        if (first || position.x() < std::trunc(leftmost.x())) {
            leftmost = position;
            leftmostId = point.id();
            first = false;
        }
        // The tracked finger wins even when another lies further left. Its state is not checked,
        // so its position still counts in the event that lifts it.
        if (m_trackedTouchId != -1 && point.id() == m_trackedTouchId)
            return position;
    }
    if (m_trackedTouchId == -1) {
        // With too few fingers down the leftmost point is returned but not adopted, so the next
        // event may answer with another finger.
        if (countActiveTouchPoints(event) >= m_fingerCount)
            m_trackedTouchId = leftmostId;
    } else {
        // The tracked finger is gone: another one is adopted at the next event.
        m_trackedTouchId = -1;
    }
    return leftmost;
}

// The start stays fixed while lastPoint trails by one call: points A, B, C give start A, last B
// and current C.
void GestureRecognizer::updatePoints(GestureBase* gesture, const QPointF& point)
{
    if (!gesture->pointsStarted && gesture->fingerCountReached) {
        gesture->startPoint = point;
        gesture->currentPoint = point;
        gesture->lastPoint = point;
        gesture->pointsStarted = true;
    } else if (gesture->pointsStarted) {
        gesture->lastPoint = gesture->currentPoint;
        gesture->currentPoint = point;
    }
}

void GestureRecognizer::setHotSpotIfExact(GestureBase* gesture, const QPointF& point)
{
    if (gesture->exactFingerCount)
        gesture->setHotSpot(point);
}

void GestureRecognizer::recycle(QGesture* state, bool clearFlags)
{
    if (auto* gesture = dynamic_cast<GestureBase*>(state)) {
        gesture->startPoint = QPointF();
        gesture->currentPoint = QPointF();
        // resetState is virtual, so this clears the fields of subclasses that override it too.
        if (clearFlags)
            gesture->resetState();
    }
    QGestureRecognizer::reset(state);
}

bool GestureRecognizer::samePoint(const QPointF& a, const QPointF& b)
{
    return std::fabs(a.x() - b.x()) <= 1e-12 && std::fabs(a.y() - b.y()) <= 1e-12;
}

double GestureRecognizer::distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

int GestureRecognizer::wholeDistance(const QPointF& a, const QPointF& b)
{
    // A NaN length fails the comparison below as well and gives the upper limit.
    const double length = distance(a, b);
    // Far-off points from a hostile stream must not overflow the conversion.
    return length < 1e9 ? static_cast<int>(length) : 1000000000;
}

} // namespace Receiver
