#pragma once
// This process's child processes, read from /proc.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace QxTest {

// The ids of the process's children that are still running (zombies left out).
inline std::vector<pid_t> runningChildrenOf(pid_t process)
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == process && state != 'Z')
            children.push_back(pid);
    }
    closedir(proc);
    return children;
}

// The ids of this process's children that are still running.
inline std::vector<pid_t> runningChildrenOfThisProcess()
{
    return runningChildrenOf(getpid());
}

// This process's running children that are not in `before`: what a test
// started, without the processes the test program started for itself (a
// private X server of its own, when no display was handed to it) or an
// earlier test's child that is still ending.
inline std::vector<pid_t> runningChildrenStartedSince(const std::vector<pid_t>& before)
{
    std::vector<pid_t> added;
    for (pid_t child : runningChildrenOfThisProcess()) {
        if (std::find(before.begin(), before.end(), child) == before.end())
            added.push_back(child);
    }
    return added;
}

} // namespace QxTest
