#pragma once
// One gesture of the user's mapping with the action it triggers, as the
// gesture list shows it.
#include <string>
#include <vector>

namespace Receiver {

struct GestureActionEntry
{
    std::string gestureType;
    int numberOfFingers = 0;
    // 1 when the mapped action is toggleable (sticky), else 0.
    int isToggleable = 0;
    // The non-zero keys of the action's "Down" events, in event order.
    std::vector<int> pressedKeys;
    // "Empty" when the gesture has no mapped action.
    std::string actionName;
};

} // namespace Receiver
