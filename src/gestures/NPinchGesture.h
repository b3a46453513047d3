#pragma once
// The gesture object of the pinch recognizer: the scale against the touch-down
// distance and the centre between the two fingers (screen pixels). Phase 1
// waits for the fingers to spread or close, phase 2 pinches.
#include "gestures/GestureBase.h"

namespace Receiver {

class NPinchGesture : public GestureBase
{
public:
    explicit NPinchGesture(QObject* parent = nullptr);

    void resetState() override;

    bool distanceChanged = false;
    bool timedOut = false;
    double startDistance = 0;
    double currentDistance = 0;
    double previousDistance = 0;
    double scaleFactor = 1.0;
    QPointF centerPoint;
    QPointF lastCenterPoint;
    int phase = 1;
};

} // namespace Receiver
