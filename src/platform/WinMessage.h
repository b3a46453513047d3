/*
 * Defines the plain data and numbers that the window, queue and clipboard code share: a message
 * record, helpers that pack two 16-bit values into one parameter, and the Windows values for
 * messages, button states and keys. A point packed with makeLParam is split again with loWord and
 * hiWord. The values are the Windows ones, so they must not be renumbered.
 */
#pragma once
// The window message record that carries keyboard and mouse input from the
// display views to the Sender, with the message, virtual-key and button-state
// constants it uses. A window handle names a widget (a QWidget pointer); a
// message without a window carries its point unchanged.
#include <cstdint>

using HWND = void*;
using WPARAM = uint64_t;
using LPARAM = int64_t;

struct POINT
{
    int32_t x = 0;
    int32_t y = 0;
};

struct MSG
{
    HWND hwnd = nullptr;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
    POINT pt;
};

// Packing helpers: 16-bit halves of a parameter, masked before shifting.
inline uint16_t loWord(uint64_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
// Takes bits 16 to 31 and drops the upper half of a 64-bit parameter: 0x00780008 gives 0x0078,
// which is 120. The result is unsigned, so a signed quantity must be cast to int16_t.
inline uint16_t hiWord(uint64_t value) { return static_cast<uint16_t>((value >> 16) & 0xFFFF); }
// Each value is cut to 16 bits before the shift, so a negative x cannot spill into y:
// makeLParam(-1, 2) gives 0x0002FFFF. The halves are joined as unsigned 32-bit values, so the
// result is never negative.
inline LPARAM makeLParam(int x, int y)
{
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}

enum : uint32_t {
    WM_SETCURSOR = 0x0020,
    WM_INPUT = 0x00FF,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
    WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C,
    WM_XBUTTONDBLCLK = 0x020D,
    WM_MOUSEHWHEEL = 0x020E,
    WM_TOUCH = 0x0240,
};

// The MK_ values are bits that combine with OR, while XBUTTON1 and XBUTTON2 are plain numbers that
// happen to equal MK_LBUTTON and MK_RBUTTON, so the two kinds must not be tested against each
// other.
enum : uint32_t {
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
    MK_XBUTTON1 = 0x0020,
    MK_XBUTTON2 = 0x0040,
    XBUTTON1 = 0x0001,
    XBUTTON2 = 0x0002,
};

// Key message lParam bits.
enum : uint32_t {
    KF_EXTENDED_BIT = 1u << 24,
    KF_ALTDOWN_BIT = 1u << 29,
    KF_REPEAT_BIT = 1u << 30,
    KF_UP_BIT = 1u << 31,
};

// VK_KANA and VK_HANGUL share one value, as do VK_KANJI and VK_HANJA, so one switch cannot have a
// case for both names. Function keys run without gaps: F5 is 0x70 + 4 = 0x74.
enum : uint32_t {
    VK_CANCEL = 0x03,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_KANA = 0x15,
    VK_HANGUL = 0x15,
    VK_KANJI = 0x19,
    VK_HANJA = 0x19,
    VK_ESCAPE = 0x1B,
    VK_CONVERT = 0x1C,
    VK_NONCONVERT = 0x1D,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F24 = 0x87,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_ABNT_C2 = 0xC2,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
    VK_OEM_102 = 0xE2,
    VK_DBE_ALPHANUMERIC = 0xF0,
    VK_DBE_HIRAGANA = 0xF2,
    VK_DBE_SBCSCHAR = 0xF3,
};

// Window life, queue and clipboard messages of the per-thread message model.
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_RENDERFORMAT = 0x0305,
    WM_RENDERALLFORMATS = 0x0306,
    WM_DESTROYCLIPBOARD = 0x0307,
    WM_DRAWCLIPBOARD = 0x0308,
    WM_CHANGECBCHAIN = 0x030D,
    WM_CLIPBOARDUPDATE = 0x031D,
    WM_USER = 0x0400,
};
