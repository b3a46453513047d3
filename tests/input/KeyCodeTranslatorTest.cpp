/*
 * These tests check the display names given to keys, starting from a virtual key, a packet or a
 * whole message. A fixed table of special names is asked first; otherwise the key's scan code
 * decides, giving a fixed name for keys that do not print and the layout's own character for those
 * that do. Layouts are either passed in or taken from one static setting shared by all callers,
 * which the fixture sets to US and clears afterwards. Codes without a name give an empty string.
 */
#include "input/KeyCodeTranslator.h"
#include "input/XkbKeyboardLayout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Receiver::KeyCodeTranslator;
using Receiver::XkbKeyboardLayout;

// Keymaps compiled from layout names (no X server): the US and the French
// layouts place letters and digits on different keys.
class KeyCodeTranslatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        us = XkbKeyboardLayout::fromNames("us");
        fr = XkbKeyboardLayout::fromNames("fr");
        // Skipping in SetUp returns at once and the test body does not run, so no test has to
        // check the two pointers again.
        if (!us || !fr)
            GTEST_SKIP() << "the XKB layout data for \"us\" and \"fr\" is not installed";
        KeyCodeTranslator::setKeyboardLayout(us);
    }
    // The setting is static and would otherwise keep this layout for tests that run later.
    // TearDown also runs after a skip, where clearing does no harm.
    void TearDown() override { KeyCodeTranslator::setKeyboardLayout(nullptr); }

    std::shared_ptr<XkbKeyboardLayout> us;
    std::shared_ptr<XkbKeyboardLayout> fr;
};

// No fixture here: this table does not depend on a layout, so the test runs even where layout data
// is missing.
TEST(KeyCodeTranslatorSpecial, NamesOnlyTheTableCodes)
{
    // The whole code must match. 0x10012 has 18 in its low word but is not named Menu, and 164,
    // the left Alt, is not treated as 18. Ordinary keys such as 65 are left to the system names.
    const struct
    {
        int code;
        const char* name;
    } cases[] = {{18, "Menu"},      {19, "Pause"}, {33, "PageUp"}, {34, "PageDown"}, {35, "End"},
                 {36, "Home"},      {37, "Left"},  {38, "Up"},     {39, "Right"},    {40, "Down"},
                 {44, "PrintScrn"}, {45, "Ins"},   {91, "Win"},    {92, "Win"},      {144, "NumLock"},
                 {17, ""},          {46, ""},      {65, ""},       {0, ""},          {-1, ""},
                 {164, ""},         {0x10012, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(c.name, KeyCodeTranslator::specialKeyName(c.code)) << "code " << c.code;
}

TEST_F(KeyCodeTranslatorTest, SystemNamesFollowTheScanCodeAndTheLayout)
{
    // The virtual key is first turned into a scan code, and that is what gets named. Both 46 and
    // 0x6E lead to 0x53, hence Num Del. Right Ctrl differs from left only by the extended bit, so
    // both are Ctrl, while right Shift has a scan code of its own. 0x6F leads to 0x35, which types
    // a slash on the US layout and an exclamation mark on the French one.
    const struct
    {
        const char* layout;
        int code;
        const char* name;
    } cases[] = {
        // Keys that do not print: the fixed names, side-specific modifiers alike.
        {"us", 17, "Ctrl"},
        {"us", 162, "Ctrl"},
        {"us", 163, "Ctrl"},
        {"us", 16, "Shift"},
        {"us", 160, "Shift"},
        {"us", 161, "Right Shift"},
        {"us", 18, "Alt"},
        {"us", 165, "Alt"},
        {"us", 8, "Backspace"},
        {"us", 9, "Tab"},
        {"us", 13, "Enter"},
        {"us", 27, "Esc"},
        {"us", 32, "Space"},
        {"us", 20, "Caps Lock"},
        {"us", 0x70, "F1"},
        {"us", 0x79, "F10"},
        {"us", 0x7A, "F11"},
        {"us", 0x7B, "F12"},
        {"us", 0x91, "Scroll Lock"},
        {"us", 0x6A, "Num *"},
        {"us", 0x6B, "Num +"},
        {"us", 0x6D, "Num -"},
        // No extended bit: keys sharing a scan code with the keypad are named as it.
        {"us", 46, "Num Del"},
        {"us", 0x6E, "Num Del"},
        {"us", 37, "Num 4"},
        {"us", 36, "Num 7"},
        {"us", 0x60, "Num 0"},
        {"us", 0x61, "Num 1"},
        {"us", 0x69, "Num 9"},
        // Keys that print: the layout's character, upper-cased.
        {"us", 0x51, "Q"},
        {"us", 0x41, "A"},
        {"us", 0x31, "1"},
        {"us", 0x30, "0"},
        {"us", 0xBD, "-"},
        {"us", 0xBA, ";"},
        {"us", 0x6F, "/"},
        {"fr", 0x51, "Q"},
        {"fr", 0x41, "A"},
        {"fr", 0x5A, "Z"},
        {"fr", 0x31, "&"},
        {"fr", 0x32, "\xC3\x89"}, // é upper-cased
        {"fr", 0x6F, "!"},
        {"fr", 17, "Ctrl"},
        {"fr", 46, "Num Del"},
        // No scan code, or a key without a name of its own.
        {"us", 0, ""},
        {"us", -5, ""},
        {"us", 256, ""},
        {"us", 0x88, ""},
        {"us", 0xE7, ""},
        {"us", 91, ""},
        {"us", 144, ""},
    };
    for (const auto& c : cases) {
        // The layout is passed explicitly, so the French rows hold although the fixture has set
        // the US one.
        XkbKeyboardLayout& layout = std::string(c.layout) == "us" ? *us : *fr;
        EXPECT_EQ(c.name, KeyCodeTranslator::systemKeyName(c.code, layout)) << c.layout << " code " << c.code;
    }
}

TEST_F(KeyCodeTranslatorTest, LettersAreFoundOnTheLayoutsOwnKey)
{
    // The key at the US Q position types a in French: the name of VK Q there
    // comes from another key.
    EXPECT_EQ(u'a', fr->toUnicode(0, 0x10, false));
    EXPECT_EQ(u'q', us->toUnicode(0, 0x10, false));
    EXPECT_EQ("Q", KeyCodeTranslator::systemKeyName(0x51, *fr));
    // The other half of the swap: VK A is named from the key at scan code 0x10. Naming by US
    // position would exchange A and Q.
    EXPECT_EQ("A", KeyCodeTranslator::systemKeyName(0x41, *fr));
}

TEST_F(KeyCodeTranslatorTest, TheActiveGroupOfATwoLayoutKeymapNamesTheKeys)
{
    std::shared_ptr<XkbKeyboardLayout> both = XkbKeyboardLayout::fromNames("us,fr");
    ASSERT_TRUE(both);
    const struct
    {
        uint32_t group;
        int code;
        const char* name;
    } cases[] = {{0, 0x31, "1"}, {1, 0x31, "&"}, {0, 0x32, "2"}, {1, 0x32, "\xC3\x89"}, {1, 0x51, "Q"},
                 {1, 0x41, "A"}, {0, 0x51, "Q"}, {1, 0x4D, "M"}, {0, 0xBA, ";"}, {1, 17, "Ctrl"}};
    for (const auto& c : cases) {
        // The group is state of the one shared layout object, so it is set again before each row;
        // group 0 is US and group 1 French. M in group 1 is found on the key that types a
        // semicolon in group 0.
        both->setGroup(c.group);
        EXPECT_EQ(c.name, KeyCodeTranslator::systemKeyName(c.code, *both)) << "group " << c.group << " code " << c.code;
    }
}

TEST_F(KeyCodeTranslatorTest, ActiveLayoutIsTheOneSet)
{
    // Replaces the fixture's US layout. The calls without a layout argument below use whichever
    // was set last.
    KeyCodeTranslator::setKeyboardLayout(fr);
    EXPECT_EQ("&", KeyCodeTranslator::systemKeyName(0x31));
    KeyCodeTranslator::setKeyboardLayout(us);
    EXPECT_EQ("1", KeyCodeTranslator::systemKeyName(0x31));
    // Without a set layout (and without an X display here) a US layout names keys.
    KeyCodeTranslator::setKeyboardLayout(nullptr);
    EXPECT_EQ("Q", KeyCodeTranslator::systemKeyName(0x51));
    EXPECT_EQ("Ctrl", KeyCodeTranslator::systemKeyName(17));
}

TEST_F(KeyCodeTranslatorTest, PacketsAreNamedByTheirCharactersLowByte)
{
    // The character sits in bits 16 to 23 and is then read as a virtual key. A lower-case a is
    // 0x61, which is also the code of keypad 1, hence Num 1, while 0x41 gives A. In 0x0000FFFF
    // those bits are zero, so there is no name.
    const struct
    {
        long lParam;
        const char* name;
    } cases[] = {
        {0x61L << 16, "Num 1"},
        {(0x61L << 16) | 1, "Num 1"},
        {static_cast<long>(static_cast<int32_t>(0xFF610001u)), "Num 1"}, // bits above 23 are not the key
        {0x41L << 16, "A"},
        {0x11L << 16, "Ctrl"},
        {0x00L << 16, ""},
        {0x0000FFFFL, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, KeyCodeTranslator::packetKeyName(c.lParam)) << std::hex << c.lParam;
}

TEST_F(KeyCodeTranslatorTest, MessagesAreNamedBySpecialThenSystemName)
{
    // A packet (0xE7) is named from its lParam, other keys from wParam. Key 91 has no system name
    // and gets Win from the special table. 0x141 must not be cut down to 0x41, or it would be
    // called A.
    const struct
    {
        uint32_t message;
        WPARAM wParam;
        LPARAM lParam;
        const char* name;
    } cases[] = {
        {WM_KEYDOWN, 0xE7, 0x00610001, "Num 1"}, // a packet carrying 'a'
        {WM_KEYUP, 0xE7, static_cast<LPARAM>(0xC0610001u), "Num 1"},
        {WM_KEYDOWN, 91, 0x015B0001, "Win"},
        {WM_KEYDOWN, 92, 0x015C0001, "Win"},
        {WM_KEYDOWN, 37, 0x014B0001, "Left"}, // special before system ("Num 4")
        {WM_KEYDOWN, 46, 0x01530001, "Num Del"},
        {WM_KEYDOWN, 17, 0x001D0001, "Ctrl"},
        {WM_KEYDOWN, 162, 0x001D0001, "Ctrl"},
        {WM_KEYUP, 0x43, static_cast<LPARAM>(0xC02E0001u), "C"},
        {WM_KEYDOWN, 0, 0x00000001, ""},
        {WM_KEYDOWN, 0x141, 0x001E0001, ""}, // not a virtual key: not its low byte's name
    };
    for (const auto& c : cases) {
        MSG msg;
        msg.message = c.message;
        msg.wParam = c.wParam;
        msg.lParam = c.lParam;
        EXPECT_EQ(c.name, KeyCodeTranslator::translateMessage(&msg)) << "wParam " << c.wParam;
    }
    // A null message is allowed and simply has no name.
    EXPECT_EQ("", KeyCodeTranslator::translateMessage(nullptr));
}

TEST_F(KeyCodeTranslatorTest, StoredKeysAreNamedLikeMessages)
{
    // A stored key is only a code, with no lParam, yet the order is the same: 37 is Left from the
    // special table, not the system name Num 4.
    const struct
    {
        int code;
        const char* name;
    } cases[] = {{91, "Win"}, {37, "Left"}, {17, "Ctrl"}, {0x43, "C"}, {46, "Num Del"}, {0, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(c.name, KeyCodeTranslator::keyName(c.code)) << "code " << c.code;
}

} // namespace
