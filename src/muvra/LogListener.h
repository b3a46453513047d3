#pragma once
// Receives the framework's log lines while log files are switched off
// (Tolm::Thread::disableLogFiles).
namespace Tolm {

class LogListener
{
public:
    virtual ~LogListener() = default;
    // One line: "MUVRA: ", for a Tolm::Thread its name and ", ", then the text
    // without a trailing newline. Called on the logging thread.
    virtual void logLine(const char* line) = 0;
};

} // namespace Tolm
