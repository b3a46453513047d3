#pragma once
// Collects the trace log's entries while an object of this class lives; the
// log level is raised to DEBUG for that time. One capture at a time.
#include "core/TraceLog.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace QxTest {

class LogCapture
{
public:
    LogCapture() : m_oldLevel(traceLog.getLevel())
    {
        clear();
        traceLog.setLevel(TRACE_DEBUG);
        traceLog.setCallback(&LogCapture::collect);
    }
    ~LogCapture()
    {
        traceLog.setCallback(nullptr);
        traceLog.setLevel(m_oldLevel);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return store();
    }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        store().clear();
    }
    // How many entries contain the text.
    static size_t count(const std::string& text)
    {
        const auto all = lines();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    static bool contains(const std::string& text) { return count(text) > 0; }

private:
    static void collect(TraceLog& log)
    {
        std::lock_guard<std::mutex> lock(mutex());
        store().emplace_back(log.getEntry());
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& store()
    {
        static std::vector<std::string> s;
        return s;
    }

    int m_oldLevel;
};

} // namespace QxTest
