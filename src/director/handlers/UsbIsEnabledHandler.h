#pragma once
// The handler of the setting "Usb.IsEnabled".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class UsbIsEnabledHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Usb.IsEnabled";

    explicit UsbIsEnabledHandler(UIDirector* owner);
};

} // namespace Receiver
