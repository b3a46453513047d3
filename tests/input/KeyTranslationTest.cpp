/*
 * These tests follow a key from an X keycode and keysym to the event sent to the host.
 * NativeKeyTranslator turns the native key into a Windows-style message, and KeyEventEncoder turns
 * that message into a key code, a character or a scan code, with the keyboard layout deciding
 * which. Most encoder cases run both steps through one helper, so a wrong scan code or virtual key
 * in the first step also shows up there. The last test checks the layout's own state: active
 * group, locks and language.
 */
#include "input/KeyEventEncoder.h"
#include "input/XkbKeyboardLayout.h"
#include "platform/NativeKeyTranslator.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <map>
#include <memory>
#include <string>

namespace {

using Receiver::EncodedKey;
using Receiver::KeyEventEncoder;
using Receiver::NativeKeyTranslator;
using Receiver::XkbKeyboardLayout;

// X keycodes are the evdev codes plus 8, so tables can list evdev numbers.
constexpr uint32_t x(uint32_t evdev)
{
    return evdev + 8;
}

// Compiles each layout once and hands out the same object afterwards. Callers must not change its
// group or locks, because later cases would see the change. A failed layout stays null in the map
// and is tried again at the next request.
std::shared_ptr<XkbKeyboardLayout> layoutNamed(const std::string& name)
{
    static std::map<std::string, std::shared_ptr<XkbKeyboardLayout>> layouts;
    auto& layout = layouts[name];
    if (!layout)
        layout = XkbKeyboardLayout::fromNames(name);
    return layout;
}

// Runs both translation steps for one key, with no window, no repeat and no Alt, so only the
// layout, key, keysym and direction vary.
EncodedKey encode(const std::string& layoutName, uint32_t evdev, uint32_t keysym, bool press)
{
    auto layout = layoutNamed(layoutName);
    EXPECT_TRUE(layout) << layoutName;
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded above and an empty result returned before the layout is dereferenced.
    if (!layout)
        return {};
    const auto msg = NativeKeyTranslator::keyMessage(nullptr, x(evdev), keysym, press, false, false);
    EXPECT_TRUE(msg.has_value());
    return KeyEventEncoder::encode(msg->message, static_cast<uint32_t>(msg->wParam), msg->lParam, *layout);
}

TEST(NativeKeyTranslator, ScanCodesFollowTheSetOneTable)
{
    // Code 0 means that the key has no scan code, as for evdev 101 and 240.
    struct Case
    {
        uint32_t evdev;
        uint8_t code;
        bool extended;
    } cases[] = {{1, 0x01, false},   {30, 0x1E, false},  {69, 0x45, true},  {71, 0x47, false}, {88, 0x58, false},
                 {96, 0x1C, true},   {97, 0x1D, true},   {98, 0x35, true},  {99, 0x37, true},  {100, 0x38, true},
                 {102, 0x47, true},  {105, 0x4B, true},  {109, 0x51, true}, {111, 0x53, true}, {125, 0x5B, true},
                 {127, 0x5D, true},  {89, 0x73, false},  {92, 0x79, false}, {93, 0x70, false}, {94, 0x7B, false},
                 {124, 0x7D, false}, {121, 0x7E, false}, {101, 0, false},   {240, 0, false}};
    for (const auto& c : cases) {
        const auto scan = NativeKeyTranslator::scanCodeOf(x(c.evdev));
        EXPECT_EQ(c.code, scan.code) << "evdev " << c.evdev;
        EXPECT_EQ(c.extended, scan.extended) << "evdev " << c.evdev;
        // The way back takes a code without the extended flag, so it can only answer for plain
        // keys: 0x47 belongs to evdev 71 and, extended, to 102, and the lookup must give 71.
        if (c.code && !c.extended) {
            EXPECT_EQ(x(c.evdev), NativeKeyTranslator::keycodeOfScanCode(c.code)) << "evdev " << c.evdev;
        }
    }
    // Keycodes below 8 have no evdev code; subtracting 8 from 3 would wrap around in unsigned
    // arithmetic.
    EXPECT_EQ(0u, NativeKeyTranslator::scanCodeOf(3).code);
}

TEST(NativeKeyTranslator, VirtualKeysComeFromKeysymsThenFromTheUsPosition)
{
    // The keysym decides where it names a key: evdev 16 with the keysym a is A, although that
    // position is Q on a US keyboard. Where it does not, as for an ampersand on evdev 2 or a
    // Cyrillic letter on evdev 30, the US position gives 1 and A. Keypad key 71 is Home or 7
    // depending on the keysym, which carries the Num Lock state.
    struct Case
    {
        uint32_t evdev;
        uint32_t keysym;
        uint32_t vk;
    } cases[] = {
        {42, XKB_KEY_Shift_L, 0xA0},       {54, XKB_KEY_Shift_R, 0xA1},      {29, XKB_KEY_Control_L, 0xA2},
        {97, XKB_KEY_Control_R, 0xA3},     {56, XKB_KEY_Alt_L, 0xA4},        {100, XKB_KEY_Alt_R, 0xA5},
        {100, XKB_KEY_ISO_Level3_Shift, 0xA5}, {125, XKB_KEY_Super_L, 0x5B}, {126, XKB_KEY_Super_R, 0x5C},
        {71, XKB_KEY_KP_Home, 0x24},       {71, XKB_KEY_KP_7, 0x67},         {96, XKB_KEY_KP_Enter, 0x0D},
        {30, XKB_KEY_a, 'A'},              {30, XKB_KEY_A, 'A'},             {16, XKB_KEY_a, 'A'}, // fr A on the US Q
        {2, XKB_KEY_ampersand, '1'},       {12, XKB_KEY_minus, 0xBD},        {26, XKB_KEY_dead_circumflex, 0xDB},
        {30, XKB_KEY_Cyrillic_ef, 'A'},    {58, XKB_KEY_Eisu_toggle, 240},   {93, XKB_KEY_Hiragana_Katakana, 242},
        {121, XKB_KEY_KP_Separator, 194},  {59, XKB_KEY_F1, 0x70},           {194, XKB_KEY_F24, 0x87},
        {86, XKB_KEY_less, 0xE2},          {200, XKB_KEY_VoidSymbol, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.vk, NativeKeyTranslator::virtualKeyOf(x(c.evdev), c.keysym)) << "evdev " << c.evdev;
}

TEST(NativeKeyTranslator, MessageBitsAndRepeats)
{
    int window = 0;
    const auto down = NativeKeyTranslator::keyMessage(&window, x(96), XKB_KEY_KP_Enter, true, false, true);
    ASSERT_TRUE(down);
    EXPECT_EQ(&window, down->hwnd);
    EXPECT_EQ(uint32_t(WM_KEYDOWN), down->message);
    EXPECT_EQ(uint64_t(VK_RETURN), down->wParam);
    // The value adds up from repeat count 1, scan code 0x1C in bits 16 to 23, bit 24 for extended
    // and bit 29 for Alt. The message stays WM_KEYDOWN even with Alt held.
    EXPECT_EQ(LPARAM(0x211C0001), down->lParam); // scan 1C, extended, Alt

    const auto repeat = NativeKeyTranslator::keyMessage(nullptr, x(30), XKB_KEY_a, true, true, false);
    ASSERT_TRUE(repeat);
    // Bit 30 marks a key that was already down, which is how a repeat differs from a first press.
    EXPECT_EQ(LPARAM(0x401E0001), repeat->lParam);

    const auto up = NativeKeyTranslator::keyMessage(nullptr, x(30), XKB_KEY_a, false, false, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(uint32_t(WM_KEYUP), up->message);
    EXPECT_EQ(LPARAM(0xC01E0001), up->lParam); // zero-extended, not negative
    EXPECT_GT(up->lParam, 0);

    // X11 reports auto-repeat as pairs of release and press while the key is still held. Passing
    // such a release on would let the key go, so it gives no message.
    EXPECT_FALSE(NativeKeyTranslator::keyMessage(nullptr, x(30), XKB_KEY_a, false, true, false));
}

// One key press and the event expected for it. How keyValue is read depends on valueType: a key
// code, a character or a scan code.
struct KeyCase
{
    const char* layout;
    uint32_t evdev;
    uint32_t keysym;
    KvrKeybdMouse::KeyValueType valueType;
    int keyValue;
    bool keypad;
};

TEST(KeyEventEncoder, KeysBecomeKeyCodesCharactersOrScanCodes)
{
    using KvrKeybdMouse::ScanCodeValue;
    using KvrKeybdMouse::UnicodeValue;
    using KvrKeybdMouse::VirtualKeyValue;
    // Return and keypad Enter share a virtual key and are told apart by the extended bit, while
    // the two Home keys differ only in the keypad flag. The layout matters as well: a dead
    // circumflex is a key code on the French layout but the character ^ on the German one. The two
    // Japanese keys with the keysym backslash give | and _, so the keysym alone cannot decide.
    const KeyCase cases[] = {
        {"us", 28, XKB_KEY_Return, VirtualKeyValue, 13, false},
        {"us", 96, XKB_KEY_KP_Enter, VirtualKeyValue, 74, true},
        {"us", 102, XKB_KEY_Home, VirtualKeyValue, 21, false},
        {"us", 71, XKB_KEY_KP_Home, VirtualKeyValue, 21, true},
        {"us", 75, XKB_KEY_KP_Left, VirtualKeyValue, 22, false},
        {"us", 69, XKB_KEY_Num_Lock, VirtualKeyValue, 56, true},
        {"us", 98, XKB_KEY_KP_Divide, VirtualKeyValue, 58, true},
        {"us", 79, XKB_KEY_KP_1, VirtualKeyValue, 65, true},
        {"us", 42, XKB_KEY_Shift_L, VirtualKeyValue, 5, false},
        {"us", 30, XKB_KEY_A, UnicodeValue, 'a', false}, // with Shift held: still the base character
        {"us", 58, XKB_KEY_Caps_Lock, VirtualKeyValue, 15, false},
        {"us", 111, XKB_KEY_Delete, VirtualKeyValue, 30, false},
        {"us", 83, XKB_KEY_KP_Delete, VirtualKeyValue, 30, true},
        {"us", 83, XKB_KEY_KP_Decimal, VirtualKeyValue, 63, true},
        {"de", 100, XKB_KEY_ISO_Level3_Shift, VirtualKeyValue, 2, false},
        {"de", 21, XKB_KEY_z, UnicodeValue, 'z', false},
        {"fr", 26, XKB_KEY_dead_circumflex, VirtualKeyValue, 78, false},
        {"fr", 16, XKB_KEY_a, UnicodeValue, 'a', false},
        {"de", 41, XKB_KEY_dead_circumflex, UnicodeValue, '^', false},
        {"cz", 13, XKB_KEY_dead_acute, VirtualKeyValue, 79, false},
        {"cz", 43, XKB_KEY_dead_diaeresis, VirtualKeyValue, 82, false},
        {"de", 13, XKB_KEY_dead_acute, UnicodeValue, 0xB4, false},
        {"br", 83, XKB_KEY_KP_Decimal, VirtualKeyValue, 62, false},
        {"br", 121, XKB_KEY_KP_Separator, VirtualKeyValue, 63, true},
        {"us", 121, XKB_KEY_KP_Separator, UnicodeValue, '.', false}, // no key code off ABNT layouts
        {"jp", 124, XKB_KEY_backslash, UnicodeValue, '|', false},
        {"jp", 89, XKB_KEY_backslash, UnicodeValue, '_', false},
        {"jp", 92, XKB_KEY_Henkan_Mode, VirtualKeyValue, 75, false},
        {"jp", 94, XKB_KEY_Muhenkan, VirtualKeyValue, 76, false},
    };
    for (const auto& c : cases) {
        const EncodedKey key = encode(c.layout, c.evdev, c.keysym, true);
        SCOPED_TRACE(std::string(c.layout) + " evdev " + std::to_string(c.evdev));
        EXPECT_TRUE(key.send);
        // Ordinary keys send one event per message; the combined press and release is kept for the
        // Japanese keys in the next test.
        EXPECT_FALSE(key.thenKeyUp);
        EXPECT_EQ(KvrKeybdMouse::KeyPressed, key.event.eventType);
        EXPECT_EQ(c.valueType, key.event.valueType);
        EXPECT_EQ(c.keyValue, key.event.keyValue);
        EXPECT_EQ(c.keypad, key.event.keypad);
    }
    EXPECT_EQ(KvrKeybdMouse::KeyReleased, encode("us", 28, XKB_KEY_Return, false).event.eventType);
}

TEST(KeyEventEncoder, JapaneseSpecialKeys)
{
    // Hankaku/Zenkaku has no character: its scan code goes out with the direction inverted.
    EncodedKey key = encode("jp", 41, XKB_KEY_Zenkaku_Hankaku, true);
    EXPECT_EQ(KvrKeybdMouse::ScanCodeValue, key.event.valueType);
    // The value is the scan code itself: evdev 41 is 0x29.
    EXPECT_EQ(0x29, key.event.keyValue);
    EXPECT_EQ(KvrKeybdMouse::KeyReleased, key.event.eventType);
    EXPECT_EQ(KvrKeybdMouse::KeyPressed, encode("jp", 41, XKB_KEY_Zenkaku_Hankaku, false).event.eventType);

    // Eisu (0x3A, 240) and Hiragana/Katakana (0x70, 242) go out as a whole press on key-down.
    key = encode("jp", 58, XKB_KEY_Eisu_toggle, true);
    EXPECT_TRUE(key.send);
    EXPECT_TRUE(key.thenKeyUp);
    EXPECT_EQ(0x3A, key.event.keyValue);
    // The press already carried its own key-up, so the release of Eisu is swallowed; sending it
    // would release the key twice.
    EXPECT_FALSE(encode("jp", 58, XKB_KEY_Eisu_toggle, false).send);
    key = encode("jp", 93, XKB_KEY_Hiragana_Katakana, true);
    EXPECT_TRUE(key.thenKeyUp);
    EXPECT_EQ(0x70, key.event.keyValue);
    // Unlike Eisu, this key still sends its release, although its press went out whole.
    EXPECT_TRUE(encode("jp", 93, XKB_KEY_Hiragana_Katakana, false).send);
}

TEST(XkbKeyboardLayout, LanguageOfTheActiveGroupLocksAndKeysByVirtualKey)
{
    // A private layout instead of the cached one, because this test changes its group and locks.
    auto layout = XkbKeyboardLayout::fromNames("de,fr");
    ASSERT_TRUE(layout);
    // 1031 is the Windows language id for German; after the switch to group 1 the id is 1036,
    // French. It follows the active group, not the first layout named.
    EXPECT_EQ(1031, layout->layoutId());
    // Scan code 0x15 is the US Y position, which types z in German and, below, y in French.
    EXPECT_EQ(u'z', layout->toUnicode('Z', 0x15, false));
    layout->setGroup(1);
    EXPECT_EQ(1036, layout->layoutId());
    EXPECT_EQ(u'y', layout->toUnicode('Y', 0x15, false));
    EXPECT_EQ(u'a', layout->toUnicode('A', 0, false)); // scan code 0: found by virtual key
    // The last argument is Shift: on the French layout the key at 0x02 types an ampersand alone
    // and 1 with Shift.
    EXPECT_EQ(u'1', layout->toUnicode('1', 0x02, true));

    EXPECT_FALSE(layout->capsLock());
    // Raises Caps Lock and Num Lock; Scroll Lock is not among the arguments and stays off.
    layout->setLocks(true, true);
    EXPECT_TRUE(layout->capsLock());
    EXPECT_TRUE(layout->numLock());
    EXPECT_FALSE(layout->scrollLock());
    EXPECT_EQ(u'a', layout->toUnicode('A', 0x10, false)); // locks do not change the character

    // Ids are looked up by XKB layout name, so "French" is not found as "fr" would be and gets
    // 1033, US English.
    EXPECT_EQ(1033, XkbKeyboardLayout::languageIdOf("French"));
    EXPECT_EQ(2058, XkbKeyboardLayout::languageIdOf("latam"));
    // An unknown layout gives a null pointer instead of throwing, so callers have to test the
    // result before using it.
    EXPECT_FALSE(XkbKeyboardLayout::fromNames("no-such-layout"));
}

} // namespace
