/*
 * Declares a bool handler that overrides showing, enabling, applying and storing; its widget sits
 * on the settings page and its effect in the input systems.
 */
#pragma once
// The handler of the setting "Hotkeys.IsKeyRepeatEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class HotkeysIsKeyRepeatEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Hotkeys.IsKeyRepeatEnabled";

    explicit HotkeysIsKeyRepeatEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void enableUi(bool enabled) override;
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
