/*
 * Declares a bool handler that overrides showing, enabling, applying and storing, so the switch
 * reaches the settings page, the key sequences of the input systems and the stored property.
 */
#pragma once
// The handler of the setting "Hotkeys.IsSendCtrlAltEndAsCtrlAltDeleteEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Hotkeys.IsSendCtrlAltEndAsCtrlAltDeleteEnabled";

    explicit HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void enableUi(bool enabled) override;
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
