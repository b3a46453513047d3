#pragma once
// Turns an X key event (keycode, keysym, press or release, auto-repeat) into
// the key message the input path carries: virtual key in wParam, repeat count,
// set-1 scan code, extended flag and the Alt, repeat and up bits in lParam.
// Used by the display views and by the keyboard grab alike; under xcb a Qt
// key event's native scan code is the X keycode and its native virtual key
// the keysym.
#include "platform/WinMessage.h"

#include <cstdint>
#include <optional>

namespace Receiver {

struct ScanCode
{
    uint8_t code = 0;
    bool extended = false;
};

class NativeKeyTranslator
{
public:
    // X keycode (evdev code + 8) → set-1 scan code; code 0 when the key has none.
    static ScanCode scanCodeOf(uint32_t xKeycode);
    // Set-1 scan code without the extended flag → X keycode; 0 when none.
    static uint32_t keycodeOfScanCode(uint8_t scanCode);
    // The virtual key of a key: side-specific modifiers, keypad keys by keysym,
    // Latin letters by keysym, other printing keys by their US position.
    static uint32_t virtualKeyOf(uint32_t xKeycode, uint32_t keysym);
    // The key message; none for the release half of an auto-repeat, which X
    // sends between repeated presses.
    static std::optional<MSG> keyMessage(HWND window, uint32_t xKeycode, uint32_t keysym, bool press, bool repeat,
                                         bool altDown);
};

} // namespace Receiver
