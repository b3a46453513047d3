// The receiver program against a plug-in program that it starts from its
// plug-in folder and that registers through the connection descriptor (the
// sample plug-in, tests/plugins/sample), the plug-in rows of the
// hold-and-flood matrix, made from the table generated from slice/
// (SliceOperationTable.h) and the sides of ReceiverInterfaceSides.h:
//  - EndToEndPluginHoldMatrix: the plug-in holds every call the program
//    makes on it, shutDown and its listeners' events included (each on a
//    thread of its own, then it stops reading); the Sender and the display
//    window make the program call what they can; one SIGTERM ends the
//    program with status 0 within the bound, the GUI thread never stalling
//    over the bound meanwhile. One row per operation of the interfaces the
//    program calls on a plug-in: held, or never called in the run.
//  - EndToEndPluginFloodMatrix: six plug-ins registered through the
//    descriptor (stand-in programs in the plug-in folder, for which this
//    test registers over a connection of its own each), then each
//    operation a plug-in can call on the program, called from 6 threads for
//    3 s (1 s against the sanitized program: MatrixTable.h), thread t over
//    plug-in t's connection, with alternating valid
//    arguments: no stall over the bound, bounded memory growth, the
//    backlog worked off within the bound, and the end within the bound
//    after SIGTERM.
//  - EndToEndPluginUnreadChannel: the plug-in stops reading while the Sender
//    sends 64 kB one-way messages on the plug-in's channel for 10 s: the
//    program's memory grows by no more than the bound (the plug-in loses the
//    channel, with a log line), and SIGTERM ends it within the bound.
// Each row prints one "matrix-row:" line (MatrixRows.h): operation, case,
// exit time, longest stall, backlog time, memory growth. Bounds from support/ProgramBounds.h.
// Needs an X display (scripts/test starts Xvfb).
#include "ConnectedProgram.h"
#include "MatrixRows.h"
#include "MatrixTable.h"
#include "ReceiverInterfaceSides.h"
#include "ResidentMemory.h"
#include "SliceOperationTable.h"
#include "plugins/ConnectionDescriptor.h"
#include "plugins/ConnectionDescriptorReader.h"
#include "XDisplayTest.h"
#include "support/ProgramBounds.h"
#include "support/ScriptedSender.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using QxMatrix::Interface;
using QxMatrix::InterfaceSide;
using QxMatrix::Operation;
using QxMatrix::Side;
using QxTest::ScriptedSender;
using namespace QxMatrixRows;

// The plug-ins' start-up time-out, which is also how long a call to a
// plug-in may take: far past the exit bound of either build, so that an end
// that waits for a holding plug-in shows.
const char kPluginCallTimeoutMs[] = "60000";
const char kPluginChannel[] = "MatrixChannel";

// The interfaces of a plug-in's side: those of the plug-in module that the
// program calls on a peer (ReceiverInterfaceSides.h).
std::vector<const InterfaceSide*> pluginSides(Side wanted)
{
    std::vector<const InterfaceSide*> sides;
    for (const InterfaceSide& side : QxMatrix::interfaceSides())
        if (std::string(side.typeId).rfind("::KvrPlugin::", 0) == 0 && side.side == wanted)
            sides.push_back(&side);
    return sides;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A plug-in root of its own (0700, as the program asks of a folder it runs
// programs from) with one copy of the sample plug-in in "ice/<name>", in
// the mode given; removed at the end.
class PluginRoot
{
public:
    PluginRoot(const std::string& name, const std::string& mode) : m_name(name)
    {
        char pattern[] = "/tmp/qx-plugin-matrix-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_root = pattern;
        const std::string folder = this->folder();
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        std::filesystem::permissions(m_root + "/ice", std::filesystem::perms::owner_all, error);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
        std::filesystem::copy_file(QX_SAMPLE_PLUGIN_PATH, folder + "/qx_sample_plugin", error);
        if (error) {
            m_root.clear();
            return;
        }
        std::ofstream(folder + "/mode") << mode << '\n';
        std::ofstream(folder + "/channel") << kPluginChannel << '\n';
    }
    ~PluginRoot()
    {
        if (!m_root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_root, ignored);
        }
    }
    PluginRoot(const PluginRoot&) = delete;
    PluginRoot& operator=(const PluginRoot&) = delete;

    bool valid() const { return !m_root.empty(); }
    const std::string& root() const { return m_root; }
    std::string folder() const { return m_root + "/ice/" + m_name; }
    std::string events() const { return readFile(folder() + "/events.log"); }

private:
    const std::string m_name;
    std::string m_root;
};

// One program connected to a scripted Sender, with one holding plug-in in
// its plug-in folder and the program's stall watch on.
class PluginProgram
{
public:
    PluginProgram() : root("holder", "holds"), sender(withSsl())
    {
        QxAppTest::ConnectedProgram::acceptAnonymously(sender);
        connected.program.setEnvironmentValue(QStringLiteral("QX_GUI_STALL_WATCH"), QStringLiteral("1"));
    }

    void start()
    {
        ASSERT_TRUE(root.valid()) << "no plug-in root";
        connected.start("127.0.0.1:" + std::to_string(sender.port()), caption(),
                        {QStringLiteral("-Qxreceiver.Plugins.IsEnabled=1"),
                         QStringLiteral("-Qxreceiver.Plugins.Directory=") + QString::fromStdString(root.root()),
                         QStringLiteral("-Qxreceiver.Plugins.StartupTimeout=") + kPluginCallTimeoutMs,
                         QStringLiteral("-Qxreceiver.Network.Timeout.Error=120000")});
    }
    QString caption() const { return QStringLiteral("Plugin matrix %1").arg(sender.port()); }

    // Connected, the display window shown, and the plug-in set up on its
    // session and holding: its channel is open, with its listener added.
    bool waitForHolding()
    {
        if (!connected.program.waitForLog("Status: Connected", QxAppTest::ConnectedProgram::startUpWaitMs))
            return false;
        window = QxTest::waitForVisibleWindow(connected.program.pid(), caption());
        if (window == WId(0))
            return false;
        return QxTest::processEventsUntil(
            [&] { return root.events().find("\nholding\n") != std::string::npos; }, 60000);
    }

    // The Sender's end of the plug-in's channel, once the program's end has
    // connected to it.
    bool waitForChannel()
    {
        return QxTest::processEventsUntil(
            [&] {
                try {
                    return bool(sender.channel().receiverEnd());
                } catch (const std::exception&) {
                    return false;
                }
            },
            30000);
    }

    // One SIGTERM: the time to the end, which is to be clean (status 0, no
    // sanitizer report) and within the bound.
    long terminate() { return terminateChecked(connected, 120000); }

    // The longest stall of the GUI thread since the log's offset, each
    // within the bound.
    int longestStallSince(size_t from) { return QxMatrixRows::longestStallSince(connected, from); }

    static QxTest::IceProperties withSsl()
    {
        QxTest::IceProperties properties;
        for (const auto& property : QxAppTest::sslProperties())
            properties.insert(property);
        return properties;
    }

    PluginRoot root;
    ScriptedSender sender;
    QxAppTest::ConnectedProgram connected;
    WId window = 0;
};

// Why the run does not make a call the program can make on a plug-in.
const char* whyNotCalled(const std::string& operation)
{
    if (operation == "onSessionCreated")
        return "the session is there before the plug-in listens to the session manager";
    if (operation == "onConnected")
        return "the session is connected before the plug-in listens to it";
    if (operation == "onRescale")
        return "the display's scale does not change in the run";
    if (operation == "onMove")
        return "it follows the view's scrolling, and the run does not scroll";
    if (operation == "onShow" || operation == "onHide" || operation == "onResize")
        return "the display window moved, resized, unmapped, mapped and clicked from outside in the run gave no "
               "such event (the view sends them as it shows and hides itself, and at the end of a drag)";
    return "not made in the run";
}

class EndToEndPluginHoldMatrix : public QxAppTest::XDisplayTest
{
};

TEST_F(EndToEndPluginHoldMatrix, EveryCallHeldThenOneSigtermEndsTheProgram)
{
    PluginProgram program;
    program.start();
    ASSERT_TRUE(program.waitForHolding()) << program.root.events() << program.connected.mapped();
    ASSERT_TRUE(program.waitForChannel()) << program.root.events();
    const size_t from = program.connected.program.log().size();

    // What reaches the plug-in's listeners: the Sender on the plug-in's
    // channel (readiness, a one-way and a two-way message), a channel the
    // Sender opens, and the display window moved, resized, unmapped, mapped
    // again and clicked.
    const KvrCore::VirtualChannelSessionIceIntfPrx end = program.sender.channel().receiverEnd();
    program.sender.channel().readyToSendToReceiver();
    program.sender.channel().sendMsgAsyncToReceiver(Ice::ByteSeq{1, 2, 3});
    const Ice::AsyncResultPtr twoWay = end->begin_sendMsgSync(Ice::ByteSeq{4, 5});
    program.sender.createVirtualChannel("SenderChannel");
    const QString id = QString::number(program.window);
    for (const QStringList& step :
         {QStringList{"windowmove", id, "40", "50"}, QStringList{"windowsize", id, "640", "480"},
          QStringList{"windowunmap", "--sync", id}, QStringList{"windowmap", "--sync", id},
          QStringList{"mousemove", "--window", id, "100", "100"}, QStringList{"click", "--window", id, "1"}})
        QProcess::execute(QStringLiteral("xdotool"), step);
    for (const char* held : {"held onReadyToSend", "held onMsgAsync", "held onMsgSync", "held onVirtualChannelCreated"})
        EXPECT_TRUE(QxTest::processEventsUntil(
            [&] { return program.root.events().find(held) != std::string::npos; }, 30000))
            << held << "\n" << program.root.events();

    RowFigures figures;
    figures.exitMs = program.terminate();
    figures.longestStallMs = program.longestStallSince(from);
    twoWay->waitForCompleted();

    // The end asked the plug-in to shut down, and the plug-in held that too.
    const std::string events = program.root.events();
    EXPECT_NE(events.find("held shutDown"), std::string::npos) << events;
    for (const InterfaceSide* side : pluginSides(Side::CalledOnPeer)) {
        for (const Operation* operation : allOperations(*interfaceNamed(side->typeId))) {
            const std::string row = shortName(side->typeId) + "::" + operation->name;
            const bool held = events.find("held " + std::string(operation->name) + "\n") != std::string::npos;
            printRow(row,
                     held ? std::string("held, with every other call to the plug-in; one SIGTERM")
                          : std::string("not called: ") + whyNotCalled(operation->name),
                     held ? figures : RowFigures());
        }
    }
}

// A plug-in's own object, as the program asks it to shut down.
class StandInPlugin : public KvrPlugin::IIcePlugin
{
public:
    void shutDown(const Ice::Current&) override { ++calls; }
    std::atomic<int> calls{0};
};

constexpr int kFloodPlugins = 6;

// Stand-in plug-in programs, one per folder of the plug-in root: each tells
// it has started (the file "started") and waits for the program to end; the
// test registers for it with the password the descriptor then holds, over
// a connection of its own.
class StandInPlugins
{
public:
    StandInPlugins()
    {
        char pattern[] = "/tmp/qx-plugin-flood-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_root = pattern;
        std::error_code error;
        for (int k = 0; k < kFloodPlugins; ++k) {
            const std::string folder = this->folder(k);
            std::filesystem::create_directories(folder, error);
            std::ofstream(folder + "/stand-in")
                << "#!/bin/sh\ntouch started\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.2; done\n";
            std::filesystem::permissions(folder + "/stand-in", std::filesystem::perms::owner_all, error);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
        }
        std::filesystem::permissions(m_root + "/ice", std::filesystem::perms::owner_all, error);
        if (error)
            m_root.clear();
        Ice::InitializationData data;
        data.properties = Ice::createProperties();
        // As a plug-in speaks to the program: anonymous TLS on loopback, a
        // connection never closed as idle.
        for (const auto& property : std::vector<std::pair<const char*, const char*>>{
                 {"Ice.Default.EncodingVersion", "1.0"},
                 {"Ice.Plugin.IceSSL", "IceSSL:createIceSSL"},
                 {"IceSSL.VerifyPeer", "0"},
                 {"IceSSL.Ciphers", "ADH:@SECLEVEL=0"},
                 {"IceSSL.Protocols", "tls1_2"},
                 {"Ice.ACM.Client.Close", "0"},
                 {"Ice.ACM.Client.Heartbeat", "3"},
                 {"Ice.ThreadPool.Client.Size", "4"},
                 {"Ice.Warn.Connections", "0"}})
            data.properties->setProperty(property.first, property.second);
        communicator = Ice::initialize(data);
        m_adapter = communicator->createObjectAdapter("");
        m_adapter->activate();
    }
    ~StandInPlugins()
    {
        if (communicator)
            communicator->destroy();
        if (!m_root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_root, ignored);
        }
    }
    StandInPlugins(const StandInPlugins&) = delete;
    StandInPlugins& operator=(const StandInPlugins&) = delete;

    bool valid() const { return !m_root.empty(); }
    const std::string& root() const { return m_root; }
    std::string folder(int k) const { return m_root + "/ice/p" + std::to_string(k); }

    // Registers for each stand-in in turn, as the program starts it: the
    // plug-in manager of each registered connection; empty, with the
    // failure reported, when one does not come.
    std::vector<KvrPlugin::IIcePluginManagerPrx> registerAll(const std::string& keyFolder)
    {
        std::vector<KvrPlugin::IIcePluginManagerPrx> managers;
        for (int k = 0; k < kFloodPlugins; ++k) {
            const std::string started = folder(k) + "/started";
            if (!QxTest::processEventsUntil([&] { return std::filesystem::exists(started); }, 60000)) {
                ADD_FAILURE() << "the program did not start plug-in " << k;
                return {};
            }
            try {
                KvrPlugin::ConnectionDescriptorReader descriptor(KvrPlugin::ConnectionDescriptor::objectName(),
                                                                 keyFolder);
                const KvrPlugin::IIcePluginManagerPrx manager = KvrPlugin::IIcePluginManagerPrx::uncheckedCast(
                    communicator->stringToProxy(descriptor.getEndpoint())
                        ->ice_connectionId("plugin" + std::to_string(k))
                        ->ice_invocationTimeout(30000));
                manager->ice_getConnection()->setAdapter(m_adapter);
                const Ice::Identity plugin{"plugin" + std::to_string(k), "stand-in"};
                m_adapter->add(m_plugin, plugin);
                KvrPlugin::IIcePluginInfo info{"stand-in." + std::to_string(k), "1.0", "stand-in", "", "tests"};
                manager->registerPlugin(plugin, info, descriptor.getPassword());
                managers.push_back(manager);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "plug-in " << k << " did not register: " << e.what();
                return {};
            }
        }
        return managers;
    }

    Ice::CommunicatorPtr communicator;
    const IceUtil::Handle<StandInPlugin> m_plugin = new StandInPlugin;

private:
    std::string m_root;
    Ice::ObjectAdapterPtr m_adapter;
};

// The proxies of one plug-in's objects, each over that plug-in's connection.
std::map<std::string, Ice::ObjectPrx> pluginObjects(const KvrPlugin::IIcePluginManagerPrx& manager)
{
    std::map<std::string, Ice::ObjectPrx> objects;
    objects["::KvrPlugin::IIcePluginManager"] = manager;
    Ice::Identity identity;
    manager->createInterface("::KvrPlugin::IIceReceiverSessionManager", identity);
    const auto sessions = KvrPlugin::IIceReceiverSessionManagerPrx::uncheckedCast(manager->ice_identity(identity));
    objects["::KvrPlugin::IIceReceiverSessionManager"] = sessions;
    Ice::StringSeq ids;
    QxTest::processEventsUntil([&] { return !(ids = sessions->getAvailableSessionIds()).empty(); }, 30000);
    if (ids.empty())
        return objects;
    const auto session = KvrPlugin::IIceReceiverSessionPrx::uncheckedCast(
        manager->ice_identity(sessions->getSession(ids.front())->ice_getIdentity()));
    objects["::KvrPlugin::IIceReceiverSession"] = session;
    objects["::KvrPlugin::IIceDisplayWindow"] = manager->ice_identity(session->getDisplayWindow()->ice_getIdentity());
    objects["::KvrPlugin::IIceVirtualChannel"] =
        manager->ice_identity(session->createVirtualChannel(kPluginChannel)->ice_getIdentity());
    return objects;
}

class EndToEndPluginFloodMatrix : public QxAppTest::XDisplayTest
{
};

TEST_F(EndToEndPluginFloodMatrix, EveryOperationAPluginCallsFromSixConnections)
{
    StandInPlugins plugins;
    ASSERT_TRUE(plugins.valid()) << "no plug-in root";
    ScriptedSender sender(PluginProgram::withSsl());
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    QxAppTest::ConnectedProgram connected;
    connected.program.setEnvironmentValue(QStringLiteral("QX_GUI_STALL_WATCH"), QStringLiteral("1"));
    const QString caption = QStringLiteral("Plugin flood %1").arg(sender.port());
    connected.start("127.0.0.1:" + std::to_string(sender.port()), caption,
                    {QStringLiteral("-Qxreceiver.Plugins.IsEnabled=1"),
                     QStringLiteral("-Qxreceiver.Plugins.Directory=") + QString::fromStdString(plugins.root())});
    ASSERT_TRUE(connected.program.waitForLog("Status: Connected", QxAppTest::ConnectedProgram::startUpWaitMs))
        << connected.mapped();
    ASSERT_NE(QxTest::waitForVisibleWindow(connected.program.pid(), caption), WId(0)) << connected.mapped();
    const std::vector<KvrPlugin::IIcePluginManagerPrx> managers =
        plugins.registerAll(connected.program.path("runtime").toStdString() + "/qxreceiver");
    ASSERT_EQ(managers.size(), size_t(kFloodPlugins)) << connected.mapped();
    std::map<std::string, std::vector<Ice::ObjectPrx>> targets;
    std::set<Ice::ConnectionPtr> distinct;
    for (const KvrPlugin::IIcePluginManagerPrx& manager : managers) {
        distinct.insert(manager->ice_getConnection());
        for (const auto& object : pluginObjects(manager))
            targets[object.first].push_back(object.second);
    }
    ASSERT_EQ(distinct.size(), size_t(kFloodPlugins)) << "connections of the plug-ins";

    const qint64 pid = connected.program.pid();
    for (const InterfaceSide* side : pluginSides(Side::Served)) {
        const std::string name = shortName(side->typeId);
        const auto found = targets.find(side->typeId);
        ASSERT_TRUE(found != targets.end() && found->second.size() == size_t(kFloodPlugins))
            << "no proxies of the program's " << name << "\n" << connected.mapped();
        for (const Operation* operation : allOperations(*interfaceNamed(side->typeId))) {
            const std::string row = name + "::" + operation->name;
            SCOPED_TRACE(row);
            const size_t from = connected.program.log().size();
            const long before = QxAppTest::residentKb(pid);
            std::vector<Ice::AsyncResultPtr> drained;
            const long sent = flood(found->second, operation->call, &drained);
            // The calls still on their way at the flood's end are answered,
            // and what the flood left queued on each connection is worked
            // off, before the figures are taken.
            const auto drainStart = std::chrono::steady_clock::now();
            for (const Ice::ObjectPrx& target : found->second)
                drained.push_back(target->begin_ice_ping());
            const bool drainedInTime = QxTest::processEventsUntil(
                [&] {
                    return std::all_of(drained.begin(), drained.end(),
                                       [](const Ice::AsyncResultPtr& ping) { return ping->isCompleted(); });
                },
                60000);
            const long drainMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - drainStart)
                                                       .count());
            RowFigures figures;
            figures.rssGrowthKb = QxAppTest::residentKb(pid) - before;
            figures.longestStallMs = longestStallSince(connected, from);
            EXPECT_LE(figures.rssGrowthKb, kRssBoundKb) << "kB more resident memory after the flood";
            EXPECT_TRUE(drainedInTime && drainMs <= QxTest::backlogBoundMs())
                << drainMs << " ms to work off the flood's backlog";
            figures.backlogMs = drainedInTime ? drainMs : -1;
            printRow(row,
                     "flood of " + std::to_string(sent) + " calls from " + std::to_string(kFloodPlugins) +
                         " plug-ins" + (drainedInTime ? "" : ", not worked off within 60 s"),
                     figures);
        }
    }
    RowFigures end;
    end.exitMs = terminateChecked(connected, 120000);
    printRow("the plug-ins' floods", "end after the floods", end);
}

class EndToEndPluginUnreadChannel : public QxAppTest::XDisplayTest
{
};

TEST_F(EndToEndPluginUnreadChannel, TheSendersMessagesDoNotGrowTheProgramAndSigtermEndsIt)
{
    PluginProgram program;
    program.start();
    ASSERT_TRUE(program.waitForHolding()) << program.root.events() << program.connected.mapped();
    ASSERT_TRUE(program.waitForChannel()) << program.root.events();
    const size_t from = program.connected.program.log().size();
    const qint64 pid = program.connected.program.pid();

    // 64 kB one-way messages for 10 s on the plug-in's channel; the
    // program's resident memory is sampled meanwhile.
    const KvrCore::VirtualChannelSessionIceIntfPrx end =
        KvrCore::VirtualChannelSessionIceIntfPrx::uncheckedCast(program.sender.channel().receiverEnd()->ice_oneway());
    const Ice::ByteSeq message(64 * 1024, 0x5a);
    const long before = QxAppTest::residentKb(pid);
    std::atomic<long> highest{before};
    std::atomic<bool> flooding{true};
    std::thread sampler([&] {
        while (flooding) {
            highest = std::max(highest.load(), QxAppTest::residentKb(pid));
            std::this_thread::sleep_for(100ms);
        }
    });
    long sent = 0;
    const auto stop = std::chrono::steady_clock::now() + 10s;
    try {
        while (std::chrono::steady_clock::now() < stop) {
            end->sendMsgAsync(message);
            ++sent;
        }
    } catch (const Ice::Exception& e) {
        ADD_FAILURE() << "the Sender's channel failed: " << e.what();
    }
    flooding = false;
    sampler.join();
    highest = std::max(highest.load(), QxAppTest::residentKb(pid));

    RowFigures figures;
    figures.rssGrowthKb = highest - before;
    EXPECT_LE(figures.rssGrowthKb, kRssBoundKb) << "kB more resident memory while the plug-in did not read";
    EXPECT_TRUE(program.connected.program.waitForLog("the plug-in leaves its channel unread", 10000))
        << "the plug-in that stopped reading lost its channel with a log line";
    figures.longestStallMs = program.longestStallSince(from);
    figures.exitMs = program.terminate();
    printRow("IIceVirtualChannelListener::onMsgAsync",
             "the plug-in stops reading; " + std::to_string(sent) + " messages of 64 kB from the Sender in 10 s",
             figures);
}

} // namespace
