/*
 * Keeps the controllers in a deque whose front is the top, and resolves that front anew for each
 * event. The push and pop methods reorder the deque and drive the activation hooks, so a change of
 * state takes effect with the next event.
 */
#include "input/GestureControllerStack.h"

#include <stdexcept>

namespace Receiver {

void GestureControllerStack::push(const std::shared_ptr<GestureController>& controller)
{
    // The controller is already on top when its activation hook runs. The one it covers gets no
    // deactivation call.
    m_controllers.push_front(controller);
    controller->onControllerActivated();
}

void GestureControllerStack::pushUnder(const std::shared_ptr<GestureController>& controller)
{
    if (m_controllers.empty()) {
        m_controllers.push_front(controller);
        return;
    }
    // With A above B, pushing C under gives A, C, B. On an empty stack the controller becomes the
    // top without being activated.
    m_controllers.insert(m_controllers.begin() + 1, controller);
}

std::shared_ptr<GestureController> GestureControllerStack::pop()
{
    if (m_controllers.empty())
        return nullptr;
    // This copy keeps the controller alive after it leaves the deque, for the hook and the caller.
    std::shared_ptr<GestureController> popped = m_controllers.front();
    m_controllers.pop_front();
    popped->onControllerDeactivated();
    return popped;
}

bool GestureControllerStack::isActiveController(const std::shared_ptr<GestureController>& controller) const
{
    return !m_controllers.empty() && m_controllers.front() == controller;
}

bool GestureControllerStack::isEmpty() const
{
    return m_controllers.empty();
}

void GestureControllerStack::onControllerActivated()
{
    throw std::logic_error("GestureControllerStack::onControllerActivated");
}

void GestureControllerStack::onControllerDeactivated()
{
    throw std::logic_error("GestureControllerStack::onControllerDeactivated");
}

std::shared_ptr<GestureController> GestureControllerStack::top() const
{
    return m_controllers.empty() ? nullptr : m_controllers.front();
}

bool GestureControllerStack::touchEvent(QEvent* event, const Utilities::Pixel::Point& cursor)
{
    // The local reference keeps the controller alive even if handling the event pops it.
    const std::shared_ptr<GestureController> controller = top();
    return controller && controller->touchEvent(event, cursor);
}

bool GestureControllerStack::gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point& cursor)
{
    const std::shared_ptr<GestureController> controller = top();
    return controller && controller->gestureEvent(event, cursor);
}

void GestureControllerStack::updateVirtualMouseState(bool on)
{
    if (const std::shared_ptr<GestureController> controller = top())
        controller->updateVirtualMouseState(on);
}

} // namespace Receiver
