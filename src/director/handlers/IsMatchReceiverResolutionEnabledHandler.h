/*
 * Binds a property key to overrides for showing, enabling, applying and storing one boolean.
 */
#pragma once
// The handler of the setting "IsMatchReceiverResolutionEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class IsMatchReceiverResolutionEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "IsMatchReceiverResolutionEnabled";

    explicit IsMatchReceiverResolutionEnabledHandler(UIDirector* owner);

    // Also sets the enabled state of the physical-displays control.
    void updateUi(bool value) override;
    void enableUi(bool enabled) override;
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
