#pragma once
// The common part of the receiver's gesture objects: the points a recognizer
// follows and the flags it keeps for one touch sequence. One object per
// target widget, made by the recognizer's create with the target as parent.
#include <QGesture>
#include <QPointF>

namespace Receiver {

class GestureBase : public QGesture
{
public:
    explicit GestureBase(QObject* parent = nullptr);

    // Clears the per-sequence flags (not cancelled). Subclasses clear their
    // own fields first and then run this.
    virtual void resetState();

    QPointF startPoint;
    QPointF currentPoint;
    QPointF lastPoint;
    // Reported as triggered at least once.
    bool triggered = false;
    // Exactly the finger count was down at some moment since the touch begin.
    bool fingerCountReached = false;
    // Exactly the finger count was down in the last touch event.
    bool exactFingerCount = false;
    // More fingers than the count were down at some moment.
    bool tooManyFingers = false;
    // startPoint holds for this touch sequence.
    bool pointsStarted = false;
    // The recognizer cancelled this touch sequence.
    bool cancelled = false;
};

} // namespace Receiver
