// The process manager starts the sample plug-in from a plug-in folder, and the
// plug-in finds the receiver through the descriptor and registers over
// anonymous TLS, in each of the modes the controller's tests rely on.
#include "core/IProcess.h"
#include "core/Win32Process.h"
#include "plugins/ConnectionDescriptor.h"
#include "plugins/Win32PluginProcessManager.h"
#include "support/IceTestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <KvrPlugin/IIcePlugin.h>
#include <KvrPlugin/IIcePluginException.h>
#include <KvrPlugin/IIcePluginManager.h>

#include <IceUtil/UUID.h>
#include <QFile>
#include <QTemporaryDir>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

const char kSamplePlugin[] = QX_SAMPLE_PLUGIN_PATH;

// Takes registrations as the receiver's plug-in manager does: the published
// password once, then no more.
class RecordingPluginManager : public KvrPlugin::IIcePluginManager
{
public:
    struct Attempt
    {
        std::string password;
        std::string name;
        bool accepted;
        KvrPlugin::IIcePluginPrx plugin;
    };

    void expect(const std::string& password)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = password;
    }

    std::vector<Attempt> waitForAttempts(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, 30s, [&] { return m_attempts.size() >= count; });
        return m_attempts;
    }

    std::vector<Attempt> attempts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_attempts;
    }

    void createInterface(const std::string&, Ice::Identity&, const Ice::Current&) override
    {
        throw KvrPlugin::IIcePluginException();
    }

    void getSupportedInterfaces(Ice::StringSeq& interfaces, const Ice::Current&) override
    {
        interfaces = {"::KvrPlugin::IIceSessionManager"};
    }

    void registerPlugin(const Ice::Identity& plugin, const KvrPlugin::IIcePluginInfo& info,
                        const std::string& password, const Ice::Current& current) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool accepted = !m_pending.empty() && password == m_pending;
        if (accepted)
            m_pending.clear();
        m_attempts.push_back({password, info.name, accepted,
                              KvrPlugin::IIcePluginPrx::uncheckedCast(current.con->createProxy(plugin))});
        m_changed.notify_all();
        if (!accepted)
            throw KvrPlugin::IIcePluginException();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_pending;
    std::vector<Attempt> m_attempts;
};
typedef IceUtil::Handle<RecordingPluginManager> RecordingPluginManagerPtr;

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class PluginStartSampleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_EQ(chmod(root.path().toLocal8Bit().constData(), 0700), 0);
        ice = root.path().toStdString() + "/ice";
        ASSERT_EQ(mkdir(ice.c_str(), 0700), 0);

        communicator = QxTest::makeIceCommunicator({{"Ice.Plugin.IceSSL", "IceSSL:createIceSSL"},
                                                    {"IceSSL.VerifyPeer", "0"},
                                                    {"IceSSL.Ciphers", "ADH:@SECLEVEL=0"},
                                                    {"IceSSL.Protocols", "tls1_2"}});
        adapter = communicator->createObjectAdapterWithEndpoints("", "ssl -h 127.0.0.1 -p 0");
        servant = new RecordingPluginManager;
        Ice::Identity identity;
        identity.name = IceUtil::generateUUID();
        adapter->add(servant, identity);
        adapter->activate();
        endpoint = identity.name + ":ssl -h 127.0.0.1 -p " + std::to_string(port());
        shm_unlink(KvrPlugin::ConnectionDescriptor::objectName().c_str());
    }

    void TearDown() override
    {
        for (auto& process : processes)
            process->stop();
        if (communicator)
            communicator->destroy();
    }

    int port() const
    {
        Ice::EndpointInfoPtr info = adapter->getEndpoints().front()->getInfo();
        while (info && !Ice::IPEndpointInfoPtr::dynamicCast(info))
            info = info->underlying;
        return Ice::IPEndpointInfoPtr::dynamicCast(info)->port;
    }

    // A copy of the sample (not a link) in ice/<name>, in the given mode.
    void install(const std::string& name, const std::string& mode)
    {
        const std::string folder = ice + "/" + name;
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const QString program = QString::fromStdString(folder + "/sample");
        ASSERT_TRUE(QFile::copy(kSamplePlugin, program));
        ASSERT_EQ(chmod(program.toLocal8Bit().constData(), 0700), 0);
        std::ofstream(folder + "/mode") << mode << "\n";
    }

    std::string events(const std::string& name) { return readFile(ice + "/" + name + "/events.log"); }

    // Publishes the endpoint and a fresh password and starts the program.
    std::shared_ptr<Utilities::IProcess> start(KvrPlugin::Win32PluginProcessManager& manager,
                                               const std::string& program, std::string& password)
    {
        manager.updatePassword(password);
        servant->expect(password);
        auto process = manager.startPlugin(program);
        if (process)
            processes.push_back(process);
        return process;
    }

    QTemporaryDir root;
    std::string ice;
    Ice::CommunicatorPtr communicator;
    Ice::ObjectAdapterPtr adapter;
    RecordingPluginManagerPtr servant;
    std::string endpoint;
    std::vector<std::shared_ptr<Utilities::IProcess>> processes;
};

TEST_F(PluginStartSampleTest, EachModeRegistersAsItsNameSays)
{
    struct Case
    {
        const char* mode;
        std::vector<bool> attempts; // accepted or refused, in order
        bool keepsRunning;
        const char* logged;
    };
    const Case cases[] = {
        {"ok", {true}, true, "getSupportedInterfaces ::KvrPlugin::IIceSessionManager"},
        {"wrong", {false}, true, "registerPlugin refused"},
        {"twice", {true, false}, true, "registerPlugin refused"},
        {"same-name", {true}, true, "registered"},
        {"exits", {}, false, "mode exits"},
        {"silent", {}, true, "mode silent"},
    };
    for (const Case& c : cases)
        install(c.mode, c.mode);

    KvrPlugin::Win32PluginProcessManager manager(ice);
    manager.initPluginSecurityResources();
    manager.updateConnectionInfo(endpoint);
    const std::vector<std::string> programs = manager.getFilesInDirectory();
    ASSERT_EQ(programs.size(), sizeof cases / sizeof cases[0]);

    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string password;
        auto process = start(manager, std::string(c.mode) + "/sample", password);
        ASSERT_TRUE(process);
        ASSERT_TRUE(QxTest::waitUntil([&] { return events(c.mode).find(c.logged) != std::string::npos; }, 30s))
            << events(c.mode);
        const auto attempts = servant->waitForAttempts(seen + c.attempts.size());
        ASSERT_EQ(attempts.size(), seen + c.attempts.size());
        for (size_t i = 0; i < c.attempts.size(); ++i) {
            const auto& attempt = attempts[seen + i];
            EXPECT_EQ(attempt.accepted, c.attempts[i]);
            EXPECT_EQ(attempt.name, std::string(c.mode) == "same-name" ? "sample" : c.mode);
            if (c.attempts[i])
                EXPECT_EQ(attempt.password, password);
        }
        seen = attempts.size();
        if (!c.keepsRunning)
            EXPECT_TRUE(QxTest::waitUntil([&] { return !process->isRunning(); }, 30s));
        else
            EXPECT_TRUE(process->isRunning());
        manager.clearPassword();
    }
    EXPECT_EQ(servant->attempts().size(), seen) << "no late registrations";
}

TEST_F(PluginStartSampleTest, ShutDownEndsThePluginWithStatusZero)
{
    install("a", "ok");
    KvrPlugin::Win32PluginProcessManager manager(ice);
    manager.initPluginSecurityResources();
    manager.updateConnectionInfo(endpoint);
    std::string password;
    auto process = start(manager, "a/sample", password);
    ASSERT_TRUE(process);
    const auto attempts = servant->waitForAttempts(1);
    ASSERT_EQ(attempts.size(), 1u);
    ASSERT_TRUE(attempts[0].accepted);

    attempts[0].plugin->ice_invocationTimeout(30000)->shutDown();
    ASSERT_TRUE(QxTest::waitUntil([&] { return !process->isRunning(); }, 30s));
    uint32_t status = 1;
    ASSERT_TRUE(static_cast<Utilities::Win32Process&>(*process).getExitCode(status));
    EXPECT_EQ(status, 0u);
    EXPECT_NE(events("a").find("shutDown\n"), std::string::npos) << events("a");
}

TEST_F(PluginStartSampleTest, AProgramThatCannotStartGivesNoProcess)
{
    KvrPlugin::Win32PluginProcessManager manager(ice);
    EXPECT_FALSE(manager.startPlugin("missing/sample"));
    EXPECT_FALSE(manager.startPlugin("missing/"));
}

} // namespace
