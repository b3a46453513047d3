#pragma once
// Two fingers moving apart or together: the pinch starts when the fingers'
// distance differs from their touch-down distance by more than 50 pixels
// within 400 ms, and then reports every change of the distance with the
// scale against the touch-down distance. Fingers that came down on the same
// spot (less than a pixel apart) give no scale and never trigger.
#include "gestures/GestureRecognizer.h"

namespace Receiver {

class NPinchGesture;

class PinchGestureRecognizer : public GestureRecognizer
{
public:
    PinchGestureRecognizer();

    QGesture* create(QObject* target) override;
    void reset(QGesture* state) override;

protected:
    Result onTouchUpdate(GestureBase* gesture, QTouchEvent* event) override;
    Result onTouchEnd(GestureBase* gesture, QTouchEvent* event) override;

    virtual Result decideWaiting(NPinchGesture* gesture);
    virtual Result decidePinching(NPinchGesture* gesture);
    virtual Result decideEnd(NPinchGesture* gesture);
    virtual void measureCurrentDistance(NPinchGesture* gesture, QTouchEvent* event);
    virtual void measurePreviousDistance(NPinchGesture* gesture, QTouchEvent* event);
};

} // namespace Receiver
