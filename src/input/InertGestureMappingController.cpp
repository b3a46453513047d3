#include "input/InertGestureMappingController.h"

#include <QGestureRecognizer>

namespace Receiver {

void InertGestureMappingController::registerRecognizer(int, QGestureRecognizer* recognizer)
{
    // Owned from here on, and never used.
    delete recognizer;
}

} // namespace Receiver
