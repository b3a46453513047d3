#pragma once
// N fingers moving together: triggered at every update that carries the
// hand more than the move threshold from where it touched down, 50 ms or
// more after the touch begin, with exactly N fingers moving the same way.
// A hand that rests 400 ms before it moves is a press, not a pan. The
// "displacement" property is the hand's movement since the last update.
#include "gestures/GestureRecognizer.h"

namespace Receiver {

class NPanGesture;

class NPanGestureRecognizer : public GestureRecognizer
{
public:
    explicit NPanGestureRecognizer(int fingerCount);

    QGesture* create(QObject* target) override;
    void reset(QGesture* state) override;

protected:
    Result onTouchBegin(GestureBase* gesture, QTouchEvent* event) override;
    Result onTouchUpdate(GestureBase* gesture, QTouchEvent* event) override;
    Result onTouchEnd(GestureBase* gesture, QTouchEvent* event) override;

    virtual void checkHeld(NPanGesture* gesture);
    virtual void checkMoved(NPanGesture* gesture, QTouchEvent* event);
    virtual void checkStalled(NPanGesture* gesture);
    virtual Result decideUpdate(NPanGesture* gesture, QTouchEvent* event);

private:
    static bool fingersMoveTogether(const QTouchEvent* event);
    static void updateDisplacement(GestureBase* gesture, const QTouchEvent* event);
};

} // namespace Receiver
