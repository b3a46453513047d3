#pragma once
// The gaps of the program's GUI thread that its stall watch logged
// (QX_GUI_STALL_WATCH, Receiver::GuiStallWatch), read from its log text.
#include <regex>
#include <string>
#include <vector>

namespace QxAppTest {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedProgram = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedProgram = true;
#else
constexpr bool kSanitizedProgram = false;
#endif
#else
constexpr bool kSanitizedProgram = false;
#endif

// The longest gap of the GUI thread's event loop a program test allows:
// 0.5 s. The sanitized program's own GUI work (a window's making and
// layout, the connect's controls, a disconnect's teardown) reached 3.2 s
// on a loaded machine beside the matrix's programs, so in that build the
// bound is 4 s; a GUI thread that waits for a peer's held call, or takes one
// post per call of a flood, stalls well past it (the tests that hold a call
// hold it longer than the bound before they end the program).
constexpr int kGuiStallBoundMs = kSanitizedProgram ? 4000 : 500;

// The stall watch's line for one gap; its group is the gap in ms.
inline const std::regex& stallLine()
{
    static const std::regex stall(R"(GuiStallWatch: the GUI thread stalled (\d+) ms)");
    return stall;
}

// The gaps over 200 ms in the log text, in ms.
inline std::vector<int> stallsIn(const std::string& log)
{
    std::vector<int> stalls;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), stallLine()); it != std::sregex_iterator(); ++it)
        stalls.push_back(std::stoi((*it)[1].str()));
    return stalls;
}

} // namespace QxAppTest
