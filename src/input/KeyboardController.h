#pragma once
// A state of a view's keyboard input: native key messages, focus changes and
// lock-key synchronisation.
#include "display/IViewKeyboardController.h"

#include <cstdint>
#include <memory>

class QEvent;

namespace Receiver {

class InputSystemFacade;

class KeyboardController : public IViewKeyboardController
{
public:
    explicit KeyboardController(std::shared_ptr<InputSystemFacade> facade) : m_facade(std::move(facade)) {}

    virtual void synchronizeLockKeys(QEvent* event) = 0;

protected:
    const std::shared_ptr<InputSystemFacade>& facade() const { return m_facade; }

private:
    std::shared_ptr<InputSystemFacade> m_facade;
};

} // namespace Receiver
