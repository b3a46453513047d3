#pragma once
// The handler of the setting "Hotkeys.IsGameModeEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class HotkeysGameModeHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Hotkeys.IsGameModeEnabled";

    explicit HotkeysGameModeHandler(UIDirector* owner);

    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
