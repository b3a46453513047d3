#pragma once
// The gesture object of the tap, tap-and-hold and coarse tap recognizers.
#include "gestures/GestureBase.h"

namespace Receiver {

class NTapGesture : public GestureBase
{
public:
    explicit NTapGesture(QObject* parent = nullptr);

    void resetState() override;

    bool durationReached = false;
    bool moved = false;
};

} // namespace Receiver
