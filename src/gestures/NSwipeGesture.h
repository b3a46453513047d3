#pragma once
// The gesture object of the swipe recognizer.
#include "gestures/GestureBase.h"

namespace Receiver {

class NSwipeGesture : public GestureBase
{
public:
    explicit NSwipeGesture(QObject* parent = nullptr);

    void resetState() override;

    bool tooSlow = false;
    bool directionKept = true;
    bool distanceReached = false;
};

} // namespace Receiver
