#pragma once
// A process manager around a real one that hands a started plug-in's process
// to the controller only once the plug-in has got where the run wants it:
// written a line into its events.log, or ended. The controller's wait for the
// registration begins after that, so the plug-in's start, however slow on a
// busy machine, takes nothing from that wait: a run whose outcome is the end
// of the wait neither races the start nor has to make the wait long.
//
// It runs on the controller thread, which holds the core's lock: a plug-in
// that registers before it gets there is held at the lock until then.
#include "PluginTestRoot.h"
#include "core/IProcess.h"
#include "plugins/IPluginProcessManager.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QxPluginTest {

// Where a started plug-in has got before the controller is handed its process.
struct Reach
{
    enum Kind { AtOnce, Line, End };
    Kind kind = AtOnce;
    const char* line = nullptr;

    // The controller gets the process as soon as it has started.
    static Reach atOnce() { return Reach{}; }
    // The plug-in's events.log holds this text.
    static Reach logged(const char* text) { return Reach{Line, text}; }
    // The plug-in's process has ended.
    static Reach end() { return Reach{End, nullptr}; }
};

class WaitingProcessManager : public KvrPlugin::IPluginProcessManager
{
public:
    // reachOf gives for each started program ("<folder>/<file>") where it
    // has to get.
    typedef std::function<Reach(const std::string& relativePath)> ReachOf;

    WaitingProcessManager(std::shared_ptr<KvrPlugin::IPluginProcessManager> real, const PluginTestRoot& root,
                          ReachOf reachOf)
        : m_real(std::move(real)), m_root(root), m_reachOf(std::move(reachOf))
    {
    }

    void initPluginSecurityResources() override { m_real->initPluginSecurityResources(); }
    void updateConnectionInfo(const std::string& endpoint) override
    {
        m_real->updateConnectionInfo(endpoint);
    }
    std::vector<std::string> getFilesInDirectory() override { return m_real->getFilesInDirectory(); }
    void updatePassword(std::string& password) override { m_real->updatePassword(password); }
    void clearPassword() override { m_real->clearPassword(); }
    std::shared_ptr<Utilities::IProcess> startPlugin(const std::string& relativePath) override
    {
        std::shared_ptr<Utilities::IProcess> process = m_real->startPlugin(relativePath);
        if (!process)
            return process;
        const Reach reach = m_reachOf(relativePath);
        const std::string folder = relativePath.substr(0, relativePath.find('/'));
        bool reached = true;
        if (reach.kind == Reach::End)
            reached = QxTest::waitUntil([&] { return !process->isRunning(); }, std::chrono::seconds(30));
        else if (reach.kind == Reach::Line)
            reached =
                QxTest::waitUntil([&] { return m_root.events(folder).find(reach.line) != std::string::npos; },
                                  std::chrono::seconds(30));
        if (!reached)
            m_unreached.push_back(relativePath);
        return process;
    }

    // The programs that did not get where they had to within the hang guard.
    const std::vector<std::string>& unreached() const { return m_unreached; }

private:
    std::shared_ptr<KvrPlugin::IPluginProcessManager> m_real;
    const PluginTestRoot& m_root;
    ReachOf m_reachOf;
    std::vector<std::string> m_unreached;
};

} // namespace QxPluginTest
