/*
 * Binds a property key to overrides for showing, enabling and storing a string, plus a return to
 * its default.
 */
#pragma once
// The handler of the setting "Log.Filename".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class LogFilenameHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "Log.Filename";

    explicit LogFilenameHandler(UIDirector* owner);

    void updateUi(QString value) override;
    void enableUi(bool enabled) override;
    void updateProperty(QString value) override;
    void slotDefaultUiHandler() override;
};

} // namespace Receiver
