/*
 * Binds a property key to overrides that show, enable, store and reset a log level kept as a
 * QString.
 */
#pragma once
// The handler of the setting "Log.Level".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class LogLevelHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Log.Level";

    explicit LogLevelHandler(UIDirector* owner);

    void updateUi(QString value) override;
    void enableUi(bool enabled) override;
    void updateProperty(QString value) override;
    void slotDefaultUiHandler() override;
};

} // namespace Receiver
