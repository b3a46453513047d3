/*
 * Builds the snapshot by walking the numbered folders of /proc and reading two things from each:
 * the owner from status and the program's path from the exe link. take drops the earlier snapshot
 * first, even when it then fails, and leaves the entries sorted by process id.
 */
#include "platform/ProcessTable.h"

#include "platform/WinError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace Platform {
namespace {

// The real uid from /proc/<pid>/status; false when unreadable.
bool realUid(const std::string& folder, uid_t& uid)
{
    std::ifstream status(folder + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 4, "Uid:") == 0) {
            char* end = nullptr;
            // The line lists several uids; strtoul skips the tab and stops after the first, the
            // real one.
            const unsigned long value = std::strtoul(line.c_str() + 4, &end, 10);
            if (end == line.c_str() + 4)
                return false;
            uid = static_cast<uid_t>(value);
            return true;
        }
    }
    return false;
}

bool exeFileName(const std::string& folder, std::string& name)
{
    char buffer[PATH_MAX + 1] = {};
    const ssize_t length = readlink((folder + "/exe").c_str(), buffer, PATH_MAX);
    if (length <= 0)
        return false;
    std::string path(buffer, static_cast<size_t>(length));
    // Linux adds this suffix once the running file was removed or replaced on disk: "/usr/bin/app
    // (deleted)" still yields "app".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    const auto slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    return !name.empty();
}

} // namespace

bool ProcessTable::take()
{
    m_entries.clear();
    DIR* proc = opendir("/proc");
    if (!proc) {
        setLastErrorFromErrno(errno);
        return false;
    }
    const uid_t ownUid = getuid();
    while (dirent* item = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        // Skips names such as self or meminfo, for which strtol yields 0.
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string folder = std::string("/proc/") + item->d_name;
        uid_t uid = 0;
        ProcessEntry entry;
        // A process may end during the walk, and kernel threads have no readable exe link; both
        // are left out without failing the snapshot.
        if (!realUid(folder, uid) || uid != ownUid || !exeFileName(folder, entry.exeFile))
            continue;
        entry.processId = static_cast<pid_t>(pid);
        m_entries.push_back(entry);
    }
    closedir(proc);
    std::sort(m_entries.begin(), m_entries.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.processId < b.processId; });
    if (m_entries.empty()) {
        setLastError(kErrorNoMoreFiles);
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

} // namespace Platform
