#pragma once
// The handler of the setting "Usb.ActiveSession".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class UsbActiveSessionHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "Usb.ActiveSession";

    explicit UsbActiveSessionHandler(UIDirector* owner);
};

} // namespace Receiver
