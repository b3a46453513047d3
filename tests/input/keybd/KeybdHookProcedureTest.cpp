// The hook's decision per key event, and the record the hook thread makes of
// an X key event.
#include "input/keybd/KeybdHookProcedure.h"
#include "input/keybd/KeybdHookThread.h"
#include "platform/WinMessage.h"

#include <gtest/gtest.h>
#include <memory>
#include <xkbcommon/xkbcommon.h>

using namespace Receiver;

namespace {

// One key event with the state around it, and two independent answers: emit reports the key,
// passOn leaves it to the desktop. Both can be true, as for a Caps Lock release.
struct ProcedureCase
{
    const char* name;
    uint32_t message;
    uint32_t vk;
    bool focus;
    bool alreadyDown;
    bool emit;
    bool passOn;
};

// Without focus nothing is reported and the key passes on. With focus a plain key is emitted and
// withheld, while lock keys pass on and are emitted on release only. A key that was already down
// passes on too, and only its release is emitted. A Windows key press is withheld, but its release
// goes both ways.
const ProcedureCase kProcedureCases[] = {
    {"no focus: a key passes untouched", WM_KEYDOWN, 'A', false, false, false, true},
    {"no focus: Caps Lock release passes untouched", WM_KEYUP, VK_CAPITAL, false, false, false, true},
    {"Caps Lock press toggles locally only", WM_KEYDOWN, VK_CAPITAL, true, false, false, true},
    {"Caps Lock release is also reported", WM_KEYUP, VK_CAPITAL, true, false, true, true},
    {"Num Lock press", WM_KEYDOWN, VK_NUMLOCK, true, false, false, true},
    {"Num Lock system release", WM_SYSKEYUP, VK_NUMLOCK, true, false, true, true},
    {"Scroll Lock press", WM_KEYDOWN, VK_SCROLL, true, false, false, true},
    {"Scroll Lock release", WM_KEYUP, VK_SCROLL, true, false, true, true},
    {"a pre-held key's repeat stays local", WM_KEYDOWN, 'A', true, true, false, true},
    {"a pre-held key's release is reported too", WM_KEYUP, 'A', true, true, true, true},
    {"a pre-held key's system release is reported too", WM_SYSKEYUP, VK_LMENU, true, true, true, true},
    {"a pre-held lock key's release is still reported", WM_KEYUP, VK_CAPITAL, true, true, true, true},
    {"left Windows key press is taken", WM_KEYDOWN, VK_LWIN, true, false, true, false},
    {"left Windows key release is reported and passed on", WM_KEYUP, VK_LWIN, true, false, true, true},
    {"right Windows key release is reported and passed on", WM_KEYUP, VK_RWIN, true, false, true, true},
    {"Alt press of Alt+Tab is taken", WM_SYSKEYDOWN, VK_LMENU, true, false, true, false},
    {"Tab press of Alt+Tab is taken", WM_SYSKEYDOWN, VK_TAB, true, false, true, false},
    {"Tab release of Alt+Tab is taken", WM_SYSKEYUP, VK_TAB, true, false, true, false},
    {"a plain key is taken", WM_KEYDOWN, 'A', true, false, true, false},
};

} // namespace

TEST(KeybdHookProcedureTest, DecidesWhatIsReportedAndWhatStaysWithTheDesktop)
{
    for (const ProcedureCase& c : kProcedureCases) {
        SCOPED_TRACE(c.name);
        // Only message and vkCode are filled in, as the rows vary nothing else in the record.
        KeybdHookRecord record;
        record.message = c.message;
        record.vkCode = c.vk;
        const KeybdHookVerdict verdict = KeybdHookProcedure::run(record, c.focus, c.alreadyDown);
        EXPECT_EQ(verdict.emit, c.emit);
        EXPECT_EQ(verdict.passOn, c.passOn);
    }
}

namespace {

// One deleter type serves the three unique_ptrs below: the pointer type picks the matching unref,
// which drops the reference that the _new call returned.
struct XkbDeleter
{
    void operator()(xkb_context* p) const { xkb_context_unref(p); }
    void operator()(xkb_keymap* p) const { xkb_keymap_unref(p); }
    void operator()(xkb_state* p) const { xkb_state_unref(p); }
};

// X keycodes (evdev + 8) of the keys below.
const uint8_t kTab = 23, kA = 38, kAltL = 64, kSuperL = 133, kCtrlR = 105, kKp1 = 87;
// Modifier bits as the state field of an X key event carries them. In the rows below Mod1 stands
// for Alt and Mod2 for Num Lock.
const uint16_t kShiftMask = 1, kMod1Mask = 8, kMod2Mask = 16;

struct RecordCase
{
    const char* name;
    uint8_t keycode;
    uint16_t modifiers;
    bool press;
    uint32_t keysym;
    uint32_t vk;
    uint32_t flags;
    uint32_t message;
};

// The modifiers of an X event describe the moment before the key itself acts. So an Alt press
// arrives with 0 yet must set LLKHF_ALTDOWN, and an Alt release arrives with Mod1 yet must clear
// it and become WM_KEYUP, not WM_SYSKEYUP. The keypad pair shares keycode 87: Mod2 alone turns
// KP_End into KP_1.
const RecordCase kRecordCases[] = {
    {"Alt press sets Alt-down itself", kAltL, 0, true, XKB_KEY_Alt_L, VK_LMENU, LLKHF_ALTDOWN, WM_SYSKEYDOWN},
    {"Tab with Alt held", kTab, kMod1Mask, true, XKB_KEY_Tab, VK_TAB, LLKHF_ALTDOWN, WM_SYSKEYDOWN},
    {"Tab release with Alt held", kTab, kMod1Mask, false, XKB_KEY_Tab, VK_TAB, LLKHF_ALTDOWN | LLKHF_UP,
     WM_SYSKEYUP},
    {"Alt release clears Alt-down", kAltL, kMod1Mask, false, XKB_KEY_Alt_L, VK_LMENU, LLKHF_UP, WM_KEYUP},
    {"Shift+A gives the shifted keysym", kA, kShiftMask, true, XKB_KEY_A, 'A', 0, WM_KEYDOWN},
    {"plain a", kA, 0, false, XKB_KEY_a, 'A', LLKHF_UP, WM_KEYUP},
    {"left Super", kSuperL, 0, true, XKB_KEY_Super_L, VK_LWIN, LLKHF_EXTENDED, WM_KEYDOWN},
    {"right Ctrl is extended", kCtrlR, 0, true, XKB_KEY_Control_R, VK_RCONTROL, LLKHF_EXTENDED, WM_KEYDOWN},
    {"keypad 1 with Num Lock on", kKp1, kMod2Mask, true, XKB_KEY_KP_1, VK_NUMPAD0 + 1, 0, WM_KEYDOWN},
    {"then with Num Lock off", kKp1, 0, true, XKB_KEY_KP_End, VK_END, 0, WM_KEYDOWN},
};

} // namespace

// Compiles a fixed us keymap, so the expected keysyms do not depend on the layout in use, and
// calls makeRecord directly without a running hook thread.
TEST(KeybdHookProcedureTest, RecordTakesKeysymFromTheKeymapAndAltDownFromTheEvent)
{
    std::unique_ptr<xkb_context, XkbDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    ASSERT_TRUE(context);
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, XkbDeleter> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    // Has to come before xkb_state_new, which needs a valid keymap.
    if (!keymap)
        GTEST_SKIP() << "no XKB layout data on this machine";
    // One state serves all rows in order, so no modifier may carry over: the keypad row with Num
    // Lock on is followed by the same key with modifiers 0, which must give KP_End.
    std::unique_ptr<xkb_state, XkbDeleter> state(xkb_state_new(keymap.get()));
    for (const RecordCase& c : kRecordCases) {
        SCOPED_TRACE(c.name);
        // 77 is an arbitrary event time that must reach the record unchanged.
        const KeybdHookRecord record =
            KeybdHookThread::makeRecord(state.get(), c.keycode, c.modifiers, c.press, 77);
        EXPECT_EQ(record.keysym, c.keysym);
        EXPECT_EQ(record.vkCode, c.vk);
        EXPECT_EQ(record.flags, c.flags);
        EXPECT_EQ(record.message, c.message);
        EXPECT_EQ(record.keycode, c.keycode);
        EXPECT_EQ(record.time, 77u);
    }
}
