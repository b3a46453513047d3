#pragma once
// One log file of the framework. All log files of the process lie in one
// folder, "Tolm_logs/<yyyymmdd>_<hhmmss>" below the current directory (or
// below the folder given to setDirectory), settled and created when the first
// log file of the process is opened. A file is opened on its first write and
// appended to.
#include <memory>
#include <string>

namespace Tolm {

class Thread;

class Log
{
public:
    // The name must be non-empty and contain no white-space character;
    // nothing is opened yet.
    explicit Log(const std::string& fileName);
    ~Log();

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Formats the text (cut to 4999 characters) and appends it to the file,
    // opening the file on first use. A null or empty format writes nothing.
    void operator()(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Stops the flush after each write.
    void setNoFlush();

    // Sets the base folder of all log files ("/" is appended when missing).
    // Allowed only before the first log file is opened.
    static void setDirectory(const std::string& folder);

private:
    friend class Thread;
    void write(const char* text);
    // The log folder text as it stands (empty before the first file is opened).
    static std::string directoryText();

    struct State;
    std::unique_ptr<State> m_state;
    bool m_noFlush = false;
};

} // namespace Tolm
