/*
 * Feeds hand-made Windows messages to the special key filter and checks, one message at a time,
 * the verdict returned and the signals raised. Each scenario in the table runs through play
 * against a new filter holding the same three sequences, so no state carries over between
 * scenarios, while within one the order of steps matters. The last test skips the messages and
 * passes key codes straight to handleSpecialKey, to check reset and the replacing and removing of
 * sequences by id.
 */
#include "input/WinSpecialKeySequenceFilter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Filter = Receiver::WinSpecialKeySequenceFilter;

// One message and the verdict it must get, with the raised it must raise as
// text: "+0" activated 0, "-1" deactivated 1, "k71" setup-mode key 71.
struct SequenceStep
{
    uint32_t message;
    uint32_t virtualKey;
    // Compared as a number with what filterMsg returns. A key that does not fit an attempt already
    // begun gives 3, for instance.
    int verdict;
    const char* raised = "";
};

struct Scenario
{
    const char* name;
    // Decides the verdict on the key that begins an attempt: left Shift down gives 2 when this is
    // off and 0 when it is on.
    bool sendFirstKey;
    // Matters for a second key-down of a held key: left Shift again gives 1 with this off and 3
    // with it on.
    bool keyRepeat;
    bool quasiMode;
    std::vector<SequenceStep> steps;
};

constexpr uint32_t down = WM_KEYDOWN;
constexpr uint32_t up = WM_KEYUP;

void play(const Scenario& scenario)
{
    SCOPED_TRACE(scenario.name);
    Filter filter;
    // Sequences 1 and 2 hold the same keys and differ only in whether Ctrl or Alt comes first, so
    // the id raised shows that order counts.
    filter.addSequence(Receiver::SpecialKeySequence("Shift Down, Space Down, Space Up", ",", 0));
    filter.addSequence(Receiver::SpecialKeySequence("Ctrl Down, Alt Down, End Down", ",", 1));
    filter.addSequence(Receiver::SpecialKeySequence("Alt Down, Ctrl Down, End Down", ",", 2));
    filter.setSendFirstKey(scenario.sendFirstKey);
    filter.setKeyRepeat(scenario.keyRepeat);
    filter.setQuasiMode(scenario.quasiMode);
    std::string raised;
    // The lambdas run directly inside filterMsg, so raised is complete when the verdict comes
    // back.
    QObject::connect(&filter, &Filter::signalQuasiSequenceActivated,
                     [&](int id) { raised += "+" + std::to_string(id); });
    QObject::connect(&filter, &Filter::signalQuasiSequenceDeactivated,
                     [&](int id) { raised += "-" + std::to_string(id); });
    QObject::connect(&filter, &Filter::signalQuasiKey,
                     [&](unsigned short key) { raised += "k" + std::to_string(key); });
    int index = 0;
    for (const SequenceStep& step : scenario.steps) {
        // Cleared for each message, so a signal raised one step early or late fails at that step.
        raised.clear();
        MSG msg;
        msg.message = step.message;
        msg.wParam = step.virtualKey;
        EXPECT_EQ(step.verdict, filter.filterMsg(msg)) << "step " << index;
        EXPECT_EQ(step.raised, raised) << "step " << index;
        ++index;
    }
}

TEST(SpecialKeySequenceFilter, Sequences)
{
    // In the first scenario Shift gives 2, its repeat 1, Space down 2, and Space up completes
    // sequence 0 with 4 and "+0". An active sequence ends with the release of the key that began
    // it: after Ctrl, Alt, End the releases of End and Alt still give 4, and only Ctrl up raises
    // "-1".
    const Scenario scenarios[] = {
        {"setup sequence, first key held",
         false, false, false,
         {{down, VK_LSHIFT, 2}, {down, VK_LSHIFT, 1}, {down, VK_SPACE, 2}, {up, VK_SPACE, 4, "+0"},
          {up, VK_LSHIFT, 1, "-0"}, {down, 'A', 0}}},
        {"setup sequence, first key sent",
         true, false, false,
         {{down, VK_LSHIFT, 0}, {down, VK_LSHIFT, 1}, {down, VK_SPACE, 2}, {up, VK_SPACE, 4, "+0"},
          {up, VK_LSHIFT, 0, "-0"}}},
        {"right Shift begins it; left Shift up does not end it",
         false, false, false,
         {{down, VK_RSHIFT, 2}, {down, VK_SPACE, 2}, {up, VK_SPACE, 4, "+0"}, {up, VK_LSHIFT, 4},
          {up, VK_RSHIFT, 1, "-0"}}},
        {"an ordinary key abandons the attempt",
         false, false, false,
         {{down, VK_LSHIFT, 2}, {down, 'A', 3}, {up, 'A', 0}, {up, VK_LSHIFT, 0}}},
        {"a click breaks the attempt",
         false, false, false,
         {{down, VK_LSHIFT, 2}, {WM_LBUTTONDOWN, 0, 5}, {WM_LBUTTONDOWN, 0, 1}}},
        {"Ctrl+Alt+End",
         false, false, false,
         {{down, VK_LCONTROL, 2}, {down, VK_LMENU, 2}, {down, VK_END, 4, "+1"}, {up, VK_END, 4},
          {up, VK_LMENU, 4}, {up, VK_LCONTROL, 1, "-1"}}},
        {"Alt+Ctrl+End",
         false, false, false,
         {{down, VK_RMENU, 2}, {down, VK_RCONTROL, 2}, {down, VK_END, 4, "+2"}, {up, VK_RMENU, 1, "-2"}}},
        {"Ctrl without side is an ordinary key",
         false, false, false,
         {{down, VK_LCONTROL, 2}, {down, VK_CONTROL, 3}}},
        {"a partial sequence that goes wrong replays",
         false, false, false,
         {{down, VK_LCONTROL, 2}, {down, VK_SPACE, 3}}},
        {"key repeat on lets repeats of the attempt through the matching",
         false, true, false,
         {{down, VK_LSHIFT, 2}, {down, VK_LSHIFT, 3}}},
        {"setup mode: G is dropped and reported on release",
         false, false, true,
         {{down, 'G', 1}, {up, 'G', 1, "k71"}, {WM_CHAR, 'g', 1}}},
    };
    for (const Scenario& scenario : scenarios)
        play(scenario);
}

TEST(SpecialKeySequenceFilter, ResetDeactivatesAndSequencesAreReplacedById)
{
    Filter filter;
    filter.addSequence(Receiver::SpecialKeySequence("Shift Down, Space Down", ",", 0));
    filter.addSequence(Receiver::SpecialKeySequence("End Down, Space Down", ",", 0)); // replaces the first
    QSignalSpy deactivated(&filter, &Filter::signalQuasiSequenceDeactivated);
    EXPECT_EQ(Filter::Pass, filter.handleSpecialKey(Filter::LeftShiftDown));
    EXPECT_EQ(Filter::Pass, filter.handleSpecialKey(Filter::EndDown)); // send-first-key is on by default
    // Completes End, Space, the sequence that took over id 0; the reset below therefore has an
    // active sequence to deactivate.
    EXPECT_EQ(Filter::Discard, filter.handleSpecialKey(Filter::SpaceDown));
    filter.reset();
    ASSERT_EQ(1, deactivated.count());
    EXPECT_EQ(0, deactivated.at(0).at(0).toInt());
    filter.removeSequence(0);
    // No sequence has id 5; removing it must do no harm.
    filter.removeSequence(5);
    // The same two keys as before, but with id 0 gone Space now passes too.
    EXPECT_EQ(Filter::Pass, filter.handleSpecialKey(Filter::EndDown));
    EXPECT_EQ(Filter::Pass, filter.handleSpecialKey(Filter::SpaceDown));
}

} // namespace
