#pragma once
// Helpers for the tests of the transport library's infrastructure: a log sink
// that keeps every line, and a fixture that gives each test fresh pools, an
// API table and the log provider, and takes them down again.
#include "ApiRegistry.h"
#include "CoreOsif.h"
#include "Log.h"
#include "Mempool.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KeloTest {

class CapturedLog
{
public:
    static CapturedLog& instance()
    {
        static CapturedLog log;
        return log;
    }
    void add(const char* line)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.clear();
    }
    bool contains(const std::string& text) { return count(text) > 0; }
    size_t count(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        size_t n = 0;
        for (const std::string& line : lines_) {
            n += line.find(text) != std::string::npos;
        }
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

inline void captureLine(const char* text)
{
    CapturedLog::instance().add(text);
}

// The built-in core OS interface with every log line kept in memory.
inline const keloCoreOsif_t* capturingOsif()
{
    static const keloCoreOsif_t osif = [] {
        keloCoreOsif_t table = kelo_builtinCoreOsif;
        table.writeLog = captureLine;
        return table;
    }();
    return &osif;
}

// Waits for a condition with a hang guard for a limit (never a fixed sleep to
// assert on): a passing wait ends as soon as the condition holds.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Kernel id of the calling thread.
inline long currentThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

// True while the thread sleeps in the kernel (blocked on a lock, a condition
// or a read), read from its state in /proc.
inline bool threadIsSleeping(long threadId)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) {
        return false;
    }
    const char state = text[close + 2];
    return state == 'S' || state == 'D';
}

// Fresh pools, an API table and the log provider with every category of
// interest writing to the captured log.
class InfraFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kelo_setCoreOsif(capturingOsif());
        CapturedLog::instance().clear();
        ASSERT_EQ(KELO_OK, kelo_mempoolSetup());
        ASSERT_EQ(KELO_OK, kelo_createApiTable());
        ASSERT_EQ(KELO_OK, kelo_logProviderStart());
        kelo_logApi->setLevel(KELO_LOGCAT_GLOBAL, KELO_LOG_VERBOSE);
    }
    void TearDown() override
    {
        if (kelo_apiTableExists()) {
            deleteApiProviders();
        }
        kelo_mempoolTeardown();
        kelo_setCoreOsif(nullptr);
    }
};

} // namespace KeloTest
