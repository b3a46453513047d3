#pragma once
// A message for a window's own thread: what the native window reported on the
// GUI thread, or a request of the window layer.
#include <cstdint>

namespace kvGraphics {

struct WindowMessage
{
    enum Kind {
        Close,        // set the closed flag and end the loop
        UserMessage,  // take one (text, value) pair from the message queue
        RedrawPeriod, // a = period in milliseconds, 0 stops the timer
        Size,         // a, b = client size (0 x 0 when minimised)
        Paint,
        UserClose,    // the user asked to close the window
        ShowWindow,   // flag = shown
        KeyDown,      // a = arrow code
        Char,         // a = character (key press)
        KeyUp,        // a = key code
        MouseButton,  // flag = left, a = down, b, c = position
        MouseMove,    // b, c = position
        MouseLeave,
    };

    Kind kind;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    bool flag = false;
};

} // namespace kvGraphics
