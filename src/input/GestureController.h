#pragma once
// A state of a view's touch-gesture input. The view hands it gesture events
// with the remote cursor position, virtual-mouse changes and the scroll
// offset of its window. The scroll offset is the view's: every gesture
// controller of the view reads the offset last set through any of them.
#include "display/IViewGestureController.h"
#include "gestures/Point.h"
#include "input/IControllerActivation.h"

#include <memory>

class QGestureEvent;
class QWidget;

namespace Receiver {

class InputSystemFacade;

class GestureController : public IControllerActivation, public IViewGestureController
{
public:
    GestureController(std::shared_ptr<InputSystemFacade> facade, QWidget* widget);

    void onControllerActivated() override {}
    void onControllerDeactivated() override {}
    virtual bool touchEvent(QEvent* event, const Utilities::Pixel::Point& cursor) = 0;
    // True when the controller acted on a gesture of the event.
    virtual bool gestureEvent(QGestureEvent* event, const Utilities::Pixel::Point& cursor) = 0;
    virtual void updateVirtualMouseState(bool on) = 0;

    void setScrollOffset(int x, int y);
    Utilities::Pixel::Point scrollOffset() const;

    // IViewGestureController
    void gestureEvent(QEvent* event, int cursorX, int cursorY) final;
    void virtualMouse(bool on) final;
    void scrollOffset(int x, int y) final;

protected:
    const std::shared_ptr<InputSystemFacade>& facade() const { return m_inputSystemFacade; }
    QWidget* widget() const { return m_widget; }

private:
    std::shared_ptr<InputSystemFacade> m_inputSystemFacade;
    QWidget* m_widget;
    // The offset while the controller has no view.
    Utilities::Pixel::Point m_scrollOffset;
};

} // namespace Receiver
