#pragma once
// A tap with N fingers: exactly N fingers down at some moment, never more,
// the first finger within the move threshold of where it touched down, and
// all lifted within 400 ms of the touch begin. Reported once, as finished.
#include "gestures/GestureRecognizer.h"

namespace Receiver {

class NTapGesture;

class NTapGestureRecognizer : public GestureRecognizer
{
public:
    explicit NTapGestureRecognizer(int fingerCount);

    QGesture* create(QObject* target) override;
    void reset(QGesture* state) override;

protected:
    Result onTouchBegin(GestureBase* gesture, QTouchEvent* event) override;
    Result onTouchUpdate(GestureBase* gesture, QTouchEvent* event) override;
    Result onTouchEnd(GestureBase* gesture, QTouchEvent* event) override;

    virtual void checkDuration(NTapGesture* gesture);
    virtual void checkMovement(NTapGesture* gesture, QTouchEvent* event);
    virtual Result decideUpdate(NTapGesture* gesture);
    virtual Result decideEnd(NTapGesture* gesture);
};

} // namespace Receiver
