/*
 * Declares a bool handler that overrides showing, enabling, applying and storing, so one switch
 * reaches the settings page, the clipboard sub-sessions and the stored property.
 */
#pragma once
// The handler of the setting "Clipboard.IsEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class ClipboardIsEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Clipboard.IsEnabled";

    explicit ClipboardIsEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void enableUi(bool enabled) override;
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
