/*
 * Finds a display name for a virtual key in up to three steps: the special names, the fixed
 * English names by scan code, and last the character the keyboard layout gives. keyName and
 * translateMessage are the entries that try the special names first; systemKeyName starts at the
 * scan code. The layout sits in one slot shared by the process and guarded by layoutMutex;
 * activeLayout fills it on first use and setKeyboardLayout replaces or empties it.
 */
#include "input/KeyCodeTranslator.h"

#include "input/XkbKeyboardLayout.h"

#include <QChar>
#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <mutex>

namespace Receiver {

namespace {

constexpr int packetVirtualKey = 0xE7;

// Set-1 scan codes of the virtual keys whose keys sit in the same place on
// every layout; the printing keys (letters, digits, punctuation) are found
// through the layout instead. 0: none here.
uint8_t fixedScanCodeOf(uint32_t code)
{
    // F1 to F10 have consecutive scan codes, so VK_F1 + 9 gives 0x44. F11 and F12 do not continue
    // the run, since 0x45 and 0x46 belong to Num Lock and Scroll Lock; they are in the switch
    // below.
    if (code >= VK_F1 && code <= VK_F1 + 9)
        return static_cast<uint8_t>(0x3B + (code - VK_F1));
    // Indexed by the digit, because keypad scan codes follow the rows of keys and not the numbers:
    // VK_NUMPAD7 gives 0x47, VK_NUMPAD0 gives 0x52.
    static const uint8_t numpad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (code >= VK_NUMPAD0 && code <= VK_NUMPAD0 + 9)
        return numpad[code - VK_NUMPAD0];
    switch (code) {
    case VK_BACK: return 0x0E;
    case VK_TAB: return 0x0F;
    case VK_CLEAR: return 0x4C;
    case VK_RETURN: return 0x1C;
    case VK_SHIFT:
    case VK_LSHIFT: return 0x2A;
    case VK_RSHIFT: return 0x36;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL: return 0x1D;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU: return 0x38;
    // Both keys share 0x45, which fixedNameOf leaves unnamed as it could not tell them apart;
    // specialKeyName names them by virtual key.
    case VK_PAUSE:
    case VK_NUMLOCK: return 0x45;
    case VK_CAPITAL: return 0x3A;
    case VK_ESCAPE: return 0x01;
    case VK_SPACE: return 0x39;
    case VK_PRIOR: return 0x49;
    case VK_NEXT: return 0x51;
    case VK_END: return 0x4F;
    case VK_HOME: return 0x47;
    case VK_LEFT: return 0x4B;
    case VK_UP: return 0x48;
    case VK_RIGHT: return 0x4D;
    case VK_DOWN: return 0x50;
    case VK_SNAPSHOT: return 0x54;
    case VK_INSERT: return 0x52;
    case VK_DELETE:
    case VK_DECIMAL: return 0x53;
    case VK_LWIN: return 0x5B;
    case VK_RWIN: return 0x5C;
    case VK_APPS: return 0x5D;
    case VK_MULTIPLY: return 0x37;
    case VK_ADD: return 0x4E;
    case VK_SUBTRACT: return 0x4A;
    case VK_DIVIDE: return 0x35;
    case VK_F1 + 10: return 0x57;
    case VK_F1 + 11: return 0x58;
    case VK_SCROLL: return 0x46;
    default: return 0;
    }
}

// English names of the keys that do not print, by scan code; null for the
// others.
const char* fixedNameOf(uint8_t scanCode)
{
    static const char* const functionKeys[10] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
    if (scanCode >= 0x3B && scanCode <= 0x44)
        return functionKeys[scanCode - 0x3B];
    switch (scanCode) {
    case 0x01: return "Esc";
    case 0x0E: return "Backspace";
    case 0x0F: return "Tab";
    case 0x1C: return "Enter";
    case 0x1D: return "Ctrl";
    case 0x2A: return "Shift";
    case 0x36: return "Right Shift";
    case 0x37: return "Num *";
    case 0x38: return "Alt";
    case 0x39: return "Space";
    case 0x3A: return "Caps Lock";
    case 0x46: return "Scroll Lock";
    case 0x47: return "Num 7";
    case 0x48: return "Num 8";
    case 0x49: return "Num 9";
    case 0x4A: return "Num -";
    case 0x4B: return "Num 4";
    case 0x4C: return "Num 5";
    case 0x4D: return "Num 6";
    case 0x4E: return "Num +";
    case 0x4F: return "Num 1";
    case 0x50: return "Num 2";
    case 0x51: return "Num 3";
    case 0x52: return "Num 0";
    case 0x53: return "Num Del";
    case 0x57: return "F11";
    case 0x58: return "F12";
    default: return nullptr;
    }
}

// The upper-case form of a printing character in UTF-8; "" for none and for
// control characters.
std::string printedName(char16_t character)
{
    // A lone surrogate is half of a character and has no UTF-8 form of its own, so it gets no name
    // either.
    if (character < 0x20 || (character >= 0x7F && character < 0xA0) || QChar::isSurrogate(character))
        return {};
    const char32_t upper = QChar::toUpper(static_cast<char32_t>(character));
    std::string name;
    if (upper < 0x80) {
        name += static_cast<char>(upper);
    } else if (upper < 0x800) {
        // Two bytes, the upper five bits and then the lower six: U+00E9 is upper-cased to U+00C9
        // and becomes C3 89.
        name += static_cast<char>(0xC0 | (upper >> 6));
        name += static_cast<char>(0x80 | (upper & 0x3F));
    } else {
        // Three bytes carry 4, 6 and 6 bits, enough for any 16-bit character: U+20AC becomes E2 82
        // AC.
        name += static_cast<char>(0xE0 | (upper >> 12));
        name += static_cast<char>(0x80 | ((upper >> 6) & 0x3F));
        name += static_cast<char>(0x80 | (upper & 0x3F));
    }
    return name;
}

std::mutex& layoutMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A function-local static exists from its first use, whatever the order in which other statics are
// set up. Hold layoutMutex while using the returned reference.
std::shared_ptr<KeyboardLayout>& layoutSlot()
{
    static std::shared_ptr<KeyboardLayout> layout;
    return layout;
}

std::shared_ptr<KeyboardLayout> activeLayout()
{
    std::lock_guard<std::mutex> lock(layoutMutex());
    std::shared_ptr<KeyboardLayout>& layout = layoutSlot();
    // The choice is made once and kept. If the first name is asked for before the application
    // object exists, the US layout stays in use until setKeyboardLayout empties the slot.
    if (!layout) {
        if (qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            layout = XkbKeyboardLayout::fromX11();
        if (!layout)
            layout = XkbKeyboardLayout::fromNames("us");
    }
    // Returned as a counted copy, so the caller's layout outlives a setKeyboardLayout that comes
    // during its lookup.
    return layout;
}

} // namespace

std::string KeyCodeTranslator::specialKeyName(int code)
{
    switch (code) {
    case VK_MENU: return "Menu";
    case VK_PAUSE: return "Pause";
    case VK_PRIOR: return "PageUp";
    case VK_NEXT: return "PageDown";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_SNAPSHOT: return "PrintScrn";
    case VK_INSERT: return "Ins";
    case VK_LWIN:
    case VK_RWIN: return "Win";
    case VK_NUMLOCK: return "NumLock";
    default: return {};
    }
}

std::string KeyCodeTranslator::systemKeyName(int code)
{
    const std::shared_ptr<KeyboardLayout> layout = activeLayout();
    // Without a layout only keys in the fixed table have names: F5 is still "F5", but the letter A
    // has scan code 0 and gets "".
    if (!layout) {
        const char* name = fixedNameOf(fixedScanCodeOf(static_cast<uint32_t>(code)));
        return name ? name : std::string();
    }
    return systemKeyName(code, *layout);
}

std::string KeyCodeTranslator::systemKeyName(int code, KeyboardLayout& layout)
{
    if (code <= 0 || code > 0xFF)
        return {};
    // Stays 0 for letters, digits and punctuation; the layout then has only the virtual key to go
    // by.
    const uint8_t scanCode = fixedScanCodeOf(static_cast<uint32_t>(code));
    if (const char* name = fixedNameOf(scanCode))
        return name;
    // A fixed key that prints (the keypad's divide key shares the slash
    // key's scan code), or a key the layout places: its character.
    return printedName(layout.toUnicode(static_cast<uint32_t>(code), scanCode, false));
}

std::string KeyCodeTranslator::packetKeyName(long lParam)
{
    // The shift is done on an unsigned value so that a set top bit is not carried down. For
    // example, lParam 0x00410001 gives code 0x41.
    return systemKeyName(static_cast<int>((static_cast<unsigned long>(lParam) >> 16) & 0xFF));
}

std::string KeyCodeTranslator::translateMessage(const MSG* message)
{
    if (!message)
        return {};
    if (message->wParam == packetVirtualKey)
        return packetKeyName(static_cast<long>(message->lParam));
    // Checked before the cast, as narrowing a large wParam to int could turn it into a valid key
    // code.
    if (message->wParam > 0xFF)
        return {};
    return keyName(static_cast<int>(message->wParam));
}

std::string KeyCodeTranslator::keyName(int code)
{
    // The order matters: VK_HOME is "Home" here, while systemKeyName alone would say "Num 7" from
    // scan code 0x47. Likewise VK_MENU is "Menu" and not "Alt".
    std::string name = specialKeyName(code);
    return name.empty() ? systemKeyName(code) : name;
}

void KeyCodeTranslator::setKeyboardLayout(const std::shared_ptr<KeyboardLayout>& layout)
{
    std::lock_guard<std::mutex> lock(layoutMutex());
    layoutSlot() = layout;
}

} // namespace Receiver
