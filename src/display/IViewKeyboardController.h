#pragma once
class QFocusEvent;

namespace Receiver {

// The keyboard controller the input system installs into a view.
class IViewKeyboardController
{
public:
    virtual ~IViewKeyboardController() = default;
    virtual void focusIn(QFocusEvent* event) = 0;
    virtual void focusOut(QFocusEvent* event) = 0;
};

} // namespace Receiver
