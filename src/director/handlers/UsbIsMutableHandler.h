#pragma once
// The handler of the setting "Usb.IsMutable".
#include "director/UIDirectorHandlerBool.h"

namespace Receiver {

class UsbIsMutableHandler : public UIDirectorHandlerBool
{
public:
    static constexpr const char* kKey = "Usb.IsMutable";

    explicit UsbIsMutableHandler(UIDirector* owner);
};

} // namespace Receiver
