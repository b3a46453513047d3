#pragma once
// The keyboard event encoding of the keyboard/mouse protocol: a key message
// becomes a key code, a Unicode character of the active layout or a raw scan
// code, with the dead keys of certain layouts and the Japanese special keys.
#include "input/KeyboardLayout.h"
#include "platform/WinMessage.h"

#include <KvrKeybdMouse/IInputEvents.h>

namespace Receiver {

struct EncodedKey
{
    bool send = false;             // false: the message is dropped
    KvrKeybdMouse::IKeyInputEvent event{};
    bool thenKeyUp = false;        // the same event follows at once as a key-up
};

class KeyEventEncoder
{
public:
    // The protocol key code of a virtual key; 0 when it has none.
    static int keyCodeOf(uint32_t virtualKey, bool extended, uint16_t layoutId);
    static EncodedKey encode(uint32_t message, uint32_t virtualKey, LPARAM lParam, KeyboardLayout& layout);
};

} // namespace Receiver
