// Start runs and stops of the real controller with the real sample plug-in
// program: copies of it in a fresh plug-in folder, each told its mode, started
// as child processes that read the published descriptor and register over
// anonymous TLS. The sample records what it saw in events.log beside it.
#include "ControllerFakes.h"
#include "PluginTestRoot.h"
#include "WaitingProcessManager.h"
#include "app/IcePropertiesBuilder.h"
#include "core/LogCapture.h"
#include "plugins/IcePluginControllerCore.h"
#include "plugins/ReceiverPluginController.h"
#include "support/IceTestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using QxPluginTest::FakeServantFactory;

// The controller's wait for a plug-in's registration, which is also the
// time-out of its calls to the plug-in. A run that ends on the registration
// gives it a hang guard. Where the wait runs out in full, the controller gets
// the plug-in's process only once the plug-in has got somewhere
// (WaitingProcessManager), so its slow start on a busy machine takes nothing
// from the wait: a plug-in that has done all it will (ended, or silent for
// good) is given up after a short wait; one that still has to call (a refused
// registration, a registration whose shut-down call then runs out) is handed
// over once it is about to connect, and its wait leaves the connection and
// the call a margin only a hang uses up.
const int kUntilRegistered = 60000;
const int kGivenUp = 100;
const int kPluginActsFirst = 15000;

Ice::CommunicatorPtr pluginCommunicator()
{
    Ice::InitializationData data;
    data.properties = Ice::createProperties();
    data.properties->setProperty("Ice.ThreadPool.Client.Size", "10");
    data.properties->setProperty("Ice.ThreadPool.Server.Size", "10");
    Receiver::IcePropertiesBuilder::setAnonymousLoopbackSsl(data.properties);
    return Ice::initialize(data);
}

// The system's process manager, and a connection that presents garbage to
// the published port before any plug-in starts.
class GarbageFirst : public KvrPlugin::IPluginProcessManager
{
public:
    explicit GarbageFirst(const std::string& folder)
        : m_real(KvrPlugin::PluginControllerCore::systemProcessManagers()(folder))
    {
    }
    ~GarbageFirst() override
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    void initPluginSecurityResources() override { m_real->initPluginSecurityResources(); }
    void updateConnectionInfo(const std::string& endpoint) override
    {
        m_real->updateConnectionInfo(endpoint);
        const int port = std::stoi(endpoint.substr(endpoint.rfind(' ') + 1));
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const char garbage[] = "\x16\x03\x01\xff\xffnot a handshake at all";
            sent = write(m_socket, garbage, sizeof garbage) > 0;
        }
    }
    std::vector<std::string> getFilesInDirectory() override { return m_real->getFilesInDirectory(); }
    void updatePassword(std::string& password) override { m_real->updatePassword(password); }
    void clearPassword() override { m_real->clearPassword(); }
    std::shared_ptr<Utilities::IProcess> startPlugin(const std::string& path) override
    {
        return m_real->startPlugin(path);
    }
    static bool sent;

private:
    std::shared_ptr<KvrPlugin::IPluginProcessManager> m_real;
    int m_socket = -1;
};
bool GarbageFirst::sent = false;

struct Program
{
    const char* folder;
    const char* mode;
    bool kept;
    std::vector<const char*> events; // lines events.log holds after the stop
    std::vector<const char*> absent; // lines it must not hold
    const char* before = nullptr;    // a line it writes before the stop
    // Where it has got before the controller is handed its process.
    QxPluginTest::Reach reach = QxPluginTest::Reach::atOnce();
};

struct RunCase
{
    const char* name;
    std::vector<Program> programs;
    const char* logLine; // nullptr: no WARN or ERROR line of the controller
    bool garbage;
    int timeoutMs = kUntilRegistered;
};

void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

class SamplePluginStartTest : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(SamplePluginStartTest, KeepsWhatRegistersAndStopsTheRest)
{
    const RunCase& c = GetParam();
    QxPluginTest::PluginTestRoot root("ice");
    ASSERT_TRUE(root.valid()) << "no temporary folder";
    for (const Program& program : c.programs)
        ASSERT_TRUE(root.add(program.folder, "sample", QX_SAMPLE_PLUGIN_PATH, 0700, program.mode)) << program.folder;
    QxTest::LogCapture log;
    Ice::CommunicatorPtr communicator = pluginCommunicator();
    auto factory = boost::make_shared<FakeServantFactory>();
    auto reachOf = [&c](const std::string& relativePath) {
        for (const Program& program : c.programs)
            if (relativePath.rfind(std::string(program.folder) + "/", 0) == 0)
                return program.reach;
        return QxPluginTest::Reach::atOnce();
    };
    std::shared_ptr<QxPluginTest::WaitingProcessManager> waiting;
    auto creator = [&](const std::string& folder) {
        std::shared_ptr<KvrPlugin::IPluginProcessManager> real;
        if (c.garbage)
            real = std::make_shared<GarbageFirst>(folder);
        else
            real = KvrPlugin::PluginControllerCore::systemProcessManagers()(folder);
        waiting = std::make_shared<QxPluginTest::WaitingProcessManager>(real, root, reachOf);
        return waiting;
    };
    std::vector<std::shared_ptr<Utilities::IProcess>> kept;
    {
        Receiver::ReceiverPluginController controller(root.root(), c.timeoutMs, factory, communicator,
                                                      KvrPlugin::PluginController::nullCoCores(), creator);
        EXPECT_TRUE(waiting) << "no start run";
        if (waiting)
            EXPECT_TRUE(waiting->unreached().empty()) << waiting->unreached().front() << " got nowhere";
        kept = controller.getIceCore()->getProcesses();
        std::size_t expected = 0;
        for (const Program& program : c.programs)
            expected += program.kept ? 1 : 0;
        EXPECT_EQ(expected, kept.size());
        EXPECT_EQ(expected, controller.getIceCore()->getPluginManager()->getRegistrationCount());
        if (c.garbage)
            EXPECT_TRUE(GarbageFirst::sent);
        for (const Program& program : c.programs) {
            if (program.before)
                EXPECT_TRUE(QxTest::waitUntil(
                    [&] { return root.events(program.folder).find(program.before) != std::string::npos; },
                    std::chrono::seconds(30)))
                    << program.folder << " never wrote " << program.before;
        }
    }
    // Kept plug-ins were asked to end and end by themselves; the others are
    // gone already.
    for (const std::shared_ptr<Utilities::IProcess>& process : kept)
        EXPECT_TRUE(QxTest::waitUntil([&] { return !process->isRunning(); }, std::chrono::seconds(30)));
    for (const Program& program : c.programs) {
        const std::string events = root.events(program.folder);
        for (const char* line : program.events)
            EXPECT_NE(std::string::npos, events.find(line)) << program.folder << " lacks " << line << ":\n" << events;
        for (const char* line : program.absent)
            EXPECT_EQ(std::string::npos, events.find(line)) << program.folder << " holds " << line << ":\n" << events;
    }
    if (c.logLine) {
        EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
    } else {
        EXPECT_FALSE(log.contains("PluginControllerCore::startPlugin:"));
        EXPECT_FALSE(log.contains("IcePluginManager::shutDown: unable to terminate plugin"));
    }
    communicator->destroy();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SamplePluginStartTest,
    ::testing::Values(
        RunCase{"Ok",
                {{"a", "ok", true, {"registered", "shutDown", "exit 0"}, {}},
                 {"b", "ok", true, {"registered", "shutDown", "exit 0"}, {}}},
                nullptr, false},
        RunCase{"Wrong",
                {{"a", "wrong", false, {"registerPlugin refused"}, {"shutDown", "exit"}, nullptr,
                  QxPluginTest::Reach::logged("endpoint ")}},
                "unable to valid password; terminating plugin process", false, kPluginActsFirst},
        RunCase{"Silent",
                {{"a", "silent", false, {"mode silent"}, {"shutDown", "exit"}, nullptr,
                  QxPluginTest::Reach::logged("mode silent")}},
                "is taking too long to respond", false, kGivenUp},
        RunCase{"Exits", {{"a", "exits", false, {"mode exits"}, {}, nullptr, QxPluginTest::Reach::end()}},
                "terminated unexpectedly", false, kGivenUp},
        RunCase{"Twice", {{"a", "twice", true, {"registered", "registerPlugin refused", "shutDown"}, {}, "registerPlugin refused"}}, nullptr,
                false},
        RunCase{"SameName",
                {{"a", "same-name", true, {"registered", "shutDown", "exit 0"}, {}},
                 {"b", "same-name", true, {"registered", "shutDown", "exit 0"}, {}}},
                nullptr, false},
        // Its shut-down call never returns: it is killed after the time-out.
        RunCase{"Deaf",
                {{"a", "deaf", true, {"registered"}, {"shutDown", "exit"}, "registered",
                  QxPluginTest::Reach::logged("endpoint ")}},
                "IcePluginManager::shutDown: unable to terminate plugin!", false, kPluginActsFirst},
        RunCase{"OkBesideGarbage", {{"a", "ok", true, {"registered", "shutDown", "exit 0"}, {}}}, nullptr, true}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

} // namespace
