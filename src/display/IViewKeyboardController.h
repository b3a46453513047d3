#pragma once
#include "platform/WinMessage.h"

#include <cstdint>

class QFocusEvent;

namespace Receiver {

// The keyboard controller the input system installs into a view.
class IViewKeyboardController
{
public:
    virtual ~IViewKeyboardController() = default;
    // True when the controller consumed the native message.
    virtual bool winEvent(MSG* message, intptr_t* result) = 0;
    virtual void focusInEvent(QFocusEvent* event) = 0;
    virtual void focusOutEvent(QFocusEvent* event) = 0;
};

} // namespace Receiver
