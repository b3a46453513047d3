#pragma once
// A fresh 0700 plug-in root in /tmp with one world's folder ("ice" or "com")
// and a folder per plug-in in it, each holding a copy of a plug-in file and
// its mode; removed with everything in it at the end. Plug-ins write
// events.log beside themselves.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace QxPluginTest {

inline std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class PluginTestRoot
{
public:
    explicit PluginTestRoot(const std::string& world) : m_world(world)
    {
        char pattern[] = "/tmp/qx-plugins-XXXXXX";
        if (mkdtemp(pattern))
            m_root = pattern;
        if (!m_root.empty() && mkdir((m_root + "/" + m_world).c_str(), 0700) != 0)
            m_root.clear();
    }
    ~PluginTestRoot()
    {
        if (!m_root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_root, ignored);
        }
    }
    PluginTestRoot(const PluginTestRoot&) = delete;
    PluginTestRoot& operator=(const PluginTestRoot&) = delete;

    bool valid() const { return !m_root.empty(); }
    const std::string& root() const { return m_root; }
    std::string folder(const std::string& name) const { return m_root + "/" + m_world + "/" + name; }

    // <name>/<file>: a copy of source (a line of text when source is empty)
    // with that file mode, and the mode file.
    bool add(const std::string& name, const std::string& file, const std::string& source, mode_t fileMode,
             const std::string& mode)
    {
        const std::string folder = this->folder(name);
        const std::string path = folder + "/" + file;
        if (mkdir(folder.c_str(), 0700) != 0)
            return false;
        std::error_code error;
        if (source.empty())
            std::ofstream(path) << "not a plug-in\n";
        else
            std::filesystem::copy_file(source, path, error);
        if (error || chmod(path.c_str(), fileMode) != 0)
            return false;
        std::ofstream(folder + "/mode") << mode << '\n';
        return true;
    }
    std::string events(const std::string& name) const { return readFile(folder(name) + "/events.log"); }

private:
    const std::string m_world;
    std::string m_root;
};

} // namespace QxPluginTest
