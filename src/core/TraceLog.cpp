// Placeholder so that the library links; the full implementation follows.
#include "core/TraceLog.h"

TraceLog traceLog(0);

TraceLog::TraceLog(int) { m_entry[0] = 0; }
TraceLog::TraceLog(const char*, int, int) { m_entry[0] = 0; }
TraceLog::~TraceLog() = default;
void TraceLog::write(const char*, ...) {}
void TraceLog::writeLine(const std::string&) {}
void TraceLog::writeLine(const std::wstring&) {}
void TraceLog::open(const char*, int, int) {}
void TraceLog::setCallback(Callback c) { m_callback = c; }
void TraceLog::setDateMode(int m) { m_dateMode = m; }
void TraceLog::setTimeMode(int m) { m_timeMode = m; }
void TraceLog::setIdMode(int m) { m_idMode = m; }
void TraceLog::setClockSource(ClockSource s) { m_clockSource = s; }
void TraceLog::setIdSource(IdSource s) { m_idSource = s; }
