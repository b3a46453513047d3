// The limit of a repeated log line, on a clock the test moves, through the
// QX_LOG_LIMITED macro and the trace log's call-back.
#include "LogCapture.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class LogRepeatLimitTest : public ::testing::Test
{
protected:
    std::unique_ptr<LogRepeatLimit> makeLimit(int firstLines = 5, seconds interval = seconds(10))
    {
        return std::make_unique<LogRepeatLimit>(TRACE_WARN, "Peer::call: bad input", firstLines, interval,
                                                [this] { return m_now; });
    }
    void advance(LogRepeatLimit::Clock::duration step) { m_now += step; }
    static void logBad(LogRepeatLimit& limit, int number)
    {
        QX_LOG_LIMITED(limit, "Peer::call: bad input " << number);
    }
    static size_t entries(const std::string& text) { return QxTest::LogCapture::count(text); }

    QxTest::LogCapture m_capture;
    LogRepeatLimit::Clock::time_point m_now = LogRepeatLimit::Clock::time_point() + std::chrono::hours(1);
};

TEST_F(LogRepeatLimitTest, FirstLinesPassThenOneLinePerIntervalWithTheCountLeftOut)
{
    auto limit = makeLimit();
    for (int i = 0; i < 5; ++i)
        logBad(*limit, i);
    EXPECT_EQ(5u, entries("Peer::call: bad input"));
    EXPECT_EQ(0u, entries("left out"));

    // A flood within the interval: counted, nothing written.
    for (int i = 5; i < 105; ++i) {
        logBad(*limit, i);
        advance(milliseconds(99)); // 100 lines in 9.9 s
    }
    EXPECT_EQ(5u, entries("Peer::call: bad input"));
    EXPECT_EQ(100u, limit->leftOut());

    // The interval is over: the next line is written and names the others.
    advance(milliseconds(100));
    logBad(*limit, 105);
    EXPECT_EQ(1u,
              entries("WARN  - Peer::call: bad input 105 (100 more such lines left out before this one)"));
    EXPECT_EQ(0u, limit->leftOut());

    // The next interval counts from that line.
    for (int i = 106; i < 136; ++i)
        logBad(*limit, i);
    advance(seconds(9));
    logBad(*limit, 136);
    EXPECT_EQ(6u, entries("Peer::call: bad input"));
    advance(seconds(1));
    logBad(*limit, 137);
    EXPECT_EQ(1u, entries("bad input 137 (31 more such lines left out before this one)"));
    EXPECT_EQ(7u, entries("Peer::call: bad input"));

    // After a quiet interval a line is written at once, with nothing to name.
    advance(seconds(60));
    logBad(*limit, 138);
    EXPECT_EQ(1u, entries("bad input 138\n"));
    EXPECT_EQ(8u, entries("Peer::call: bad input"));
}

TEST_F(LogRepeatLimitTest, FlushAndDestructionReportWhatWasLeftOut)
{
    auto limit = makeLimit(2);
    limit->flush(); // nothing left out: nothing written
    EXPECT_TRUE(QxTest::LogCapture::lines().empty());

    for (int i = 0; i < 9; ++i)
        logBad(*limit, i);
    EXPECT_EQ(2u, entries("Peer::call: bad input"));
    limit->flush();
    EXPECT_EQ(1u, entries("WARN  - Peer::call: bad input: 7 more such lines left out\n"));
    EXPECT_EQ(0u, limit->leftOut());

    // The flush started a new interval: the lines after it are counted.
    logBad(*limit, 9);
    logBad(*limit, 10);
    EXPECT_EQ(3u, entries("Peer::call: bad input"));
    limit.reset();
    EXPECT_EQ(1u, entries("Peer::call: bad input: 2 more such lines left out\n"));
    EXPECT_EQ(4u, entries("Peer::call: bad input"));
}

TEST_F(LogRepeatLimitTest, LevelLeftOutByTheLogCountsNothing)
{
    auto limit = makeLimit(1);
    traceLog.setLevel(TRACE_ERROR);
    for (int i = 0; i < 10; ++i)
        logBad(*limit, i);
    EXPECT_EQ(0u, limit->leftOut());
    traceLog.setLevel(TRACE_DEBUG);
    logBad(*limit, 10);
    EXPECT_EQ(1u, entries("bad input 10\n"));
}

// Work deep inside a thread writes through the limit its scope made
// current; outside every scope, and on other threads, it writes each line.
TEST_F(LogRepeatLimitTest, AScopeMakesItsLimitTheThreadsCurrentOne)
{
    const auto writeDeep = [](int number) {
        QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, "Deep::work: bad " << number);
    };
    EXPECT_EQ(nullptr, LogRepeatLimit::current());
    auto limit = makeLimit(2);
    {
        const LogRepeatLimit::Scope scope(*limit);
        EXPECT_EQ(limit.get(), LogRepeatLimit::current());
        for (int i = 0; i < 6; ++i)
            writeDeep(i);
        std::thread([&] {
            EXPECT_EQ(nullptr, LogRepeatLimit::current());
            writeDeep(100);
        }).join();
        auto inner = makeLimit(1);
        {
            const LogRepeatLimit::Scope nested(*inner);
            writeDeep(200);
            writeDeep(201);
        }
        EXPECT_EQ(1u, inner->leftOut());
        EXPECT_EQ(limit.get(), LogRepeatLimit::current());
    }
    EXPECT_EQ(nullptr, LogRepeatLimit::current());
    writeDeep(300);
    // The scope's limit gives its lines its own level.
    EXPECT_EQ(3u, entries("WARN  - Deep::work: bad"));
    EXPECT_EQ(4u, limit->leftOut());
    EXPECT_EQ(1u, entries("ERROR - Deep::work: bad 100\n"));
    EXPECT_EQ(1u, entries("WARN  - Deep::work: bad 200\n"));
    EXPECT_EQ(0u, entries("bad 201"));
    EXPECT_EQ(1u, entries("ERROR - Deep::work: bad 300\n"));
}

TEST(LogRepeatLimit, ThreadsLoseNoCount)
{
    QxTest::LogCapture capture;
    const int threads = 4;
    const int perThread = 2000;
    {
        LogRepeatLimit limit(TRACE_ERROR, "Peer::call: bad input", 5, std::chrono::hours(1));
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&limit] {
                for (int i = 0; i < perThread; ++i)
                    QX_LOG_LIMITED(limit, "Peer::call: bad input from a thread");
            });
        }
        for (auto& writer : writers)
            writer.join();
        EXPECT_EQ(5u, QxTest::LogCapture::count("bad input from a thread"));
    }
    EXPECT_EQ(1u, QxTest::LogCapture::count(
                      "ERROR - Peer::call: bad input: " + std::to_string(threads * perThread - 5) +
                      " more such lines left out"));
}

} // namespace
