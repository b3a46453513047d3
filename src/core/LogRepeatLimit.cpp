/*
 * Decides under a mutex whether a repeated line goes out and counts the ones held back; the line
 * itself is written once the mutex is free. A thread-local pointer, which scopes set and put back,
 * lets code deep in a call chain find the limit it runs under.
 */
#include "core/LogRepeatLimit.h"

namespace {

thread_local LogRepeatLimit* t_currentLimit = nullptr;

} // namespace

LogRepeatLimit::LogRepeatLimit(int level, const char* what, int firstLines, Clock::duration interval,
                               ClockSource clock)
    : m_level(level), m_what(what ? what : ""), m_firstLines(firstLines), m_interval(interval),
      m_clock(std::move(clock))
{
}

LogRepeatLimit::~LogRepeatLimit()
{
    // An exception that left the destructor would end the process.
    try {
        flush();
    } catch (...) {
        // The log cannot report its own failure.
    }
}

const char* LogRepeatLimit::tag() const
{
    switch (m_level) {
    case TRACE_FATAL:
        return "FATAL - ";
    case TRACE_ERROR:
        return "ERROR - ";
    case TRACE_WARN:
        return "WARN  - ";
    case TRACE_INFO:
        return "INFO  - ";
    default:
        return "DEBUG - ";
    }
}

LogRepeatLimit::Clock::time_point LogRepeatLimit::now() const
{
    return m_clock ? m_clock() : Clock::now();
}

LogRepeatLimit::Decision LogRepeatLimit::admit()
{
    const Clock::time_point time = now();
    Decision decision;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_written < m_firstLines) {
        ++m_written;
    } else if (time - m_lastWrite < m_interval) {
        ++m_leftOut;
        return decision;
    }
    decision.write = true;
    decision.leftOut = m_leftOut;
    m_leftOut = 0;
    m_lastWrite = time;
    return decision;
}

void LogRepeatLimit::flush()
{
    uint64_t leftOut = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        leftOut = m_leftOut;
        if (leftOut == 0)
            return;
        // Taken and zeroed under one lock, so two flushes cannot report the same lines.
        m_leftOut = 0;
        m_lastWrite = now();
    }
    QX_LOG(m_level, tag(), m_what << ": " << leftOut << " more such lines left out");
}

uint64_t LogRepeatLimit::leftOut() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_leftOut;
}

LogRepeatLimit::Scope::Scope(LogRepeatLimit& limit) : m_previous(t_currentLimit)
{
    t_currentLimit = &limit;
}

LogRepeatLimit::Scope::~Scope()
{
    t_currentLimit = m_previous;
}

LogRepeatLimit* LogRepeatLimit::current()
{
    return t_currentLimit;
}
