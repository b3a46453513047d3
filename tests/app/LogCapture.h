#pragma once
// Collects the trace log's lines while it lives (at the given level) and puts
// the log's level and call-back back afterwards.
#include "core/TraceLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace QxAppTest {

class LogCapture
{
public:
    explicit LogCapture(int level = TRACE_DEBUG) : m_oldLevel(traceLog.getLevel())
    {
        {
            std::lock_guard<std::mutex> lock(state().mutex);
            state().lines.clear();
        }
        traceLog.setLevel(level);
        traceLog.setCallback(collect);
    }
    ~LogCapture()
    {
        traceLog.setCallback(nullptr);
        traceLog.setLevel(m_oldLevel);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        return state().lines;
    }
    // How many lines contain the text.
    int count(const std::string& text) const
    {
        int found = 0;
        for (const std::string& line : lines())
            found += line.find(text) != std::string::npos ? 1 : 0;
        return found;
    }
    bool contains(const std::string& text) const { return count(text) > 0; }

private:
    struct State
    {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    static State& state()
    {
        static State instance;
        return instance;
    }
    static void collect(TraceLog& log)
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().lines.emplace_back(log.getEntry());
    }

    int m_oldLevel;
};

} // namespace QxAppTest
