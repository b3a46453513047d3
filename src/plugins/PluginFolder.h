#pragma once
// The plug-in folders: where Plugins.Directory points, and which plug-ins a
// core's folder ("<root>/ice", "<root>/com") holds. A plug-in is a regular
// file in a subfolder of the core's folder: a program with an execute bit,
// or a library named "<name>.so"; files directly in the core's folder and
// deeper folders are not searched. The receiver runs what it finds, so a
// folder or program that group or others may write, or that belongs to
// neither the receiver's user nor root, is skipped with a WARN line.
#include <functional>
#include <string>
#include <vector>

struct stat;

namespace KvrPlugin {

class PluginFolder
{
public:
    // The setting's folder as an absolute path: a relative one is taken
    // relative to programFolder (never the current folder).
    static std::string resolve(const std::string& directory, const std::string& programFolder);
    // The same against the folder of the running program's file.
    static std::string resolve(const std::string& directory);
    // The folder of the running program's file; empty when it cannot be found.
    static std::string programFolder();

    // The plug-in programs of a core's folder as "subfolder/program", sorted;
    // empty when the folder is missing or not safe to run programs from.
    static std::vector<std::string> listPrograms(const std::string& folder);
    // The plug-in libraries of a core's folder as "subfolder/name.so",
    // sorted, by the same rules.
    static std::vector<std::string> listLibraries(const std::string& folder);

    PluginFolder() = delete;

private:
    typedef std::function<bool(const std::string& name, const struct stat& info)> FileFilter;
    static std::vector<std::string> listFiles(const std::string& folder, const FileFilter& accept);
};

} // namespace KvrPlugin
