#pragma once
// The recognizer factory while the program has no gesture recognizers: it
// makes none.
#include "gestures/IGestureRecognizerFactory.h"

namespace Receiver {

class InertGestureRecognizerFactory : public IGestureRecognizerFactory
{
public:
    QGestureRecognizer* createRecognizer(int) override { return nullptr; }
};

} // namespace Receiver
