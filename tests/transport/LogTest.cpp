// Log categories, line format, limits, and the log file that is written only
// when it exists in the current directory.
#include "InfraTestSupport.h"

#include "LogFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

using KeloTest::CapturedLog;

namespace {

class LogTest : public KeloTest::InfraFixture
{
};

// Checks which calls produce a line, first by category and level, then by a line limit, then after
// level changes. The steps share the log's state, so their order matters.
TEST_F(LogTest, CategoriesFilterByEnabledLevelAndLimit)
{
    ASSERT_EQ(KELO_OK, kelo_logConfiguratorStart());
    struct Case
    {
        const char* label;
        uint32_t category;
        int32_t level;
        // When false, the call must leave no line at all and prefix is not read, hence the
        // nullptr.
        bool written;
        const char* prefix;
    } cases[] = {
        {"flow at debug", KELO_LOGCAT_FLOW, KELO_LOG_DEBUG, false, nullptr},
        {"flow at info", KELO_LOGCAT_FLOW, KELO_LOG_INFO, true, "I [cat. 11]: "},
        {"global at always", KELO_LOGCAT_GLOBAL, KELO_LOG_ALWAYS, true, "A [global]: "},
        {"global at verbose", KELO_LOGCAT_GLOBAL, KELO_LOG_VERBOSE, false, nullptr},
        {"unnamed category 7 at warning", 7, KELO_LOG_WARNING, true, "W [cat. 7]: "},
        {"category 5 never defined", KELO_LOGCAT_CORE, KELO_LOG_FATAL, false, nullptr},
        {"category 21 never defined", 21, KELO_LOG_FATAL, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Emptied on every pass, so the count below is exactly 0 or 1 for the case at hand.
        CapturedLog::instance().clear();
        kelo_log(c.category, c.level, "message %d\n", 42);
        std::vector<std::string> lines = CapturedLog::instance().lines();
        ASSERT_EQ(c.written ? 1u : 0u, lines.size());
        if (c.written) {
            // Searched for rather than compared whole, because a time prefix stands in front.
            EXPECT_NE(std::string::npos, lines[0].find(std::string(c.prefix) + "message 42\n")) << lines[0];
        }
    }

    kelo_logDefineCategory(8, "LIMIT8", KELO_LOG_VERBOSE, 1, 1);
    // With a limit of 2, the five calls below leave only "limited 0" and "limited 1"; the rest are
    // dropped although their level is enabled.
    kelo_logApi->setLimit(8, 2);
    CapturedLog::instance().clear();
    for (int i = 0; i < 5; ++i) {
        kelo_log(8, KELO_LOG_DEBUG, "limited %d", i);
    }
    std::vector<std::string> lines = CapturedLog::instance().lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[1].find("D [LIMIT8]: limited 1\n")) << lines[1];

    // The global level follows only enabled categories without an own level.
    kelo_logApi->setOwnLevel(3, 1);
    kelo_logApi->setGlobalLevel(KELO_LOG_VERBOSE);
    EXPECT_EQ(KELO_LOG_VERBOSE, kelo_logApi->getLevel(7));
    EXPECT_EQ(KELO_LOG_VERBOSE, kelo_logApi->getGlobalLevel());
    EXPECT_EQ(KELO_LOG_INFO, kelo_logApi->getLevel(3));
    EXPECT_EQ(0, kelo_logApi->getLevel(KELO_LOGCAT_CORE)) << "never enabled: not touched";
}

TEST_F(LogTest, CategoriesAboveTheTableAreMadeOnDemand)
{
    // Before its definition, category 100 is refused even at the highest-priority level; the same
    // number logs normally once defined.
    EXPECT_EQ(nullptr, kelo_logApi->mayLog(100, KELO_LOG_ALWAYS));
    kelo_logDefineCategory(100, "EXTRA ", KELO_LOG_INFO, 1, 1);
    EXPECT_STREQ("EXTRA ", kelo_logApi->getName(100));
    CapturedLog::instance().clear();
    kelo_log(100, KELO_LOG_INFO, "%s", "hello");
    ASSERT_EQ(1u, CapturedLog::instance().lines().size());
    EXPECT_NE(std::string::npos, CapturedLog::instance().lines()[0].find("I [EXTRA ]: hello\n"));
}

TEST_F(LogTest, LongMessagesAreCutAndLinesEndWithALineFeed)
{
    std::string longText(400, 'x');
    CapturedLog::instance().clear();
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_INFO, "%s", longText.c_str());
    std::vector<std::string> lines = CapturedLog::instance().lines();
    ASSERT_EQ(1u, lines.size());
    // Of the 400 characters 159 survive, and the line feed is still added after the cut.
    EXPECT_NE(std::string::npos, lines[0].find("I [global]: " + std::string(159, 'x') + "\n"));
    EXPECT_EQ(std::string::npos, lines[0].find(std::string(160, 'x')));
    // Time prefix: "YYYY-MM-DD HH:MM:SS.mmm ".
    ASSERT_GE(lines[0].size(), 24u);
    // Ten characters of date, a space and eight of time put the dot at index 19; three digits
    // follow, then the space at 23.
    EXPECT_EQ('-', lines[0][4]);
    EXPECT_EQ('.', lines[0][19]);
    EXPECT_EQ(' ', lines[0][23]);

    keloLogCategory_t entry;
    entry.number = 9;
    entry.name = "tiny";
    char line[48];
    int length = kelo_logFormatLine(line, sizeof line, &entry, KELO_LOG_ERROR, longText.c_str());
    // In a buffer of 48 the returned length is 47, without the terminator: the line feed sits at
    // index 46 and the null at 47, so cutting never costs the line its ending.
    EXPECT_EQ(static_cast<int>(sizeof line) - 1, length);
    EXPECT_EQ('\n', line[sizeof line - 2]);
    EXPECT_EQ('\0', line[sizeof line - 1]);
}

// Holds the time outside the fixture because testClock is a plain function with no object to read
// from.
std::atomic<int64_t> g_clockMilliseconds{0};

int64_t testClock()
{
    return g_clockMilliseconds.load();
}

// Runs in a scratch directory (the log file is looked for in the current
// one) with a clock the test moves.
class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_clockMilliseconds = 5000;
        kelo_logFileSetClock(testClock);
        // A writable array, since mkdtemp replaces the X characters in place; the finished name is
        // copied afterwards.
        char pattern[] = "/tmp/kelo-logfile-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory_ = pattern;
        ASSERT_NE(nullptr, getcwd(previous_, sizeof previous_));
        ASSERT_EQ(0, chdir(directory_.c_str()));
        // Drops any open file and the time of the last look left by earlier logging, so the first
        // write of the test looks at once.
        kelo_logFileClose();
    }
    void TearDown() override
    {
        kelo_logFileClose();
        kelo_logFileSetClock(nullptr);
        // Goes back before the scratch directory is removed. The file is then deleted by its full
        // path, and first, because rmdir only removes an empty directory.
        EXPECT_EQ(0, chdir(previous_));
        unlink((directory_ + "/keloSocketLog.txt").c_str());
        rmdir(directory_.c_str());
    }
    // Reads through a separate stream while the log may still have the file open, so a comparison
    // passes only if written lines have already reached it.
    std::string contents()
    {
        std::ifstream file(directory_ + "/keloSocketLog.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string directory_;
    char previous_[4096];
};

// A missing file is looked for at most once a second; once it exists, the
// next look opens it.
TEST_F(LogFileTest, WritesOnlyOnceTheFileExistsAndAppends)
{
    // This first look, at 5000, finds nothing and starts the one-second wait that the next two
    // writes run into.
    kelo_logFileWrite("before\n");
    EXPECT_NE(0, access("keloSocketLog.txt", F_OK)) << "the library must not create the file";

    {
        std::ofstream create("keloSocketLog.txt");
        create << "kept\n";
    }
    kelo_logFileWrite("same moment\n");
    g_clockMilliseconds += 999;
    kelo_logFileWrite("a moment later\n");
    EXPECT_EQ("kept\n", contents()) << "the file was looked for again within the second";
    // The clock reaches 6000, exactly one second after the failed look, so the next write opens
    // the file.
    g_clockMilliseconds += 1;
    kelo_logFileWrite("first\n");
    kelo_logFileWrite("second\n");
    std::string text = contents();
    std::string stars(103, '*');
    std::string tid = "(" + std::to_string(gettid()) + ") LOG: ";
    // The row of stars appears once per opening, after the text already there, and each line
    // carries the thread id. Lines written before the opening are gone, not held back for later.
    EXPECT_EQ("kept\n" + stars + "\n" + tid + "first\n" + tid + "second\n", text);
    EXPECT_EQ(std::string::npos, text.find("before"));

    // Closing makes the next line look at once.
    kelo_logFileClose();
    ASSERT_EQ(0, unlink("keloSocketLog.txt"));
    kelo_logFileWrite("lost\n");
    {
        std::ofstream create("keloSocketLog.txt");
    }
    // The clock has not moved since "lost" failed to find a file, so without this close "third"
    // would fall within the wait and be dropped too.
    kelo_logFileClose();
    kelo_logFileWrite("third\n");
    EXPECT_EQ(stars + "\n" + tid + "third\n", contents());
}

} // namespace
