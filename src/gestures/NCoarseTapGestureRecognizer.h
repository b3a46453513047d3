#pragma once
// A one-finger tap whose position snaps to an anchor: taps within 28 pixels
// of the anchor and within 500 ms of the anchor being set report the
// anchor's position, so that a double tap hits the same pixel twice.
#include "gestures/NTapGestureRecognizer.h"

namespace Receiver {

class NCoarseTapGestureRecognizer : public NTapGestureRecognizer
{
public:
    NCoarseTapGestureRecognizer();

    QGesture* create(QObject* target) override;

    QPointF anchorPoint() const { return m_anchorPoint; }

protected:
    Result onTouchEnd(GestureBase* gesture, QTouchEvent* event) override;

private:
    GestureClock::TimePoint m_anchorSet;
    QPointF m_anchorPoint;
};

} // namespace Receiver
