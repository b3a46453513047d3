#pragma once
// The mouse controllers of a view as a stack: the top receives every event,
// so a mode is entered by pushing its controller and left by popping it.
// Controllers are compared by identity.
#include "input/MouseController.h"

#include <deque>

namespace Receiver {

class MouseControllerStack : public MouseController
{
public:
    explicit MouseControllerStack(std::shared_ptr<InputSystemFacade> facade);

    void push(const std::shared_ptr<MouseController>& controller);
    // Puts the controller directly below the top.
    void pushUnder(const std::shared_ptr<MouseController>& controller);
    // Null when the stack is empty.
    std::shared_ptr<MouseController> pop();
    // Removes the controller below the top; null with fewer than two.
    std::shared_ptr<MouseController> popNext();
    bool isActiveController(const std::shared_ptr<MouseController>& controller) const;
    // Level 0 is the top; a level beyond the stack throws std::out_of_range.
    bool isControllerAtStackLevel(const std::shared_ptr<MouseController>& controller, std::size_t level) const;
    bool isEmpty() const;
    bool contains(const std::shared_ptr<MouseController>& controller) const;
    // Takes the controller out wherever it is; false when it was not there.
    bool remove(const std::shared_ptr<MouseController>& controller);
    std::size_t size() const { return m_activeMouseControllers.size(); }

    // Forwarded to the top; an empty stack consumes nothing.
    bool winEvent(MSG* message, intptr_t* result) override;
    void mouseEvent(QMouseEvent* event, HWND window) override;
    void wheelEvent(QWheelEvent* event, HWND window) override;
    void syncMouse(int x, int y) override;

private:
    std::shared_ptr<MouseController> top() const;

    std::deque<std::shared_ptr<MouseController>> m_activeMouseControllers;
};

} // namespace Receiver
