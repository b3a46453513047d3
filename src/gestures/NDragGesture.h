#pragma once
// The gesture object of the drag recognizer; phase 1 waits for the hold, phase 2 drags.
#include "gestures/GestureBase.h"

namespace Receiver {

class NDragGesture : public GestureBase
{
public:
    explicit NDragGesture(QObject* parent = nullptr);

    void resetState() override;

    bool held = false;
    bool movedEarly = false;
    bool dragMoved = false;
    int phase = 1;
};

} // namespace Receiver
