/*
 * Binds a property key to overrides for a boolean's display, enabled state, storage and default;
 * it declares no domain step of its own.
 */
#pragma once
// The handler of the setting "Log.IsFileLoggerEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class LogIsFileLoggerEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Log.IsFileLoggerEnabled";

    explicit LogIsFileLoggerEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void enableUi(bool enabled) override;
    void updateProperty(bool value) override;
    void slotDefaultUiHandler() override;
};

} // namespace Receiver
