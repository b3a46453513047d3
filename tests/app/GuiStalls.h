#pragma once
// The gaps of the program's GUI thread that its stall watch logged
// (QX_GUI_STALL_WATCH, Receiver::GuiStallWatch), read from its log text.
#include "support/ProgramBounds.h"

#include <regex>
#include <string>
#include <vector>

namespace QxAppTest {

// The bounds of the program tests (the GUI thread's longest gap, the exit,
// memory growth, a backlog's end) are those of support/ProgramBounds.h:
// the rule's own for an unsanitized program, relaxed for a sanitized one.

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
