/*
 * Bases a relative plug-in directory at the running program's folder and lists the plug-in files
 * that lie exactly one subfolder below a root. Both listings use one walk and differ only in the
 * filter they pass to it. The walk tests owner and write bits on the root, on the subfolders and
 * on the accepted files, and leaves out what does not pass instead of raising an error. Nothing is
 * kept between calls, so a listing reads the disk anew.
 */
#include "plugins/PluginFolder.h"

#include "core/Log.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace KvrPlugin {
namespace {

const char kSource[] = "Win32PluginProcessManager::getFilesInDirectory(): ";

// Names in a folder, sorted, without "." and "..". Empty when it cannot be read.
std::vector<std::string> sortedNames(const std::string& folder)
{
    std::vector<std::string> names;
    // The deleter closes the directory on every return; unique_ptr does not call it for a null
    // pointer, so a failed opendir needs no extra care.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// True when the path may be trusted to run programs from; otherwise logs why
// it is skipped.
bool isTrusted(const std::string& path, const struct stat& info)
{
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        QX_LOG_WARN(kSource << "skipping " << path << ": it belongs to another user");
        return false;
    }
    // One of the two bits is enough to refuse: mode 0775 is skipped for its group write bit, 0755
    // passes.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        QX_LOG_WARN(kSource << "skipping " << path << ": group or others may write it");
        return false;
    }
    return true;
}

} // namespace

std::string PluginFolder::programFolder()
{
    char path[PATH_MAX] = {};
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    const std::string program(path, static_cast<size_t>(length));
    const auto slash = program.rfind('/');
    // "/opt/app/receiver" gives "/opt/app"; for "/receiver" the slash is at 0 and one character is
    // kept, giving "/" rather than an empty text.
    return slash == std::string::npos ? std::string() : program.substr(0, slash == 0 ? 1 : slash);
}

std::string PluginFolder::resolve(const std::string& directory, const std::string& programFolder)
{
    if (!directory.empty() && directory[0] == '/')
        return directory;
    if (directory.empty())
        return programFolder;
    if (programFolder.empty() || programFolder.back() == '/')
        return programFolder + directory;
    return programFolder + "/" + directory;
}

std::string PluginFolder::resolve(const std::string& directory)
{
    return resolve(directory, programFolder());
}

std::vector<std::string> PluginFolder::listPrograms(const std::string& folder)
{
    return listFiles(folder, [](const std::string&, const struct stat& info) {
        return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    });
}

std::vector<std::string> PluginFolder::listLibraries(const std::string& folder)
{
    return listFiles(folder, [](const std::string& name, const struct stat&) {
        const std::string suffix = ".so";
        // The size test comes first: it keeps the subtraction from wrapping and refuses a file
        // named just ".so".
        return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}

std::vector<std::string> PluginFolder::listFiles(const std::string& folder, const FileFilter& accept)
{
    QX_LOG_DEBUG(kSource << "searching directory " << folder << " for plugins");
    std::vector<std::string> files;
    struct stat info
    {
    };
    // stat follows symbolic links, so type, owner and mode are those of the link's target.
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !isTrusted(folder, info))
        return files;
    for (const std::string& sub : sortedNames(folder)) {
        const std::string subPath = folder + "/" + sub;
        if (stat(subPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !isTrusted(subPath, info))
            continue;
        for (const std::string& name : sortedNames(subPath)) {
            const std::string path = subPath + "/" + name;
            // The filter runs before the owner and mode test, so files that are no plug-ins cause
            // no WARN line.
            if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !accept(name, info) ||
                !isTrusted(path, info))
                continue;
            QX_LOG_DEBUG(kSource << "found " << sub << "/" << name);
            files.push_back(sub + "/" + name);
        }
    }
    // Sorted names do not give sorted paths: subfolder "a" comes before "a-b", but "a-b/x" sorts
    // before "a/x" because '-' is less than '/'.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace KvrPlugin
