#pragma once
// The keyboard hook a display view holds while it has the focus: keys the
// desktop would take come back to the view as key messages
// (Utilities::KeyMessageEvent).
#include "display/IWindowSelectKeyboardHook.h"

namespace Receiver {

class IViewKeyboardHook : public IWindowSelectKeyboardHook
{
public:
    virtual bool isHooked() const = 0;
};

} // namespace Receiver
