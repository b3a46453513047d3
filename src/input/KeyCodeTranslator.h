#pragma once
// Short names of virtual-key codes for the gesture user interface: the
// editing window names each key the user presses while recording an action,
// the gesture list names the stored keys. Display only; actions keep codes.
//
// A key's name is its special name (navigation keys, Win, NumLock ...) or
// else its system name: the virtual key becomes a set-1 scan code (without
// the extended flag, so keys that share a scan code with a keypad key are
// named as the keypad key); keys that print are named by the active layout's
// character for that scan code, upper-cased, the others by a fixed English
// table. Names are UTF-8; a code without a scan code has the empty name.
#include "platform/WinMessage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Receiver {

class KeyboardLayout;

class KeyCodeTranslator
{
public:
    virtual ~KeyCodeTranslator() = default;

    // The name from the special table, or "".
    static std::string specialKeyName(int code);
    // The system's name of the key, with the active layout.
    static std::string systemKeyName(int code);
    // The same, with the given layout.
    static std::string systemKeyName(int code, KeyboardLayout& layout);
    // systemKeyName of bits 16 to 23 of a packet message's lParam.
    static std::string packetKeyName(long lParam);
    // The name for a WM_KEYDOWN or WM_KEYUP message: a packet by its
    // character's low byte, else the special name, else the system name.
    static std::string translateMessage(const MSG* message);
    // specialKeyName, else systemKeyName: how stored key codes are named.
    static std::string keyName(int code);

    // The layout named keys follow; by default the X server's keyboard of
    // the application, else a US layout. Null goes back to the default.
    static void setKeyboardLayout(const std::shared_ptr<KeyboardLayout>& layout);
};

} // namespace Receiver
