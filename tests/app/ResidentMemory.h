#pragma once
// The resident memory of a process, as the kernel reports it (VmRSS of
// /proc/<pid>/status), for the end-to-end tests' memory bounds.
#include <fstream>
#include <string>

namespace QxAppTest {

// The resident memory of the process, in kB (0 when unreadable).
inline long residentKb(long long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace QxAppTest
