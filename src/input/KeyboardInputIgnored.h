#pragma once
// Keyboard input while the connection is in warning: key messages are
// swallowed, nothing is sent.
#include "input/KeyboardController.h"

namespace Receiver {

class KeyboardInputIgnored : public KeyboardController
{
public:
    using KeyboardController::KeyboardController;

    bool winEvent(MSG* message, intptr_t* result) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void synchronizeLockKeys(QEvent* event) override;
};

} // namespace Receiver
