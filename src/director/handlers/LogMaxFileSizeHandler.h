/*
 * Binds a property key to int overrides for the control's value, its enabled state, storage and
 * the return to the default.
 */
#pragma once
// The handler of the setting "Log.MaxFileSize".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class LogMaxFileSizeHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "Log.MaxFileSize";

    explicit LogMaxFileSizeHandler(UIDirector* owner);

    void updateUi(int value) override;
    void enableUi(bool enabled) override;
    void updateProperty(int value) override;
    void slotDefaultUiHandler() override;
};

} // namespace Receiver
