#pragma once
// Everything one row of the gesture list shows: the gesture, its action's
// keys and sticky flag, the title and icon of the gesture, and the row's
// position. The controller makes it, the row keeps a copy.
#include <string>
#include <vector>

namespace Receiver {

struct GestureTranslationData
{
    std::string gestureType;
    int numberOfFingers = 0;
    // The mapped action is toggleable.
    bool isSticky = false;
    // The virtual-key codes of the action's key-down events, in order.
    std::vector<int> keyCodes;
    std::string actionName;
    // The name of the row's picture under ":icons/"; empty for none.
    std::string iconName;
    std::string title;
    // The position in the list, from 0.
    int rowIndex = 0;
};

} // namespace Receiver
