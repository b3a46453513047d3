#pragma once
// What the rows of the hold-and-flood matrix share (HoldFloodMatrixTest,
// AutomationMatrixTest, PluginMatrixTest, EndToEndKeyboardMatrixTest): the
// program-level bounds, a row's figures and its "matrix-row:" line, and the
// checked end of a program after one SIGTERM and its GUI thread's longest
// stall. MatrixTable.h adds the look-ups over the table made from slice/.
#include "ConnectedProgram.h"
#include "GuiStalls.h"
#include "support/ProgramBounds.h"
#include "support/ProgramProcess.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <iostream>
#include <string>

namespace QxMatrixRows {

// The program ends within 3 s of SIGTERM, its GUI thread never stalls over
// 0.5 s, a flood grows it by at most 100 MB and leaves a backlog worked off
// within 3 s; a sanitized program's bounds relax (support/ProgramBounds.h).
// A hold row signals the sanitized program 5 s into its hold, past that
// build's stall bound, so that a GUI thread waiting for the held call still
// shows.
inline const long kExitBoundMs = QxTest::programExitBoundMs();
inline const int kStallBoundMs = QxTest::guiStallBoundMs();
inline const long kRssBoundKb = QxTest::rssGrowthBoundKb();
inline const long kBacklogBoundMs = QxTest::backlogBoundMs();
inline const int kHoldBeforeSigtermMs = QxTest::programIsSanitized() ? 5000 : 1000;
// How long a hold row waits for the display window after its call arrived,
// so that the window's making is not measured as a stall of the hold: the
// unsanitized program shows it within a few tenths of a second when the
// held call lets the connect get there, the sanitized one within seconds.
// A call held before the window waits it out.
inline const int kWindowAfterArrivalMs = QxTest::programIsSanitized() ? 5000 : 2000;

inline long msSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

// A row's figures; -1 for an exit or backlog time the row does not take.
struct RowFigures
{
    long exitMs = -1;
    int longestStallMs = 0;
    long backlogMs = -1;
    long rssGrowthKb = 0;
};

// One "matrix-row:" line: operation | case | exit | stall | backlog | rss.
inline void printRow(const std::string& operation, const std::string& kind, const RowFigures& figures)
{
    std::cout << "matrix-row: " << operation << " | " << kind << " | exit "
              << (figures.exitMs < 0 ? std::string("-") : std::to_string(figures.exitMs) + " ms")
              << " | stall " << figures.longestStallMs << " ms | backlog "
              << (figures.backlogMs < 0 ? std::string("-") : std::to_string(figures.backlogMs) + " ms")
              << " | rss +" << figures.rssGrowthKb / 1024 << " MB" << std::endl;
}

// The end is clean: status 0 and no sanitizer report.
inline void expectCleanEnd(QxTest::ProgramProcess& program)
{
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << program.standardError();
    EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_EQ(program.standardError().find(report), std::string::npos) << report << "\n"
                                                                           << program.standardError();
}

// One SIGTERM, waiting at most waitMs for the end: the time to the end,
// which is to be clean and within the bound; what the program did, for the
// failure messages.
inline long terminateChecked(QxTest::ProgramProcess& program, int waitMs,
                             const std::function<std::string()>& whatItDid)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(program.terminate(waitMs)) << whatItDid();
    const long took = msSince(start);
    expectCleanEnd(program);
    EXPECT_LT(took, kExitBoundMs) << "ms from SIGTERM to the end; " << whatItDid();
    return took;
}

inline long terminateChecked(QxAppTest::ConnectedProgram& connected, int waitMs)
{
    return terminateChecked(connected.program, waitMs, [&] { return connected.mapped(); });
}

// The longest stall of the GUI thread the program logged since the log's
// offset (the watch logs those over 200 ms); each is to stay within the
// bound.
inline int longestStallSince(const QxAppTest::ConnectedProgram& connected, size_t from)
{
    int longest = 0;
    for (const auto& stall : connected.guiStallsSince(from)) {
        EXPECT_LE(stall.ms, kStallBoundMs) << "ms, a stall of the GUI thread, after:\n" << stall.before;
        longest = std::max(longest, stall.ms);
    }
    return longest;
}

// The same from a program's log alone; each within the bound where the GUI
// thread has nothing of a client's to do (bounded).
inline int longestStallSince(const QxTest::ProgramProcess& program, size_t from, bool bounded = true)
{
    const std::string log = program.log();
    int longest = 0;
    for (int stall : QxAppTest::stallsIn(log.substr(std::min(from, log.size())))) {
        if (bounded) {
            EXPECT_LE(stall, kStallBoundMs) << "ms, a stall of the GUI thread";
        }
        longest = std::max(longest, stall);
    }
    return longest;
}

} // namespace QxMatrixRows
