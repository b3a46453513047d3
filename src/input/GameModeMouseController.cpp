/*
 * Turns raw mouse packets into relative moves for the facade and recentres the cursor after each
 * one. winEvent returns false for messages that are not readable raw mouse input, and true once it
 * has dealt with a mouse packet.
 */
#include "input/GameModeMouseController.h"

#include "core/Log.h"
#include "input/InputSystemFacade.h"
#include "platform/RawInput.h"

namespace Receiver {

bool GameModeMouseController::winEvent(MSG* message, intptr_t*)
{
    if (!message || message->message != WM_INPUT)
        return false;
    uint32_t size = 0;
    GetRawInputData(message->lParam, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER));
    if (size > sizeof(RAWINPUT)) {
        QX_LOG_ERROR("GetRawInputData has unexpected size " << size);
        return false;
    }
    RAWINPUT raw;
    uint32_t capacity = sizeof raw;
    // A failed copy returns the unsigned form of -1, which can't equal size, so one comparison
    // covers errors and short reads.
    if (size == 0 || GetRawInputData(message->lParam, RID_INPUT, &raw, &capacity, sizeof(RAWINPUTHEADER)) != size) {
        QX_LOG_ERROR("GetRawInputData has unexpected size");
        return false;
    }
    if (raw.header.dwType != RIM_TYPEMOUSE)
        return false;
    if (raw.mouse.usFlags & MOUSE_MOVE_ABSOLUTE) {
        QX_LOG_DEBUG("DisplayView::winEvent: absolute move not handled");
        return true;
    }
    MSG relative;
    relative.message = WM_INPUT;
    // pt carries a distance here, not a screen position.
    relative.pt = {raw.mouse.lLastX, raw.mouse.lLastY};
    facade()->handleMsg(relative);
    facade()->centerCursor();
    return true;
}

} // namespace Receiver
