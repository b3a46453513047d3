/*
 * Keeps the controllers in a deque whose front is the top, and passes each native message, mouse
 * event, wheel event and pointer synchronisation to that one alone. The push and pop methods
 * change which controller is on top or just below it, so a waiting mode can be swapped without
 * disturbing the active one. The same controller may be in the stack more than once, and lookups
 * compare pointers.
 */
#include "input/MouseControllerStack.h"

#include "core/Log.h"

#include <algorithm>

namespace Receiver {

MouseControllerStack::MouseControllerStack(std::shared_ptr<InputSystemFacade> facade)
    : MouseController(std::move(facade))
{
    QX_LOG_DEBUG("MouseControllerStack::MouseControllerStack - constructor");
}

void MouseControllerStack::push(const std::shared_ptr<MouseController>& controller)
{
    QX_LOG_DEBUG("MouseControllerStack::push");
    m_activeMouseControllers.push_front(controller);
}

void MouseControllerStack::pushUnder(const std::shared_ptr<MouseController>& controller)
{
    QX_LOG_DEBUG("MouseControllerStack::pushUnder");
    if (m_activeMouseControllers.empty()) {
        m_activeMouseControllers.push_front(controller);
        return;
    }
    // The top is lifted off and put back over the newcomer: with A over B, adding C gives A, C, B.
    const std::shared_ptr<MouseController> oldTop = m_activeMouseControllers.front();
    m_activeMouseControllers.pop_front();
    m_activeMouseControllers.push_front(controller);
    m_activeMouseControllers.push_front(oldTop);
}

std::shared_ptr<MouseController> MouseControllerStack::pop()
{
    QX_LOG_DEBUG("MouseControllerStack::pop");
    if (m_activeMouseControllers.empty()) {
        QX_LOG_DEBUG("MouseControllerStack::pop - m_activeMouseControllers stack empty!");
        return nullptr;
    }
    std::shared_ptr<MouseController> result = m_activeMouseControllers.front();
    m_activeMouseControllers.pop_front();
    return result;
}

std::shared_ptr<MouseController> MouseControllerStack::popNext()
{
    QX_LOG_DEBUG("MouseControllerStack::popNext");
    // With none or one there is nothing below the top, so the stack stays as it is.
    if (m_activeMouseControllers.size() < 2) {
        QX_LOG_DEBUG("MouseControllerStack::popNext - m_activeMouseControllers stack only has one controller!");
        return nullptr;
    }
    // The reverse of pushUnder: from A, C, B this returns C and leaves A over B.
    const std::shared_ptr<MouseController> oldTop = m_activeMouseControllers.front();
    m_activeMouseControllers.pop_front();
    std::shared_ptr<MouseController> result = m_activeMouseControllers.front();
    m_activeMouseControllers.pop_front();
    m_activeMouseControllers.push_front(oldTop);
    return result;
}

bool MouseControllerStack::isActiveController(const std::shared_ptr<MouseController>& controller) const
{
    QX_LOG_DEBUG("MouseControllerStack::isActiveController");
    // The empty check comes first because front on an empty deque is undefined; an empty stack
    // therefore has no active controller, even when asked about null.
    return !m_activeMouseControllers.empty() && m_activeMouseControllers.front() == controller;
}

bool MouseControllerStack::isControllerAtStackLevel(const std::shared_ptr<MouseController>& controller,
                                                    std::size_t level) const
{
    QX_LOG_DEBUG("MouseControllerStack::isControllerAtStackLevel");
    return m_activeMouseControllers.at(level) == controller;
}

bool MouseControllerStack::isEmpty() const
{
    QX_LOG_DEBUG("MouseControllerStack::isEmpty");
    return m_activeMouseControllers.empty();
}

bool MouseControllerStack::contains(const std::shared_ptr<MouseController>& controller) const
{
    return std::find(m_activeMouseControllers.begin(), m_activeMouseControllers.end(), controller) !=
           m_activeMouseControllers.end();
}

bool MouseControllerStack::remove(const std::shared_ptr<MouseController>& controller)
{
    // Only the occurrence nearest the top goes; a controller pushed twice stays in the stack once.
    const auto it = std::find(m_activeMouseControllers.begin(), m_activeMouseControllers.end(), controller);
    if (it == m_activeMouseControllers.end())
        return false;
    m_activeMouseControllers.erase(it);
    return true;
}

std::shared_ptr<MouseController> MouseControllerStack::top() const
{
    return m_activeMouseControllers.empty() ? nullptr : m_activeMouseControllers.front();
}

bool MouseControllerStack::winEvent(MSG* message, intptr_t* result)
{
    // Holding a shared pointer of its own keeps the controller alive for the whole call, even if
    // handling the message pops it from the stack.
    const std::shared_ptr<MouseController> controller = top();
    return controller && controller->winEvent(message, result);
}

void MouseControllerStack::mouseEvent(QMouseEvent* event, HWND window)
{
    if (const std::shared_ptr<MouseController> controller = top())
        controller->mouseEvent(event, window);
}

void MouseControllerStack::wheelEvent(QWheelEvent* event, HWND window)
{
    if (const std::shared_ptr<MouseController> controller = top())
        controller->wheelEvent(event, window);
}

void MouseControllerStack::syncMouse(int x, int y)
{
    if (const std::shared_ptr<MouseController> controller = top())
        controller->syncMouse(x, y);
}

} // namespace Receiver
