#pragma once
// A state of a view's keyboard input: native key messages, focus changes and
// lock-key synchronisation.
#include "platform/WinMessage.h"

#include <cstdint>
#include <memory>

class QEvent;
class QFocusEvent;

namespace Receiver {

class InputSystemFacade;

class KeyboardController
{
public:
    explicit KeyboardController(std::shared_ptr<InputSystemFacade> facade) : m_facade(std::move(facade)) {}
    virtual ~KeyboardController() = default;

    // True when the controller consumed the message.
    virtual bool winEvent(MSG* message, intptr_t* result) = 0;
    virtual void focusInEvent(QFocusEvent* event) = 0;
    virtual void focusOutEvent(QFocusEvent* event) = 0;
    virtual void synchronizeLockKeys(QEvent* event) = 0;

protected:
    const std::shared_ptr<InputSystemFacade>& facade() const { return m_facade; }

private:
    std::shared_ptr<InputSystemFacade> m_facade;
};

} // namespace Receiver
