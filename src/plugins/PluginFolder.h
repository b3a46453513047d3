#pragma once
// The plug-in folders: where Plugins.Directory points, and which programs a
// core's folder ("<root>/ice") holds. A plug-in is a regular file with an
// execute bit in a subfolder of the core's folder; files directly in it and
// deeper folders are not searched. The receiver runs what it finds, so a
// folder or program that group or others may write, or that belongs to
// neither the receiver's user nor root, is skipped with a WARN line.
#include <string>
#include <vector>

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

    PluginFolder() = delete;
};

} // namespace KvrPlugin
