#pragma once
// A touch gesture the user can map: its name ("3-Finger Tap"), its kind word
// ("Tap", "Pan", "Press", "Drag", "SwipeLeft", ...) and its finger count.
#include <cstdint>
#include <string>

namespace Receiver {

struct Gesture
{
    std::string name;
    std::string type;
    int32_t numberOfFingers = 0;
};

} // namespace Receiver
