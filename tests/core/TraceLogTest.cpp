/*
 * Tests the trace log by reading back what it produced, from files in a temporary folder, from
 * captured standard error or from getEntry. Replaceable clock and id sources, and modes that leave
 * out date, time and ids, make the expected text and byte counts exact. A log formats an entry
 * only when it has a destination, so tests that look at nothing but getEntry install a callback
 * that does nothing. The macro test works on the shared traceLog object and puts its settings back
 * at the end.
 */
#include "core/TraceLog.h"
#include "core/Log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 2013-03-07 14:05:09.042, process 2756, thread 14.
void fixedClock(std::tm& time, int& milliseconds)
{
    // In std::tm years count from 1900 and months from 0, so 113 and 2 stand for March 2013.
    time = std::tm{};
    time.tm_year = 113;
    time.tm_mon = 2;
    time.tm_mday = 7;
    time.tm_hour = 14;
    time.tm_min = 5;
    time.tm_sec = 9;
    milliseconds = 42;
}

void fixedIds(uint32_t& processId, uint32_t& threadId)
{
    processId = 2756;
    threadId = 14;
}

// Being set is all it is for: a callback counts as a destination, and without one an unopened log
// would leave getEntry empty.
void ignoreEntry(TraceLog&) {}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the caller goes on. Earlier content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// A last line without a line end still counts, and the line ends themselves are dropped from the
// results.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A temp folder per test, and a log whose entries are " " followed by the
// text (no date, no time, no ids), so that sizes are exact.
class TraceLogFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and dir can
        // be taken from it only afterwards.
        std::string pattern = (fs::temp_directory_path() / "tracelog-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        logPath = dir / "qx.log";
        oldPath = dir / "qx.log.old";
    }
    void TearDown() override { fs::remove_all(dir); }

    static void plain(TraceLog& log)
    {
        // Date mode 3, time mode 2 and id mode 3 each leave their part out; the space before the
        // text remains.
        log.setDateMode(3);
        log.setTimeMode(2);
        log.setIdMode(3);
    }
    // Writes one entry of `size` bytes (" " + text + "\n").
    static void writeEntryOfSize(TraceLog& log, size_t size)
    {
        // The leading space and the line end take two bytes, so size 11 means nine x. A size below
        // 2 would wrap round to a huge length, and one above 1023 would not come out whole,
        // because entries are cut there.
        log.writeLine(std::string(size - 2, 'x') + "\n");
    }

    fs::path dir;
    fs::path logPath;
    fs::path oldPath;
};

} // namespace

// Two moments of rotation are told apart. At open, a file moves to ".old" only if it is larger
// than the limit; after an entry, it moves as soon as it has reached the limit.
TEST_F(TraceLogFile, RotationTable)
{
    enum Old { NoOld, OldFile };
    struct Case
    {
        const char* name;
        size_t sizeAtOpen; // 0: no file before open
        Old oldBefore;
        std::vector<size_t> entries; // entry sizes written after open, 1 KB limit
        size_t expectOld;            // bytes in "<name>.old"; 0: none
        size_t expectCurrent;
    };
    // The 1 KB limit is 1024 bytes. A file of 1025 moves at open, so the 11-byte entry stands
    // alone in the new one. A file of 1024 stays, takes the entry and then moves, leaving 1035
    // bytes in ".old" and 0 in the current file.
    const Case cases[] = {
        {"below the limit", 0, NoOld, {1000, 23}, 0, 1023},
        {"limit reached, next entry starts a new file", 0, NoOld, {1000, 100, 11}, 1100, 11},
        {"limit reached replaces an earlier .old", 0, OldFile, {1000, 24, 11}, 1024, 11},
        {"larger than the limit at open", 1025, NoOld, {11}, 1025, 11},
        {"exactly at the limit at open", 1024, NoOld, {}, 0, 1024},
        {"exactly at the limit rotates after the next entry", 1024, NoOld, {11}, 1035, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed first, so that no row sees what the row before it left behind.
        fs::remove(logPath);
        fs::remove(oldPath);
        if (c.sizeAtOpen > 0)
            writeFile(logPath, std::string(c.sizeAtOpen, 'a'));
        if (c.oldBefore == OldFile)
            writeFile(oldPath, "stale entries\n");
        {
            TraceLog log;
            // Set before open, and the exact sizes below depend on open keeping these modes.
            plain(log);
            log.open(logPath.c_str(), TraceLog::ModeRotate, 1);
            for (size_t size : c.entries)
                writeEntryOfSize(log, size);
        }
        if (c.expectOld == 0)
            EXPECT_FALSE(fs::exists(oldPath));
        else
            EXPECT_EQ(fs::file_size(oldPath), c.expectOld);
        // The log's own file has to exist even when the last entry caused a rotation; it is empty
        // then.
        ASSERT_TRUE(fs::exists(logPath));
        EXPECT_EQ(fs::file_size(logPath), c.expectCurrent);
    }
}

TEST_F(TraceLogFile, FailedRenameKeepsAppendingAndCountsFromZero)
{
    // A non-empty directory in place of "<name>.old" can neither be removed
    // nor replaced by the rename.
    fs::create_directory(oldPath);
    writeFile(oldPath / "keep", "x");
    writeFile(logPath, std::string(1020, 'a'));

    TraceLog log;
    plain(log);
    log.open(logPath.c_str(), TraceLog::ModeRotate, 1);
    writeEntryOfSize(log, 11); // 1031 bytes: rotation fails
    EXPECT_TRUE(fs::is_directory(oldPath));
    EXPECT_EQ(fs::file_size(logPath), 1031u);

    // The way is free again, but the next entry still does not rotate: the file holds 2031 bytes
    // while the count since the failure stands at 1000.
    fs::remove_all(oldPath);
    writeEntryOfSize(log, 1000); // counted from 0: 1000, below the limit
    EXPECT_FALSE(fs::exists(oldPath));
    writeEntryOfSize(log, 24); // 1024: rotates the whole file
    // The file moves as a whole, with the bytes from before the failed attempt: 2055 in all.
    EXPECT_EQ(fs::file_size(oldPath), 1020u + 11 + 1000 + 24);
    EXPECT_EQ(fs::file_size(logPath), 0u);
}

TEST_F(TraceLogFile, UnusableLimitAppendsWithoutRotation)
{
    // 0 and negative limits, and limits whose byte count needs more than 32 bits.
    for (int sizeKB : {0, -1, INT_MIN, 4 * 1024 * 1024, INT_MAX}) {
        // 4 * 1024 * 1024 KB is 2^32 bytes, the first size past 32 bits; reduced to 32 bits it
        // would become 0. Such limits switch off the rotation, not the log, so all three entries
        // land in one file.
        SCOPED_TRACE(sizeKB);
        fs::remove(logPath);
        {
            TraceLog log;
            plain(log);
            log.open(logPath.c_str(), TraceLog::ModeRotate, sizeKB);
            for (int i = 0; i < 3; ++i)
                log.writeLine(std::string("entry\n"));
        }
        EXPECT_FALSE(fs::exists(oldPath));
        EXPECT_EQ(readFile(logPath), " entry\n entry\n entry\n");
    }
}

TEST_F(TraceLogFile, ModesOfOpen)
{
    writeFile(logPath, "before\n");
    TraceLog log(logPath.c_str(), TraceLog::ModeAppend, 0);
    plain(log);
    log.writeLine(std::string("one\n"));
    // Read while the log is still open, so an entry must reach the file by the time writeLine
    // returns.
    EXPECT_EQ(readFile(logPath), "before\n one\n");

    // A null path closes the file: nothing more reaches it.
    log.open(nullptr, TraceLog::ModeAppend, 0);
    log.writeLine(std::string("two\n"));
    EXPECT_EQ(readFile(logPath), "before\n one\n");

    log.open(logPath.c_str(), TraceLog::ModeTruncate, 0);
    log.write("%s %d\n", "three", 3);
    EXPECT_EQ(readFile(logPath), " three 3\n");

    // Mode 1 ignores the path; neither reopening nor destroying the log
    // closes the standard error stream.
    testing::internal::CaptureStderr();
    {
        TraceLog toStderr;
        plain(toStderr);
        toStderr.open(logPath.c_str(), TraceLog::ModeStderr, 0);
        toStderr.writeLine(std::string("four\n"));
        // Closes the log's destination but not the stream: "gone" goes nowhere, while "five" still
        // arrives after the next open.
        toStderr.open(nullptr, TraceLog::ModeAppend, 0);
        toStderr.writeLine(std::string("gone\n"));
        toStderr.open(nullptr, TraceLog::ModeStderr, 0);
        toStderr.writeLine(std::string("five\n"));
    }
    // Created after toStderr was destroyed, so "six" shows that the destructor left the stream
    // open.
    TraceLog constructedForStderr(1);
    plain(constructedForStderr);
    constructedForStderr.writeLine(std::string("six\n"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " four\n five\n six\n");
    EXPECT_EQ(readFile(logPath), " three 3\n");
}

TEST_F(TraceLogFile, NewFileIsPrivateAndLinksAreNotFollowed)
{
    {
        TraceLog log(logPath.c_str(), TraceLog::ModeRotate, 1024);
        plain(log);
        log.writeLine(std::string("private\n"));
    }
    // Read and write for the owner, nothing for others. The mask leaves the set-id and sticky bits
    // out of the comparison.
    EXPECT_EQ(fs::status(logPath).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A link planted at the log's name leads nowhere: its target stays as it was.
    const fs::path target = dir / "target";
    const fs::path link = dir / "link.log";
    writeFile(target, "untouched\n");
    fs::create_symlink(target, link);
    // The target is compared once after the loop, so it must survive all three modes; following
    // the link in truncate mode would already empty it.
    for (int mode : {TraceLog::ModeTruncate, TraceLog::ModeAppend, TraceLog::ModeRotate}) {
        TraceLog log(link.c_str(), mode, 1024);
        plain(log);
        log.writeLine(std::string("written\n"));
    }
    EXPECT_EQ(readFile(target), "untouched\n");
}

TEST(TraceLog, EntryShape)
{
    struct Case
    {
        int dateMode, timeMode, idMode;
        const char* expected;
    };
    // Dates: 0 has a two-digit year, 1 four digits, 2 no year, 3 no date. Times: 0 stops at
    // seconds, 1 adds milliseconds, 2 is none. Ids: 0 is the process, 1 the thread, 2 both, 3
    // none. Thread 14 is padded to four places, "(  14)". Without date and time the entry starts
    // with a space.
    const Case cases[] = {
        {0, 0, 2, "03-07-13 14:05:09 2756(  14) ERROR - text\n"},
        {1, 1, 0, "03-07-2013 14:05:09.042 2756 ERROR - text\n"},
        {2, 0, 1, "03-07 14:05:09 (  14) ERROR - text\n"},
        {0, 2, 3, "03-07-13 ERROR - text\n"},
        {3, 1, 3, "14:05:09.042 ERROR - text\n"},
        {3, 2, 2, " 2756(  14) ERROR - text\n"},
        {3, 2, 3, " ERROR - text\n"},
    };
    TraceLog log;
    log.setCallback(ignoreEntry);
    log.setClockSource(fixedClock);
    log.setIdSource(fixedIds);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        log.setDateMode(c.dateMode);
        log.setTimeMode(c.timeMode);
        log.setIdMode(c.idMode);
        log.writeLine(std::string("ERROR - text\n"));
        EXPECT_STREQ(log.getEntry(), c.expected);
        // The formatted way of writing has to give the same entry as the ready-made line above.
        log.write("%s - %s\n", "ERROR", "text");
        EXPECT_STREQ(log.getEntry(), c.expected);
    }

    // The system's ids: this process and the calling thread.
    log.setIdSource(nullptr);
    log.setDateMode(3);
    log.setTimeMode(2);
    log.setIdMode(2);
    log.writeLine(std::string("x\n"));
    char expected[64];
    // The width of 4 pads short thread ids but never cuts longer ones.
    std::snprintf(expected, sizeof expected, " %u(%4u) x\n", static_cast<unsigned>(getpid()),
                  static_cast<unsigned>(gettid()));
    EXPECT_STREQ(log.getEntry(), expected);
}

TEST(TraceLog, NoDestinationFormatsNothing)
{
    TraceLog log;
    log.setDateMode(3);
    log.setTimeMode(2);
    log.writeLine(std::string("lost\n"));
    log.write("%s", "lost\n");
    // Neither a file, standard error nor a callback is set, so both calls leave the entry empty,
    // and getEntry still returns a usable string.
    EXPECT_STREQ(log.getEntry(), "");
}

TEST(TraceLog, CutEntryKeepsItsLineEnd)
{
    TraceLog log;
    log.setCallback(ignoreEntry);
    log.setClockSource(fixedClock);
    log.setIdSource(fixedIds);
    log.setIdMode(2);
    const std::string head = "03-07-13 14:05:09 2756(  14) ";
    const std::string longText(2000, 'x');

    log.writeLine(longText + "\n");
    // An entry holds at most 1023 bytes, prefix and line end included. The head takes 29, which
    // leaves room for 993 x and the line end.
    EXPECT_EQ(std::string(log.getEntry()), head + std::string(1023 - head.size() - 1, 'x') + "\n");

    log.write("%s\r\n", longText.c_str());
    // A two-character line end is kept whole at the cost of one more x, so 992 remain.
    EXPECT_EQ(std::string(log.getEntry()), head + std::string(1023 - head.size() - 2, 'x') + "\r\n");

    // A text that fits alone but not behind the prefix.
    log.write("%s\n", std::string(1022, 'y').c_str());
    // 1022 y and the line end make exactly 1023 bytes, so it is the prefix that forces the cut.
    EXPECT_EQ(std::string(log.getEntry()), head + std::string(1023 - head.size() - 1, 'y') + "\n");

    // Without a line end nothing is added.
    log.writeLine(longText);
    EXPECT_EQ(std::string(log.getEntry()), head + std::string(1023 - head.size(), 'x'));

    // The cut never splits a UTF-8 character: 1022 bytes of room hold 510
    // two-byte characters and the line end.
    log.setDateMode(3);
    log.setTimeMode(2);
    log.setIdMode(3);
    std::string umlauts;
    for (int i = 0; i < 600; ++i)
        umlauts += "\xC3\xA4";
    log.writeLine(umlauts + "\n");
    // After the space and the line end 1021 bytes are left. 510 characters use 1020 of them, and
    // the odd byte stays unused rather than holding half a character.
    EXPECT_EQ(std::string(log.getEntry()), " " + umlauts.substr(0, 1020) + "\n");
}

TEST_F(TraceLogFile, CutEntriesStayOnTheirOwnLines)
{
    TraceLog log(logPath.c_str(), TraceLog::ModeAppend, 0);
    log.setIdMode(2);
    log.writeLine(std::string(3000, 'x') + "\n");
    log.writeLine(std::string("next\n"));
    const std::vector<std::string> lines = splitLines(readFile(logPath));
    ASSERT_EQ(lines.size(), 2u);
    // 1023 bytes less the line end, which splitLines has taken off.
    EXPECT_EQ(lines[0].size(), 1022u);
    // Compares the tail alone, because the prefix carries the real time and ids.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 5), " next");
}

TEST_F(TraceLogFile, WideLineIsWrittenAsUtf8)
{
    TraceLog log(logPath.c_str(), TraceLog::ModeAppend, 0);
    plain(log);
    // Mixes characters that need one, two, three and four bytes in UTF-8.
    log.writeLine(std::wstring(L"INFO  - Gr\u00FC\u00DFe \u20AC \U0001F600\n"));
    // The literal is split before the "e" because it would otherwise be read as another hex digit
    // of the \x9F escape.
    EXPECT_EQ(readFile(logPath), " INFO  - Gr\xC3\xBC\xC3\x9F"
                                 "e \xE2\x82\xAC \xF0\x9F\x98\x80\n");
}

namespace {
// At namespace scope because the callback is handed nothing but the log and has no other place to
// put its results.
std::vector<std::string> captured;
void captureEntry(TraceLog& log)
{
    // Stores a copy of the text, since the next entry changes what getEntry shows.
    captured.push_back(log.getEntry());
}
int evaluations = 0;
// Returns a new number per evaluation, so an entry's text also tells how many arguments were
// evaluated before it.
int counted()
{
    return ++evaluations;
}
} // namespace

TEST(TraceLog, MacrosWriteOnlyLevelsLetThrough)
{
    // The macros write to the program-wide traceLog, so its level is remembered here and restored
    // at the end.
    const int savedLevel = traceLog.getLevel();
    traceLog.setCallback(captureEntry);
    traceLog.setDateMode(3);
    traceLog.setTimeMode(2);

    for (int level = TRACE_NONE; level <= TRACE_DEBUG; ++level) {
        SCOPED_TRACE(level);
        traceLog.setLevel(level);
        captured.clear();
        evaluations = 0;
        QX_LOG_FATAL("A::f: " << counted());
        QX_LOG_ERROR("A::f: " << counted());
        QX_LOG_WARN("A::f: " << counted());
        QX_LOG_INFO("A::f: " << counted());
        QX_LOG_DEBUG("A::f: " << counted());
        const std::vector<std::string> all = {
            " FATAL - A::f: ", " ERROR - A::f: ", " WARN  - A::f: ", " INFO  - A::f: ", " DEBUG - A::f: "};
        std::vector<std::string> expected;
        // Levels are consecutive numbers from 0 for none. Level 3, for example, lets FATAL, ERROR
        // and WARN through, with the counts 1, 2 and 3.
        for (int i = 0; i < level; ++i)
            expected.push_back(all[i] + std::to_string(i + 1) + "\n");
        EXPECT_EQ(captured, expected);
        EXPECT_EQ(evaluations, level); // held-back lines are not even built
    }

    // Other tests in this process share the object, so the callback is removed and both modes
    // return to 0, the setting a new log starts with.
    traceLog.setCallback(nullptr);
    traceLog.setDateMode(0);
    traceLog.setTimeMode(0);
    traceLog.setLevel(savedLevel);
}

TEST_F(TraceLogFile, ConcurrentWritersLoseAndMixNothing)
{
    const int kThreads = 8;
    const int kLines = 500;
    {
        TraceLog log(logPath.c_str(), TraceLog::ModeAppend, 0);
        plain(log);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop goes on changing it, while the log is shared
            // by reference on purpose.
            threads.emplace_back([&log, t] {
                // Length and letter differ by thread, from 40 a for thread 0 to 89 h for thread 7,
                // so a line mixed from two threads cannot pass.
                const std::string padding(40 + t * 7, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) {
                    // Odd numbers go through writeLine and even ones through write, so the two
                    // ways of writing compete with each other as well.
                    if (i % 2)
                        log.writeLine("T" + std::to_string(t) + " " + std::to_string(i) + " " + padding +
                                      "\n");
                    else
                        log.write("T%d %d %s\n", t, i, padding.c_str());
                }
            });
        }
        // All writers must end before the block does, because that destroys the log they use.
        for (std::thread& thread : threads)
            thread.join();
    }

    const std::vector<std::string> lines = splitLines(readFile(logPath));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // Holds the line number expected next from each thread. Threads may interleave freely, but
    // each one's own numbers have to rise by one.
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        int t = -1, i = -1;
        char padding[256] = "";
        // The limit of 255 leaves room for the terminating null in padding.
        ASSERT_EQ(std::sscanf(line.c_str(), " T%d %d %255s", &t, &i, padding), 3) << line;
        // Has to stop the test here, since t is used as an index right below.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[t]) << line; // each thread's lines in order, none missing
        next[t] = i + 1;
        // Rebuilding the whole line also finds stray text after the padding, which sscanf would
        // ignore.
        EXPECT_EQ(line, " T" + std::to_string(t) + " " + std::to_string(i) + " " +
                            std::string(40 + t * 7, static_cast<char>('a' + t)));
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}
