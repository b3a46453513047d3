#pragma once
// Press and hold with N fingers: the tap's rules, except that the hold is
// noticed by a touch update 400 ms or more after the touch begin, and the
// gesture is reported once, at the lift, as finished.
#include "gestures/NTapGestureRecognizer.h"

namespace Receiver {

class NTapAndHoldGestureRecognizer : public NTapGestureRecognizer
{
public:
    explicit NTapAndHoldGestureRecognizer(int fingerCount);

    QGesture* create(QObject* target) override;

protected:
    void checkDuration(NTapGesture* gesture) override;
    Result decideUpdate(NTapGesture* gesture) override;
    Result decideEnd(NTapGesture* gesture) override;
};

} // namespace Receiver
