#pragma once
// The handler of the setting "Usb.IsEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class UsbIsEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Usb.IsEnabled";

    explicit UsbIsEnabledHandler(UIDirector* owner);

    void updateUi(bool value) override;
    void enableUi(bool enabled) override;
    // Switches USB redirection of one session: "Usb.ActiveSession" in the
    // directory and automation modes, otherwise the first session.
    void updateDomain(bool value) override;
    void updateProperty(bool value) override;
};

} // namespace Receiver
