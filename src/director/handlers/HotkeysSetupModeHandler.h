#pragma once
// The handler of the setting "Hotkeys.IsSetupModeEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class HotkeysSetupModeHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Hotkeys.IsSetupModeEnabled";

    explicit HotkeysSetupModeHandler(UIDirector* owner);

    void updateProperty(bool value) override;
};

} // namespace Receiver
