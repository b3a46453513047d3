#pragma once
// What a gesture response works with: owned by the gesture mapping controller,
// handed to every response it runs.
//
// Screen points of a gesture (the hot spot, the pinch centre) reach the
// remote desktop as: the view's mapFromGlobal, then the facade's
// mapToRemote, the same road a mouse click at that screen point takes. The
// view moves inside its window's scroll area, so mapFromGlobal already
// takes the window's scrolling into account. The controller never changes
// the gesture itself, so a gesture dispatched several times (a drag) is
// mapped afresh each time.
#include "gestures/Point.h"
#include "platform/WinMessage.h"

#include <cstdint>
#include <memory>

class QWidget;

namespace Receiver {

class IGestureResponseOwner;
class InputSystemFacade;

struct GestureResponseContext
{
    // Put into forged messages; a message without a window carries its point
    // unchanged.
    HWND windowHandle = nullptr;
    // The virtual cursor, in remote desktop coordinates.
    Utilities::Pixel::Point cursorPosition;
    // Windows mouse-key flags of forged moves and wheel turns.
    uint32_t buttonState = 0;
    std::shared_ptr<InputSystemFacade> inputSystem;
    IGestureResponseOwner* controller = nullptr;
    // The display view; without one screen points are taken as view points.
    QWidget* view = nullptr;
};

} // namespace Receiver
