#pragma once
// One key event as the keyboard hook reports it: virtual key, scan code, flags
// and time, plus the X keycode and keysym it came from.
#include <cstdint>

namespace Receiver {

// Flags of a hook record.
enum : uint32_t {
    LLKHF_EXTENDED = 0x01,
    LLKHF_ALTDOWN = 0x20,
    LLKHF_UP = 0x80,
};

struct KeybdHookRecord
{
    uint32_t message = 0; // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP
    uint32_t vkCode = 0;
    uint32_t scanCode = 0;
    uint32_t flags = 0;
    uint32_t time = 0;
    uint32_t keycode = 0; // X keycode
    uint32_t keysym = 0;
};

} // namespace Receiver
