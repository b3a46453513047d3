/*
 * Binds a property key to overrides for the control's value, its enabled state and storage, and
 * declares none for sessions.
 */
#pragma once
// The handler of the setting "IsAlwaysPromptCredentialsEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class IsAlwaysPromptCredentialsEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "IsAlwaysPromptCredentialsEnabled";

    explicit IsAlwaysPromptCredentialsEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void enableUi(bool enabled) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
