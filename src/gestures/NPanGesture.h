#pragma once
// The gesture object of the pan recognizer.
#include "gestures/GestureBase.h"

namespace Receiver {

class NPanGesture : public GestureBase
{
public:
    explicit NPanGesture(QObject* parent = nullptr);

    void resetState() override;

    bool moved = false;
    bool held = false;
    bool stalled = false;
};

} // namespace Receiver
