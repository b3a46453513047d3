#pragma once
// This process's child processes, read from /proc.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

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

} // namespace QxTest
