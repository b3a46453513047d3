#pragma once
// The local keyboard layout as the key encoding needs it: the language
// identifier of the active layout, the character a key gives without
// modifiers (or with Shift only), and the lock states.
#include <cstdint>

namespace Receiver {

class KeyboardLayout
{
public:
    virtual ~KeyboardLayout() = default;

    // Language identifier of the active layout (1036 for "fr", 1033 when unknown).
    virtual uint16_t layoutId() = 0;
    // The character of the key with the scan code (without the extended flag),
    // or, for scan code 0, of the key with the virtual key; dead keys give
    // their spacing character. 0 when the key gives none.
    virtual char16_t toUnicode(uint32_t virtualKey, uint8_t scanCode, bool shifted) = 0;
    virtual bool capsLock() = 0;
    virtual bool numLock() = 0;
    virtual bool scrollLock() = 0;
};

} // namespace Receiver
