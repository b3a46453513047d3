#pragma once
// A state of a view's mouse input: what happens to native messages, Qt mouse
// and wheel events, and pointer synchronisation.
#include "platform/WinMessage.h"

#include <cstdint>
#include <memory>

class QMouseEvent;
class QWheelEvent;

namespace Receiver {

class InputSystemFacade;

class MouseController
{
public:
    explicit MouseController(std::shared_ptr<InputSystemFacade> facade) : m_facade(std::move(facade)) {}
    virtual ~MouseController() = default;

    // True when the controller consumed the native message.
    virtual bool winEvent(MSG* message, intptr_t* result) = 0;
    virtual void mouseEvent(QMouseEvent* event, HWND window) = 0;
    virtual void wheelEvent(QWheelEvent* event, HWND window) = 0;
    virtual void syncMouse(int x, int y) = 0;

protected:
    const std::shared_ptr<InputSystemFacade>& facade() const { return m_facade; }

private:
    std::shared_ptr<InputSystemFacade> m_facade;
};

} // namespace Receiver
