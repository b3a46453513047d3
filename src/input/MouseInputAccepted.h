#pragma once
// Mouse input goes to the Sender at remote-desktop coordinates.
#include "input/MouseController.h"

namespace Receiver {

class MouseInputAccepted : public MouseController
{
public:
    explicit MouseInputAccepted(std::shared_ptr<InputSystemFacade> facade);

    // With "Compatibility.IsReparentWorkaroundEnabled" the system does not set
    // the local cursor (WM_SETCURSOR is consumed with result 0).
    bool winEvent(MSG* message, intptr_t* result) override;
    void mouseEvent(QMouseEvent* event, HWND window) override;
    void wheelEvent(QWheelEvent* event, HWND window) override;
    void syncMouse(int x, int y) override;

private:
    const bool m_reparentWorkaround;
};

} // namespace Receiver
