/*
 * Turns one key message into at most one protocol event, trying three forms in order. keyCodeOf
 * comes first; only a key without a code is looked up in the layout, where its character either
 * becomes a dead-key code or is sent as Unicode; a key with neither goes out as its raw scan code.
 * The special treatment of Japanese keys at the end is thus reached only in the scan code form. No
 * state is kept between calls.
 */
#include "input/KeyEventEncoder.h"

namespace Receiver {

namespace {

constexpr uint16_t portugueseBrazil = 1046;
constexpr uint16_t japanese = 1041;

bool isKeyUp(uint32_t message)
{
    return message == WM_KEYUP || message == WM_SYSKEYUP;
}

// Dead keys of the layouts that send them as key codes.
int deadKeyCodeOf(char16_t character, uint16_t layoutId)
{
    // A 0 leaves the character as it is, so on other layouts the accent is sent as a Unicode
    // value: U+00B4 is code 79 with layout 1053 but character 180 with layout 1036.
    switch (character) {
    case u'^':
        return layoutId == 1036 ? 78 : 0;
    case u'\u00B4':
        return (layoutId == 1029 || layoutId == 1053 || layoutId == 2058) ? 79 : 0;
    case u'\u00A8':
        return (layoutId == 1029 || layoutId == 1044 || layoutId == 1053 || layoutId == 2058) ? 82 : 0;
    default:
        return 0;
    }
}

bool isKeypad(int keyCode, bool extended)
{
    // These are codes keyCodeOf returned. The extended flag decides which of two keys sent the
    // message: Return with it is the keypad's Enter, code 74, while Home (21) or Insert (29)
    // counts as a keypad key only without it.
    if (extended)
        return keyCode == 56 || keyCode == 58 || keyCode == 74;
    return (keyCode >= 18 && keyCode <= 21) || keyCode == 29 || keyCode == 30 || keyCode == 59 || keyCode == 60 ||
           keyCode == 61 || keyCode == 63 || (keyCode >= 64 && keyCode <= 73);
}

} // namespace

int KeyEventEncoder::keyCodeOf(uint32_t virtualKey, bool extended, uint16_t layoutId)
{
    // F1 to F24 take 32 to 55, so VK_F5 gives 36. The keypad digits below take 64 to 73, so
    // VK_NUMPAD5 gives 69.
    if (virtualKey >= VK_F1 && virtualKey <= VK_F24)
        return 32 + static_cast<int>(virtualKey - VK_F1);
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD0 + 9)
        return 64 + static_cast<int>(virtualKey - VK_NUMPAD0);
    switch (virtualKey) {
    case VK_MENU:
    case VK_LMENU: return 1;
    case VK_RMENU: return 2;
    case VK_CONTROL:
    case VK_LCONTROL: return 3;
    case VK_RCONTROL: return 4;
    case VK_SHIFT:
    case VK_LSHIFT: return 5;
    case VK_RSHIFT: return 6;
    case VK_LWIN: return 7;
    case VK_RWIN: return 8;
    case VK_APPS: return 9;
    case VK_BACK: return 10;
    case VK_TAB: return 11;
    case VK_CLEAR: return 12;
    case VK_RETURN: return extended ? 74 : 13;
    case VK_CANCEL:
    case VK_PAUSE: return 14;
    case VK_CAPITAL: return 15;
    case VK_ESCAPE: return 16;
    case VK_SPACE: return 17;
    case VK_PRIOR: return 18;
    case VK_NEXT: return 19;
    case VK_END: return 20;
    case VK_HOME: return 21;
    case VK_LEFT: return 22;
    case VK_UP: return 23;
    case VK_RIGHT: return 24;
    case VK_DOWN: return 25;
    case VK_SNAPSHOT: return 28;
    case VK_INSERT: return 29;
    case VK_DELETE: return 30;
    case VK_NUMLOCK: return 56;
    case VK_SCROLL: return 57;
    case VK_DIVIDE: return 58;
    case VK_MULTIPLY: return 59;
    case VK_SUBTRACT: return 60;
    case VK_ADD: return 61;
    case VK_SEPARATOR: return 62;
    // On the Brazilian layout VK_DECIMAL takes 62, the code VK_SEPARATOR has, and VK_ABNT_C2 takes
    // 63. Elsewhere VK_ABNT_C2 has no code, so encode asks the layout for its character.
    case VK_DECIMAL: return layoutId == portugueseBrazil ? 62 : 63;
    case VK_ABNT_C2: return layoutId == portugueseBrazil ? 63 : 0;
    case VK_CONVERT: return 75;
    case VK_NONCONVERT: return 76;
    case VK_KANA: return 80;
    case VK_KANJI: return 81;
    default: return 0;
    }
}

EncodedKey KeyEventEncoder::encode(uint32_t message, uint32_t virtualKey, LPARAM lParam, KeyboardLayout& layout)
{
    const uint32_t bits = static_cast<uint32_t>(lParam);
    const uint8_t scanCode = static_cast<uint8_t>((bits >> 16) & 0xFF);
    const bool extended = (bits & KF_EXTENDED_BIT) != 0;
    const bool up = isKeyUp(message);
    const uint16_t layoutId = layout.layoutId();

    EncodedKey result;
    result.send = true;
    auto& event = result.event;
    event.eventType = up ? KvrKeybdMouse::KeyReleased : KvrKeybdMouse::KeyPressed;
    event.keypad = false;

    int keyCode = keyCodeOf(virtualKey, extended, layoutId);
    char16_t character = 0;
    if (keyCode == 0) {
        // Asked for without Shift, so the event names the key and not the typed text: the A key on
        // a US layout sends 'a', 97, whether or not Shift is down. Shift travels as a key event of
        // its own.
        character = layout.toUnicode(virtualKey, scanCode, false);
        // The two backslash keys of Japanese keyboards differ by their shifted character.
        if (layoutId == japanese && character == u'\\')
            character = layout.toUnicode(virtualKey, scanCode, true);
        if (const int deadKeyCode = deadKeyCodeOf(character, layoutId)) {
            keyCode = deadKeyCode;
            // Cleared so that the character branch below is passed over and the dead key leaves as
            // a key code.
            character = 0;
        }
    }
    if (character != 0) {
        event.valueType = KvrKeybdMouse::UnicodeValue;
        event.keyValue = character;
        return result;
    }
    if (keyCode != 0) {
        event.valueType = KvrKeybdMouse::VirtualKeyValue;
        event.keyValue = keyCode;
        event.keypad = isKeypad(keyCode, extended);
        return result;
    }
    event.valueType = KvrKeybdMouse::ScanCodeValue;
    event.keyValue = scanCode;
    // This one key goes out with the two event types exchanged: a key-down is sent as KeyReleased
    // and a key-up as KeyPressed.
    if (scanCode == 0x29)
        event.eventType = up ? KvrKeybdMouse::KeyPressed : KvrKeybdMouse::KeyReleased;
    const bool alphanumeric = virtualKey == VK_DBE_ALPHANUMERIC;
    const bool hiragana = virtualKey == VK_DBE_HIRAGANA;
    // For VK_DBE_ALPHANUMERIC on scan code 0x3A the key-down below already asks for its own
    // key-up, so the real one is dropped here and the release is not sent twice. The event is
    // filled in at this point, but send is what counts.
    if (up && ((scanCode == 0x3A && (alphanumeric || hiragana)) || (scanCode == 0x70 && alphanumeric))) {
        result.send = false;
        return result;
    }
    // The caller has to send the key-up itself, straight after this event, when thenKeyUp is set.
    if (!up && ((scanCode == 0x3A && alphanumeric) || (scanCode == 0x70 && hiragana)))
        result.thenKeyUp = true;
    return result;
}

} // namespace Receiver
