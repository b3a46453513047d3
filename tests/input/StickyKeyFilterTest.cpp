#include "input/StickyKeyFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Receiver::StickyKeyFilter;

int window;

MSG keyMsg(uint32_t message, uint32_t virtualKey, uint32_t lParam = 1)
{
    MSG msg;
    msg.hwnd = &window;
    msg.message = message;
    msg.wParam = virtualKey;
    msg.lParam = lParam;
    return msg;
}

// "16+" for a key-down of VK 16, "16-" for a key-up.
std::string text(const std::vector<MSG>& messages)
{
    std::string result;
    for (const MSG& msg : messages) {
        if (!result.empty())
            result += ' ';
        result += std::to_string(msg.wParam) + (msg.message == WM_KEYDOWN ? "+" : "-");
    }
    return result;
}

// One step of a sequence: the operation and the messages it must return.
struct StickyStep
{
    char op; // 'd'/'u' physical, 'D'/'U' sticky, 'r' repeat key-down, 's' suspend, 'e' resume, 'x' reset
    uint32_t key;
    const char* expected;
};

void play(const std::vector<StickyStep>& steps)
{
    StickyKeyFilter filter;
    int index = 0;
    for (const StickyStep& step : steps) {
        std::vector<MSG> out;
        switch (step.op) {
        case 'd': out = filter.filterKeyEvent(keyMsg(WM_KEYDOWN, step.key)); break;
        case 'r': out = filter.filterKeyEvent(keyMsg(WM_KEYDOWN, step.key, 0x40000001)); break;
        case 'u': out = filter.filterKeyEvent(keyMsg(WM_KEYUP, step.key, 0xC0000001)); break;
        case 'D': out = filter.stickyKeyEvent(keyMsg(WM_KEYDOWN, step.key)); break;
        case 'U': out = filter.stickyKeyEvent(keyMsg(WM_KEYUP, step.key)); break;
        case 's': out = filter.suspend(); break;
        case 'e': out = filter.resume(); break;
        case 'x': filter.reset(); break;
        }
        EXPECT_EQ(step.expected, text(out)) << "step " << index;
        for (const MSG& msg : out)
            EXPECT_EQ(&window, msg.hwnd);
        ++index;
    }
}

TEST(StickyKeyFilter, Sequences)
{
    // Latched Shift goes up before a physical press and down again after it.
    play({{'D', 16, "16+"}, {'d', 16, "16- 16+"}, {'u', 16, "16- 16+"}, {'d', 16, "16- 16+"}, {'u', 16, "16- 16+"}});
    // A key that was never latched passes unchanged.
    play({{'d', 65, "65+"}, {'u', 65, "65-"}, {'u', 65, "65-"}, {'d', 65, "65+"}});
    // Auto-repeated key-downs do not count: the release re-presses the latch.
    play({{'D', 17, "17+"}, {'d', 17, "17- 17+"}, {'r', 17, "17+"}, {'r', 17, "17+"}, {'u', 17, "17- 17+"},
          {'U', 17, "17-"}});
    // Latched while suspended: down on resume.
    play({{'s', 0, ""}, {'D', 16, ""}, {'e', 0, "16+"}});
    // Suspensions count like presses, in ascending key order.
    play({{'D', 17, "17+"}, {'D', 16, "16+"}, {'s', 0, "16- 17-"}, {'s', 0, ""}, {'e', 0, ""}, {'e', 0, "16+ 17+"}});
    // Unlatched while held: no key-up, and no re-press after the release.
    play({{'D', 16, "16+"}, {'d', 16, "16- 16+"}, {'U', 16, ""}, {'u', 16, "16-"}});
    // Two latches need two unlatches.
    play({{'D', 16, "16+"}, {'D', 16, ""}, {'U', 16, ""}, {'U', 16, "16-"}, {'U', 16, ""}});
    // Reset forgets latches without releasing them.
    play({{'D', 16, "16+"}, {'x', 0, ""}, {'d', 16, "16+"}, {'u', 16, "16-"}, {'s', 0, ""}});
}

// The key-up of a key held while the focus leaves goes to another window; the
// keys are released at the Sender on focus-out, so later latches must not
// wait for that key-up.
TEST(StickyKeyFilter, FocusChangesWithTheKeyHeld)
{
    // Held, focus out and back, then latched: it goes down.
    play({{'d', 18, "18+"}, {'s', 0, ""}, {'e', 0, ""}, {'D', 18, "18+"}, {'U', 18, "18-"}, {'D', 18, "18+"}});
    // Latched and held at focus-out: the latch comes back with the focus.
    play({{'D', 16, "16+"}, {'d', 16, "16- 16+"}, {'s', 0, ""}, {'e', 0, "16+"}, {'d', 16, "16- 16+"},
          {'u', 16, "16- 16+"}});
    // Still held when the focus comes back: its release here re-presses the latch.
    play({{'D', 16, "16+"}, {'d', 16, "16- 16+"}, {'s', 0, ""}, {'e', 0, "16+"}, {'u', 16, "16- 16+"},
          {'U', 16, "16-"}});
    // Nested suspensions: the latch returns with the last resume, also for a
    // key latched in between.
    play({{'s', 0, ""}, {'s', 0, ""}, {'D', 16, ""}, {'e', 0, ""}, {'e', 0, "16+"}});
    // A release while suspended re-presses nothing.
    play({{'D', 16, "16+"}, {'s', 0, "16-"}, {'u', 16, "16-"}, {'e', 0, "16+"}});
}

TEST(StickyKeyFilter, MadeUpMessagesCarryTheGesturesWindowAndFlags)
{
    StickyKeyFilter filter;
    const auto down = filter.stickyKeyEvent(keyMsg(WM_KEYDOWN, 16));
    ASSERT_EQ(1u, down.size());
    EXPECT_EQ(LPARAM(1), down[0].lParam);
    MSG other = keyMsg(WM_KEYDOWN, 16);
    other.hwnd = nullptr;
    const auto out = filter.filterKeyEvent(other);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(&window, out[0].hwnd);
    EXPECT_EQ(LPARAM(0xC0000001u), out[0].lParam);
    EXPECT_EQ(nullptr, out[1].hwnd);
    EXPECT_TRUE(filter.filterKeyEvent(keyMsg(WM_CHAR, 16)).empty());
}

} // namespace
