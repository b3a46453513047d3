/*
 * Builds Windows key messages from X key events by two independent lookups over the same keycode.
 * The scan code depends on the physical key alone, while the virtual key follows the keysym first
 * and falls back to the key's position where the keysym has no entry. keyMessage joins both into
 * one MSG. The functions keep no state, so the caller must supply the press, repeat and Alt flags
 * with each event.
 */
#include "platform/NativeKeyTranslator.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace Receiver {

namespace {

constexpr uint32_t evdevOffset = 8;

// Virtual keys of the printing keys by their position on a US keyboard,
// indexed by evdev code.
uint32_t virtualKeyByPosition(uint32_t evdev)
{
    // Virtual keys of digits and letters equal their ASCII codes, so evdev 4 gives '1' + 2 = '3'.
    if (evdev >= 2 && evdev <= 10)
        return '1' + (evdev - 2);
    // 0 sits to the right of 9 on the keyboard but before 1 in ASCII, so the range above cannot
    // cover it.
    if (evdev == 11)
        return '0';
    static const char top[] = "QWERTYUIOP";   // 16..25
    static const char home[] = "ASDFGHJKL";   // 30..38
    static const char bottom[] = "ZXCVBNM";   // 44..50
    if (evdev >= 16 && evdev <= 25)
        return static_cast<uint32_t>(top[evdev - 16]);
    if (evdev >= 30 && evdev <= 38)
        return static_cast<uint32_t>(home[evdev - 30]);
    if (evdev >= 44 && evdev <= 50)
        return static_cast<uint32_t>(bottom[evdev - 44]);
    switch (evdev) {
    case 12: return VK_OEM_MINUS;
    case 13: return VK_OEM_PLUS;
    case 26: return VK_OEM_4;
    case 27: return VK_OEM_6;
    case 39: return VK_OEM_1;
    case 40: return VK_OEM_7;
    case 41: return VK_OEM_3;
    case 43: return VK_OEM_5;
    case 51: return VK_OEM_COMMA;
    case 52: return VK_OEM_PERIOD;
    case 53: return VK_OEM_2;
    case 86: return VK_OEM_102;
    case 121: return VK_ABNT_C2;
    default: return 0;
    }
}

uint32_t virtualKeyOfKeysym(uint32_t keysym)
{
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F24)
        return VK_F1 + (keysym - XKB_KEY_F1);
    if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9)
        return VK_NUMPAD0 + (keysym - XKB_KEY_KP_0);
    switch (keysym) {
    case XKB_KEY_Shift_L: return VK_LSHIFT;
    case XKB_KEY_Shift_R: return VK_RSHIFT;
    case XKB_KEY_Control_L: return VK_LCONTROL;
    case XKB_KEY_Control_R: return VK_RCONTROL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Meta_L: return VK_LMENU;
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_R:
    // AltGr reports one of these keysyms on layouts with a third level; it is still the right Alt
    // key.
    case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_Mode_switch: return VK_RMENU;
    case XKB_KEY_Super_L: return VK_LWIN;
    case XKB_KEY_Super_R: return VK_RWIN;
    case XKB_KEY_Menu: return VK_APPS;
    case XKB_KEY_BackSpace: return VK_BACK;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: return VK_TAB;
    case XKB_KEY_Clear:
    case XKB_KEY_KP_Begin: return VK_CLEAR;
    case XKB_KEY_Return:
    // Both Enter keys share a virtual key; only the extended flag from scanCodeOf tells them apart
    // (evdev 28 plain, 96 extended).
    case XKB_KEY_KP_Enter: return VK_RETURN;
    case XKB_KEY_Pause: return VK_PAUSE;
    case XKB_KEY_Break: return VK_CANCEL;
    case XKB_KEY_Caps_Lock: return VK_CAPITAL;
    case XKB_KEY_Escape: return VK_ESCAPE;
    case XKB_KEY_space: return VK_SPACE;
    case XKB_KEY_Prior:
    // With Num Lock off the keypad sends these KP_ keysyms, so it yields navigation keys instead
    // of VK_NUMPAD0 to VK_NUMPAD9.
    case XKB_KEY_KP_Prior: return VK_PRIOR;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next: return VK_NEXT;
    case XKB_KEY_End:
    case XKB_KEY_KP_End: return VK_END;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home: return VK_HOME;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left: return VK_LEFT;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up: return VK_UP;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right: return VK_RIGHT;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down: return VK_DOWN;
    case XKB_KEY_Print:
    case XKB_KEY_Sys_Req: return VK_SNAPSHOT;
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert: return VK_INSERT;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete: return VK_DELETE;
    case XKB_KEY_KP_Multiply: return VK_MULTIPLY;
    case XKB_KEY_KP_Add: return VK_ADD;
    case XKB_KEY_KP_Separator: return VK_SEPARATOR;
    case XKB_KEY_KP_Subtract: return VK_SUBTRACT;
    case XKB_KEY_KP_Decimal: return VK_DECIMAL;
    case XKB_KEY_KP_Divide: return VK_DIVIDE;
    case XKB_KEY_Num_Lock: return VK_NUMLOCK;
    case XKB_KEY_Scroll_Lock: return VK_SCROLL;
    case XKB_KEY_Henkan_Mode: return VK_CONVERT;
    case XKB_KEY_Muhenkan: return VK_NONCONVERT;
    case XKB_KEY_Kanji:
    case XKB_KEY_Hangul_Hanja: return VK_KANJI;
    case XKB_KEY_Hangul: return VK_HANGUL;
    case XKB_KEY_Eisu_toggle:
    case XKB_KEY_Eisu_Shift: return VK_DBE_ALPHANUMERIC;
    case XKB_KEY_Hiragana_Katakana:
    case XKB_KEY_Hiragana:
    case XKB_KEY_Katakana: return VK_DBE_HIRAGANA;
    case XKB_KEY_Zenkaku_Hankaku:
    case XKB_KEY_Zenkaku:
    case XKB_KEY_Hankaku: return VK_DBE_SBCSCHAR;
    default: return 0;
    }
}

} // namespace

ScanCode NativeKeyTranslator::scanCodeOf(uint32_t xKeycode)
{
    if (xKeycode < evdevOffset)
        return {};
    const uint32_t evdev = xKeycode - evdevOffset;
    // In this range the evdev code is itself the set-1 code: X keycode 38 is evdev 30, scan code
    // 0x1E.
    if (evdev >= 1 && evdev <= 88)
        return {static_cast<uint8_t>(evdev), evdev == 69}; // Num Lock carries the extended flag
    // Home (evdev 102) shares 0x47 with keypad 7 (evdev 71), so the flag has to go along with the
    // code.
    switch (evdev) {
    case 96: return {0x1C, true};
    case 97: return {0x1D, true};
    case 98: return {0x35, true};
    case 99: return {0x37, true};
    case 100: return {0x38, true};
    case 102: return {0x47, true};
    case 103: return {0x48, true};
    case 104: return {0x49, true};
    case 105: return {0x4B, true};
    case 106: return {0x4D, true};
    case 107: return {0x4F, true};
    case 108: return {0x50, true};
    case 109: return {0x51, true};
    case 110: return {0x52, true};
    case 111: return {0x53, true};
    case 125: return {0x5B, true};
    case 126: return {0x5C, true};
    case 127: return {0x5D, true};
    case 89: return {0x73, false};
    case 92: return {0x79, false};
    case 93: return {0x70, false};
    case 94: return {0x7B, false};
    case 124: return {0x7D, false};
    case 121: return {0x7E, false};
    default: return {};
    }
}

uint32_t NativeKeyTranslator::keycodeOfScanCode(uint8_t scanCode)
{
    // Without the flag a shared code resolves to its plain key: 0x1C gives keycode 36, the main
    // Enter, and not the keypad's.
    if (scanCode >= 1 && scanCode <= 88)
        return scanCode + evdevOffset;
    switch (scanCode) {
    case 0x73: return 89 + evdevOffset;
    case 0x79: return 92 + evdevOffset;
    case 0x70: return 93 + evdevOffset;
    case 0x7B: return 94 + evdevOffset;
    case 0x7D: return 124 + evdevOffset;
    case 0x7E: return 121 + evdevOffset;
    default: return 0;
    }
}

uint32_t NativeKeyTranslator::virtualKeyOf(uint32_t xKeycode, uint32_t keysym)
{
    // A keycode below the offset becomes evdev 0, which has no position entry, so the keysym alone
    // decides.
    const uint32_t evdev = xKeycode >= evdevOffset ? xKeycode - evdevOffset : 0;
    // Checked before the keysym, since one such as KP_Separator would turn this key into
    // VK_SEPARATOR.
    if (evdev == 121)
        return VK_ABNT_C2;
    // Shift and Caps Lock change the keysym but not the virtual key: a and A both give 'A'.
    if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z)
        return 'A' + (keysym - XKB_KEY_a);
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z)
        return keysym;
    if (const uint32_t vk = virtualKeyOfKeysym(keysym))
        return vk;
    // Digits and punctuation end up here, as do letters of other alphabets: evdev 2 gives '1' even
    // where the layout types an ampersand.
    return virtualKeyByPosition(evdev);
}

std::optional<MSG> NativeKeyTranslator::keyMessage(HWND window, uint32_t xKeycode, uint32_t keysym, bool press,
                                                   bool repeat, bool altDown)
{
    if (!press && repeat)
        return std::nullopt;
    const ScanCode scan = scanCodeOf(xKeycode);
    MSG msg;
    msg.hwnd = window;
    msg.message = press ? WM_KEYDOWN : WM_KEYUP;
    msg.wParam = virtualKeyOf(xKeycode, keysym);
    // The low word is the repeat count, fixed at 1, and the scan code fills bits 16 to 23: evdev
    // 30 starts as 0x001E0001.
    uint32_t lParam = 1u | (static_cast<uint32_t>(scan.code) << 16);
    if (scan.extended)
        lParam |= KF_EXTENDED_BIT;
    if (altDown)
        lParam |= KF_ALTDOWN_BIT;
    if (!press)
        lParam |= KF_REPEAT_BIT | KF_UP_BIT; // a release always had the key down before
    else if (repeat)
        lParam |= KF_REPEAT_BIT;
    msg.lParam = static_cast<LPARAM>(lParam); // zero-extended
    return msg;
}

} // namespace Receiver
