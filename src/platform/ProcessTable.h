#pragma once
// A snapshot of the running processes of the receiver's own user, each with the
// file name of its executable (from /proc/<pid>/exe, which is not cut short as
// the command name is). Processes of other users are never listed, so nothing
// found here can lead to acting on another user's process.
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

struct ProcessEntry
{
    pid_t processId = 0;
    std::string exeFile; // the executable's file name, without folder
};

class ProcessTable
{
public:
    // Reads /proc; false (with the thread's last error set) when it cannot.
    bool take();
    const std::vector<ProcessEntry>& entries() const { return m_entries; }

private:
    std::vector<ProcessEntry> m_entries;
};

} // namespace Platform
