#pragma once
// The handler of the setting "Usb.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class UsbIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Usb.IsMutable";

    explicit UsbIsMutableHandler(UIDirector* owner);

    // The USB group: off without USB redirection and while a session is
    // connected.
    void enableUi(bool enabled) override;
};

} // namespace Receiver
