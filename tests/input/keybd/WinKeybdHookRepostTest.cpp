// How a captured key is re-posted: the key message's parameter bits, the
// pressed list and the overlay's fake Shift.
#include "input/keybd/WinKeybdHook.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace Receiver;

namespace {

struct RepostCase
{
    // Shown by SCOPED_TRACE when a check fails, so it names the rule that the row covers.
    const char* name;
    uint32_t vk;
    uint32_t scanCode;
    uint32_t flags;
    bool fakeShift;
    // Bit 30 of the expected lParam comes from this list, not from the record: the same release of
    // 'A' gives 0xC01E0001 with 'A' listed and 0x801E0001 with an empty list.
    std::vector<uint32_t> pressedBefore;
    // kFakeShiftUp needs four things at once: fakeShift on, bit 0x200 in the scan code, a Shift
    // key, and a release. The last four rows each take one away and get an ordinary message.
    uint32_t message;
    // Built from parts: scan code 0x22A loses its high bits and puts 0x2A in bits 16-23, the count
    // adds 1, and a release of a listed key adds 0xC0000000, which makes 0xC02A0001.
    uint32_t lParam;
    // A fake Shift release must leave the key listed, because the Shift still counts as held until
    // its ordinary release.
    std::vector<uint32_t> pressedAfter;
};

// clang-format off
const std::vector<RepostCase> kRepostCases = {
    {"first press: count 1, scan code in 16-23", 'A', 0x1E, 0, false, {}, WM_KEYDOWN, 0x001E0001u, {'A'}},
    {"only the scan code's low 8 bits", 'A', 0x11E, 0, false, {}, WM_KEYDOWN, 0x001E0001u, {'A'}},
    {"repeat: bit 30, the list holds the key once", 'A', 0x1E, 0, false, {'A'}, WM_KEYDOWN, 0x401E0001u, {'A'}},
    {"release: bits 30 and 31, the key leaves the list", 'A', 0x1E, LLKHF_UP, false, {'B', 'A'}, WM_KEYUP,
     0xC01E0001u, {'B'}},
    {"release of a key never posted down: bit 31 only", 'A', 0x1E, LLKHF_UP, false, {}, WM_KEYUP, 0x801E0001u, {}},
    {"extended: bit 24", VK_RCONTROL, 0x1D, LLKHF_EXTENDED, false, {}, WM_KEYDOWN, 0x011D0001u, {VK_RCONTROL}},
    {"Alt down: bit 29 on a key-down message", VK_TAB, 0x0F, LLKHF_ALTDOWN, false, {VK_LMENU}, WM_KEYDOWN,
     0x200F0001u, {VK_LMENU, VK_TAB}},
    {"fake Shift: 0x501, the list unchanged", VK_LSHIFT, 0x22A, LLKHF_UP, true, {VK_LSHIFT},
     WinKeybdHook::kFakeShiftUp, 0xC02A0001u, {VK_LSHIFT}},
    {"fake Shift for VK_SHIFT", VK_SHIFT, 0x22A, LLKHF_UP, true, {}, WinKeybdHook::kFakeShiftUp, 0x802A0001u, {}},
    {"fake Shift for the right Shift", VK_RSHIFT, 0x236, LLKHF_UP, true, {VK_RSHIFT}, WinKeybdHook::kFakeShiftUp,
     0xC0360001u, {VK_RSHIFT}},
    {"fake Shift off: an ordinary release", VK_LSHIFT, 0x22A, LLKHF_UP, false, {VK_LSHIFT}, WM_KEYUP, 0xC02A0001u,
     {}},
    {"fake Shift without bit 0x200", VK_LSHIFT, 0x2A, LLKHF_UP, true, {VK_LSHIFT}, WM_KEYUP, 0xC02A0001u, {}},
    {"fake Shift only for Shift keys", 'A', 0x21E, LLKHF_UP, true, {'A'}, WM_KEYUP, 0xC01E0001u, {}},
    {"fake Shift only on release", VK_LSHIFT, 0x22A, 0, true, {}, WM_KEYDOWN, 0x002A0001u, {VK_LSHIFT}},
};
// clang-format on

} // namespace

TEST(WinKeybdHookRepostTest, BuildsTheKeyMessageAndKeepsThePressedList)
{
    QWidget target;
    for (const RepostCase& c : kRepostCases) {
        SCOPED_TRACE(c.name);
        KeybdHookRecord record;
        record.vkCode = c.vk;
        record.scanCode = c.scanCode;
        record.flags = c.flags;
        record.time = 1234;
        // repost changes the list it is given, so each row works on its own copy.
        std::vector<uint32_t> pressed = c.pressedBefore;
        const std::optional<MSG> msg = WinKeybdHook::repost(&target, record, c.fakeShift, pressed);
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->hwnd, static_cast<HWND>(&target));
        EXPECT_EQ(msg->message, c.message);
        EXPECT_EQ(msg->wParam, c.vk);
        EXPECT_EQ(msg->lParam, static_cast<LPARAM>(c.lParam));
        EXPECT_EQ(msg->time, 1234u);
        EXPECT_EQ(pressed, c.pressedAfter);
    }
}

TEST(WinKeybdHookRepostTest, WithoutATargetTheKeyIsIgnored)
{
    KeybdHookRecord record;
    record.vkCode = 'A';
    // Starts with another key, so that both adding 'A' and emptying the list would be noticed.
    std::vector<uint32_t> pressed{VK_LSHIFT};
    EXPECT_FALSE(WinKeybdHook::repost(nullptr, record, false, pressed));
    EXPECT_EQ(pressed, std::vector<uint32_t>{VK_LSHIFT});
}

TEST(WinKeybdHookRepostTest, RepeatedPressesKeepOneEntryAndTheListEmptiesOnRelease)
{
    QWidget target;
    std::vector<uint32_t> pressed;
    KeybdHookRecord record;
    record.vkCode = 'Q';
    record.scanCode = 0x10;
    // The flags stay at their default, which repost takes as a press.
    for (int repeat = 0; repeat < 5; ++repeat)
        WinKeybdHook::repost(&target, record, false, pressed);
    EXPECT_EQ(pressed, std::vector<uint32_t>{'Q'});
    record.flags = LLKHF_UP;
    // One release is enough after five presses, because a repeat adds no second entry that could
    // be left behind.
    WinKeybdHook::repost(&target, record, false, pressed);
    EXPECT_TRUE(pressed.empty());
}
