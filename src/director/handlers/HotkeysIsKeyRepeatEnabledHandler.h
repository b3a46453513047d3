#pragma once
// The handler of the setting "Hotkeys.IsKeyRepeatEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class HotkeysIsKeyRepeatEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Hotkeys.IsKeyRepeatEnabled";

    explicit HotkeysIsKeyRepeatEnabledHandler(UIDirector* owner);
};

} // namespace Receiver
