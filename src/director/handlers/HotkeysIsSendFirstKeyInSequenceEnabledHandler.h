/*
 * Pairs a property key with overrides that show the value, enable its control, pass it to the
 * input systems and store it.
 */
#pragma once
// The handler of the setting "Hotkeys.IsSendFirstKeyInSequenceEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class HotkeysIsSendFirstKeyInSequenceEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Hotkeys.IsSendFirstKeyInSequenceEnabled";

    explicit HotkeysIsSendFirstKeyInSequenceEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    // Does nothing while "Hotkeys.IsMutable" is false.
    void enableUi(bool enabled) override;
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
