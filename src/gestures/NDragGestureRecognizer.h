#pragma once
// Press, hold, then move N fingers: the fingers rest within the move
// threshold for more than 400 ms (phase 1), then move more than the
// threshold from where they came down (phase 2); moving first cancels.
// Triggered at every update of phase 2 from the first move on, with the
// movement since the last update as "displacement".
#include "gestures/GestureRecognizer.h"

namespace Receiver {

class NDragGesture;

class NDragGestureRecognizer : public GestureRecognizer
{
public:
    explicit NDragGestureRecognizer(int fingerCount);

    QGesture* create(QObject* target) override;
    void reset(QGesture* state) override;

protected:
    Result onTouchBegin(GestureBase* gesture, QTouchEvent* event) override;
    Result onTouchUpdate(GestureBase* gesture, QTouchEvent* event) override;
    Result onTouchEnd(GestureBase* gesture, QTouchEvent* event) override;

private:
    Result waitForHold(NDragGesture* gesture);
    Result drag(NDragGesture* gesture, const QPointF& point);
};

} // namespace Receiver
