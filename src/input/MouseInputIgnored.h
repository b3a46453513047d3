#pragma once
// Mouse input stays local: events are left unaccepted, nothing is sent.
#include "input/MouseController.h"

namespace Receiver {

class MouseInputIgnored : public MouseController
{
public:
    using MouseController::MouseController;

    bool winEvent(MSG* message, intptr_t* result) override;
    void mouseEvent(QMouseEvent* event, HWND window) override;
    void wheelEvent(QWheelEvent* event, HWND window) override;
    void syncMouse(int x, int y) override;
};

} // namespace Receiver
