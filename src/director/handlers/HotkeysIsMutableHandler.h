#pragma once
// The handler of the setting "Hotkeys.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class HotkeysIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Hotkeys.IsMutable";

    explicit HotkeysIsMutableHandler(UIDirector* owner);

    void enableUi(bool enabled) override;
};

} // namespace Receiver
