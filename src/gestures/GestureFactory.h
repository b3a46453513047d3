#pragma once
// Turns a gesture id (0-37) into a new recognizer of that id's kind, finger
// count and swipe direction:
//   0-3 tap, 4-7 pan, 8-11 press (tap and hold), 12-15 drag, each with 1-4
//   fingers; 16-35 swipes left, right, up, down and either way horizontally,
//   for 1-4 fingers in turn; 36 the two-finger pinch; 37 the coarse tap.
#include "gestures/IGestureRecognizerFactory.h"

namespace Receiver {

class GestureFactory : public IGestureRecognizerFactory
{
public:
    static constexpr int kGestureIdCount = 38;

    GestureFactory();

    // A new recognizer owned by the caller (Qt's registration takes it over);
    // null, with an error line, for an id outside 0-37.
    QGestureRecognizer* createRecognizer(int gestureId) override;
};

} // namespace Receiver
