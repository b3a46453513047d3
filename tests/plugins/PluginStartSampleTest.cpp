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

#include <KvrPlugin/IIceDisplayWindowListener.h>
#include <KvrPlugin/IIcePlugin.h>
#include <KvrPlugin/IIcePluginException.h>
#include <KvrPlugin/IIcePluginManager.h>
#include <KvrPlugin/IIceReceiverSessionListener.h>
#include <KvrPlugin/IIceReceiverSessionManager.h>
#include <KvrPlugin/IIceVirtualChannelListener.h>

#include <IceUtil/UUID.h>
#include <QFile>
#include <QTemporaryDir>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Set by the build. The tests never run this file in place; install copies it into the plug-in
// folder first.
const char kSamplePlugin[] = QX_SAMPLE_PLUGIN_PATH;

// Takes registrations as the receiver's plug-in manager does: the published
// password once, then no more.
class RecordingPluginManager : public KvrPlugin::IIcePluginManager
{
public:
    // One entry for each registerPlugin call, refused ones included, in order of arrival.
    struct Attempt
    {
        std::string password;
        std::string name;
        bool accepted;
        KvrPlugin::IIcePluginPrx plugin;
    };

    // Has to be called before the plug-in starts, or its registration is refused. A password that
    // was never used is simply replaced.
    void expect(const std::string& password)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = password;
    }

    // Returns once `count` registrations have arrived in total since the fixture was set up, or
    // after 30 seconds with fewer, so callers must check the size. The result is a copy and can be
    // read without the lock.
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

    // What createInterface hands out for the receiver session manager's type id.
    void offer(const Ice::Identity& sessionManager)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessionManager = sessionManager;
    }

    void createInterface(const std::string& typeId, Ice::Identity& identity, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Until offer has been called the identity's name is empty, and every request is refused.
        if (typeId != "::KvrPlugin::IIceReceiverSessionManager" || m_sessionManager.name.empty())
            throw KvrPlugin::IIcePluginException();
        identity = m_sessionManager;
    }

    void getSupportedInterfaces(Ice::StringSeq& interfaces, const Ice::Current&) override
    {
        // The type id that the "ok" mode is expected to write to its log after asking for it.
        interfaces = {"::KvrPlugin::IIceSessionManager"};
    }

    // Runs on an Ice thread while the test waits on another. An accepted password is cleared at
    // once, so a second registration with the same one is recorded as refused; the "twice" mode
    // relies on this.
    void registerPlugin(const Ice::Identity& plugin, const KvrPlugin::IIcePluginInfo& info,
                        const std::string& password, const Ice::Current& current) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Without the check for an empty pending password, an empty password would match once the
        // real one had been used up.
        const bool accepted = !m_pending.empty() && password == m_pending;
        if (accepted)
            m_pending.clear();
        // The proxy is bound to the connection the call came in on, so the test can call the
        // plug-in back without knowing an endpoint for it. The unchecked cast makes no remote
        // call, which matters while the lock is held.
        m_attempts.push_back({password, info.name, accepted,
                              KvrPlugin::IIcePluginPrx::uncheckedCast(current.con->createProxy(plugin))});
        // Waiters are woken before the refusal is thrown, so a refused attempt counts for
        // waitForAttempts as well.
        m_changed.notify_all();
        if (!accepted)
            throw KvrPlugin::IIcePluginException();
    }

private:
    // Guards all the members below, which are shared between the Ice threads and the test.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_pending;
    std::vector<Attempt> m_attempts;
    Ice::Identity m_sessionManager;
};
typedef IceUtil::Handle<RecordingPluginManager> RecordingPluginManagerPtr;

// What the receiver's plug-in objects answer, kept small: one session "3"
// with a display window and channels that record what the plug-in sends.
struct StandInRecord
{
    // Tests lock this themselves to read `sent` and `createdTypes`. The two methods below take it
    // on their own and must not be called with it held, as it is not recursive.
    std::mutex mutex;
    std::vector<std::string> sent; // "async <hex>" / "sync <hex>"
    std::vector<std::string> createdTypes;
    std::map<std::string, Ice::ObjectPrx> listeners; // by what they listen to

    // The key is "sessions", "session", "window" or a channel's id. A later listener under the
    // same key replaces the earlier one, and its proxy leads back over the caller's connection.
    void listen(const std::string& what, const Ice::Identity& identity, const Ice::Current& current)
    {
        std::lock_guard<std::mutex> lock(mutex);
        listeners[what] = current.con->createProxy(identity);
    }
    Ice::ObjectPrx listener(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = listeners.find(what);
        // A null proxy means that nothing has registered under this key yet, which lets tests poll
        // for a listener.
        return it == listeners.end() ? Ice::ObjectPrx() : it->second;
    }
};

// Writes two lowercase digits for each byte, so the bytes 0x0A 0x0B become "0a0b". An empty
// message gives an empty string.
std::string hex(const Ice::ByteSeq& bytes)
{
    std::string text;
    // Two digits and the terminating null that snprintf writes.
    char digits[3];
    for (const Ice::Byte b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// Records what the plug-in sends through it and files the plug-in's listener under the channel's
// id, where the test finds it to play the other end.
class StandInChannel : public KvrPlugin::IIceVirtualChannel
{
public:
    StandInChannel(StandInRecord& record, const std::string& id) : m_record(record), m_id(id) {}
    void addListener(const Ice::Identity& listener, const Ice::Current& current) override
    {
        m_record.listen(m_id, listener, current);
    }
    std::string getId(const Ice::Current&) override { return m_id; }
    std::string getType(const Ice::Current&) override { return "TestType"; }
    bool isReadyToSend(const Ice::Current&) override { return true; }
    void sendMsgAsync(const Ice::ByteSeq& msg, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_record.mutex);
        m_record.sent.push_back("async " + hex(msg));
    }
    void sendMsgSync(const Ice::ByteSeq& msg, Ice::ByteSeq& response, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_record.mutex);
        m_record.sent.push_back("sync " + hex(msg));
        // The reply is the message with 0xFF added, so 0a0b comes back as 0a0bff. This lets the
        // plug-in's log show that it received the answer and not just its own message.
        response = msg;
        response.push_back(0xFF);
    }

private:
    StandInRecord& m_record;
    const std::string m_id;
};

class StandInWindow : public KvrPlugin::IIceDisplayWindow
{
public:
    explicit StandInWindow(StandInRecord& record) : m_record(record) {}
    void addListener(const Ice::Identity& listener, const Ice::Current& current) override
    {
        m_record.listen("window", listener, current);
    }
    Ice::Long getWindowId(const Ice::Current&) override { return 0x2A00007; }
    bool isVisible(const Ice::Current&) override { return true; }
    // These numbers are expected in the plug-in's log as "getGeometry 0 200 1280 1024 visible 1";
    // change them together with the echo test.
    KvrPlugin::IIceWindowRect getGeometry(const Ice::Current&) override { return {0, 200, 1280, 1024}; }
    KvrPlugin::IIceWindowScaleFactors getScaleFactors(const Ice::Current&) override { return {1.0f, 1.0f}; }

private:
    StandInRecord& m_record;
};

class StandInSession : public KvrPlugin::IIceReceiverSession
{
public:
    StandInSession(StandInRecord& record, const Ice::ObjectAdapterPtr& adapter)
        : m_record(record), m_adapter(adapter)
    {
        // The window is created once, so every call to getDisplayWindow returns the same proxy,
        // whereas channels are created on request.
        m_window =
            KvrPlugin::IIceDisplayWindowPrx::uncheckedCast(m_adapter->addWithUUID(new StandInWindow(record)));
    }
    void addListener(const Ice::Identity& listener, const Ice::Current& current) override
    {
        m_record.listen("session", listener, current);
    }
    std::string getSessionId(const Ice::Current&) override { return "3"; }
    // The session starts without channels, so the plug-in learns of a later one only through
    // onVirtualChannelCreated.
    Ice::StringSeq getVirtualChannelIds(const Ice::Current&) override { return {}; }
    KvrPlugin::IIceVirtualChannelPrx createVirtualChannel(const std::string& type,
                                                          const Ice::Current&) override
    {
        {
            std::lock_guard<std::mutex> lock(m_record.mutex);
            m_record.createdTypes.push_back(type);
        }
        // Created channels always get this id, so a second one would take over the first one's
        // listener entry in the record.
        return channel("plugin-channel");
    }
    KvrPlugin::IIceVirtualChannelPrx getVirtualChannel(const std::string& id, const Ice::Current&) override
    {
        // Any id is accepted and gets a channel on the spot, so the test can announce
        // "sender-channel" without preparing it.
        return channel(id);
    }
    bool isConnected(const Ice::Current&) override { return true; }
    KvrPlugin::IIceDisplayWindowPrx getDisplayWindow(const Ice::Current&) override { return m_window; }

private:
    // Adds a new servant under a new UUID on each call. Two calls with the same id give different
    // proxies, but both report the same id and share one listener entry.
    KvrPlugin::IIceVirtualChannelPrx channel(const std::string& id)
    {
        return KvrPlugin::IIceVirtualChannelPrx::uncheckedCast(
            m_adapter->addWithUUID(new StandInChannel(m_record, id)));
    }

    StandInRecord& m_record;
    Ice::ObjectAdapterPtr m_adapter;
    KvrPlugin::IIceDisplayWindowPrx m_window;
};

class StandInSessionManager : public KvrPlugin::IIceReceiverSessionManager
{
public:
    StandInSessionManager(StandInRecord& record, const Ice::ObjectAdapterPtr& adapter) : m_record(record)
    {
        m_session = KvrPlugin::IIceReceiverSessionPrx::uncheckedCast(
            adapter->addWithUUID(new StandInSession(record, adapter)));
    }
    void addListener(const Ice::Identity& listener, const Ice::Current& current) override
    {
        m_record.listen("sessions", listener, current);
    }
    Ice::StringSeq getAvailableSessionIds(const Ice::Current&) override { return {"3"}; }
    KvrPlugin::IIceReceiverSessionPrx getSession(const std::string& id, const Ice::Current&) override
    {
        if (id != "3")
            throw KvrPlugin::IIcePluginException();
        return m_session;
    }

private:
    StandInRecord& m_record;
    KvrPlugin::IIceReceiverSessionPrx m_session;
};

// A file that is missing or cannot be read gives an empty string, so tests can poll a log before
// the plug-in has created it.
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

        // Anonymous cipher suites carry no certificate, so there is none to verify. OpenSSL admits
        // them only at security level 0, and TLS 1.3 has no such suites, which is why the protocol
        // is held at 1.2.
        communicator = QxTest::makeIceCommunicator({{"Ice.Plugin.IceSSL", "IceSSL:createIceSSL"},
                                                    {"IceSSL.VerifyPeer", "0"},
                                                    {"IceSSL.Ciphers", "ADH:@SECLEVEL=0"},
                                                    {"IceSSL.Protocols", "tls1_2"}});
        // Port 0 lets the system pick a free port, which port() reads back below for the published
        // endpoint.
        adapter = communicator->createObjectAdapterWithEndpoints("", "ssl -h 127.0.0.1 -p 0");
        servant = new RecordingPluginManager;
        Ice::Identity identity;
        identity.name = IceUtil::generateUUID();
        adapter->add(servant, identity);
        // The servant is added before the adapter is activated, so no call can arrive without a
        // target.
        adapter->activate();
        endpoint = identity.name + ":ssl -h 127.0.0.1 -p " + std::to_string(port());
        shm_unlink(KvrPlugin::ConnectionDescriptor::objectName().c_str());
        manager = std::make_unique<KvrPlugin::Win32PluginProcessManager>(ice);
        // The descriptor must exist before the endpoint can be written to it, and both must be
        // done before a plug-in starts and looks for the receiver.
        manager->initPluginSecurityResources();
        manager->updateConnectionInfo(endpoint);
    }

    // Plug-ins are stopped first, while the receiver they talk to still exists. The communicator
    // can be null, because gtest also calls TearDown when SetUp has failed part way.
    void TearDown() override
    {
        for (auto& process : processes)
            process->stop();
        manager.reset();
        if (communicator)
            communicator->destroy();
    }

    // An SSL endpoint's info wraps that of the transport below it, so the loop descends through
    // `underlying` until it reaches the IP layer, which holds the port. The adapter must have at
    // least one endpoint with such a layer.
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
        // Fails if the folder exists already, so a name can be installed only once in a test.
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const QString program = QString::fromStdString(folder + "/sample");
        ASSERT_TRUE(QFile::copy(kSamplePlugin, program));
        // QFile::copy carries over the permissions of the built file. The explicit mode makes the
        // copy executable by its owner and writable by nobody else, as the plug-in folder
        // requires.
        ASSERT_EQ(chmod(program.toLocal8Bit().constData(), 0700), 0);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the program can be started.
        std::ofstream(folder + "/mode") << mode << "\n";
    }

    std::string events(const std::string& name) { return readFile(ice + "/" + name + "/events.log"); }

    // Publishes the endpoint and a fresh password and starts the program.
    std::shared_ptr<Utilities::IProcess> start(const std::string& program, std::string& password)
    {
        // The password is published and expected before the start, since the plug-in may read it
        // and register before startPlugin returns.
        manager->updatePassword(password);
        servant->expect(password);
        auto process = manager->startPlugin(program);
        // Only real processes are kept, because TearDown calls stop on each without a check. A
        // null result still goes back to the caller.
        if (process)
            processes.push_back(process);
        return process;
    }

    // The sample in ice/<mode>, with a receiver stand-in to reach and a
    // script to send, started.
    std::shared_ptr<Utilities::IProcess> startWithStandIn(StandInRecord& record, const std::string& mode,
                                                          const std::string& script)
    {
        // The session manager is offered and the files are written before the start, so the
        // plug-in finds them whenever it asks. The mode also serves as the folder name.
        servant->offer(adapter->addWithUUID(new StandInSessionManager(record, adapter))->ice_getIdentity());
        install(mode, mode);
        std::ofstream(ice + "/" + mode + "/channel") << "TestType\n";
        std::ofstream(ice + "/" + mode + "/script") << script;
        std::string password;
        return start(mode + "/sample", password);
    }

    QTemporaryDir root;
    std::string ice;
    Ice::CommunicatorPtr communicator;
    Ice::ObjectAdapterPtr adapter;
    RecordingPluginManagerPtr servant;
    std::string endpoint;
    std::unique_ptr<KvrPlugin::Win32PluginProcessManager> manager;
    std::vector<std::shared_ptr<Utilities::IProcess>> processes;
};

TEST_F(PluginStartSampleTest, EachModeRegistersAsItsNameSays)
{
    struct Case
    {
        const char* mode;
        std::vector<bool> attempts; // accepted or refused, in order
        bool keepsRunning;
        // A piece of text awaited in the plug-in's log, which shows that the mode has done what is
        // expected of it.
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

    // All six modes are installed before the first start, so the manager must list one program for
    // each.
    const std::vector<std::string> programs = manager->getFilesInDirectory();
    ASSERT_EQ(programs.size(), sizeof cases / sizeof cases[0]);

    // The servant's list grows over the whole test, so this marks where the current case begins:
    // it goes from 0 to 1 after "ok", 2 after "wrong", 4 after "twice" and 5 after "same-name",
    // then stays there.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string password;
        auto process = start(std::string(c.mode) + "/sample", password);
        ASSERT_TRUE(process);
        ASSERT_TRUE(
            QxTest::waitUntil([&] { return events(c.mode).find(c.logged) != std::string::npos; }, 30s))
            << events(c.mode);
        // For "exits" and "silent" nothing more is expected, so this returns at once. The wait for
        // the log line above is what gives those modes time to act.
        const auto attempts = servant->waitForAttempts(seen + c.attempts.size());
        ASSERT_EQ(attempts.size(), seen + c.attempts.size());
        for (size_t i = 0; i < c.attempts.size(); ++i) {
            const auto& attempt = attempts[seen + i];
            EXPECT_EQ(attempt.accepted, c.attempts[i]);
            // Plug-ins register under their folder's name, which here equals the mode. The
            // exception is "same-name", which uses the program's name, "sample".
            EXPECT_EQ(attempt.name, std::string(c.mode) == "same-name" ? "sample" : c.mode);
            if (c.attempts[i])
                EXPECT_EQ(attempt.password, password);
        }
        seen = attempts.size();
        if (!c.keepsRunning)
            EXPECT_TRUE(QxTest::waitUntil([&] { return !process->isRunning(); }, 30s));
        else
            EXPECT_TRUE(process->isRunning());
        manager->clearPassword();
    }
    // Plug-ins from the earlier cases are still running here, so the total also shows that none of
    // them registered again later.
    EXPECT_EQ(servant->attempts().size(), seen) << "no late registrations";
}

TEST_F(PluginStartSampleTest, ShutDownEndsThePluginWithStatusZero)
{
    install("a", "ok");
    std::string password;
    auto process = start("a/sample", password);
    ASSERT_TRUE(process);
    const auto attempts = servant->waitForAttempts(1);
    ASSERT_EQ(attempts.size(), 1u);
    ASSERT_TRUE(attempts[0].accepted);

    // The timeout is in milliseconds and makes a plug-in that does not answer fail the test
    // instead of blocking it.
    attempts[0].plugin->ice_invocationTimeout(30000)->shutDown();
    ASSERT_TRUE(QxTest::waitUntil([&] { return !process->isRunning(); }, 30s));
    // Starts at 1 so that a getExitCode that wrote nothing could not pass for a status of zero.
    uint32_t status = 1;
    ASSERT_TRUE(static_cast<Utilities::Win32Process&>(*process).getExitCode(status));
    EXPECT_EQ(status, 0u);
    EXPECT_NE(events("a").find("shutDown\n"), std::string::npos) << events("a");
}

TEST_F(PluginStartSampleTest, AProgramThatCannotStartGivesNoProcess)
{
    // The first name lies in a folder that does not exist; the second also has no program name
    // after the slash. Both must yield a null process, not an exception.
    EXPECT_FALSE(manager->startPlugin("missing/sample"));
    EXPECT_FALSE(manager->startPlugin("missing/"));
}

TEST_F(PluginStartSampleTest, EchoTakesTheSessionSendsItsScriptAndAnswersReversed)
{
    StandInRecord record;
    // Four script lines: two ordinary messages, one with an empty payload that must still be sent,
    // and one that is no command and must be logged as an error without being sent.
    auto process = startWithStandIn(record, "echo", "async 000102\nsync 0a0b\nasync \nbogus\n");
    ASSERT_TRUE(process);
    ASSERT_EQ(servant->waitForAttempts(1).size(), 1u);
    auto sentCount = [&] {
        std::lock_guard<std::mutex> lock(record.mutex);
        return record.sent.size();
    };
    ASSERT_TRUE(QxTest::waitUntil([&] { return sentCount() >= 3; }, 30s)) << events("echo");
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        // The whole list is compared, so the order counts and the bad line must not have led to a
        // fourth message.
        EXPECT_EQ(record.sent, (std::vector<std::string>{"async 000102", "sync 0a0b", "async "}));
        EXPECT_EQ(record.createdTypes, std::vector<std::string>{"TestType"});
    }
    // The bad line is the last in the script, so its error shows that the plug-in has worked
    // through all of it.
    ASSERT_TRUE(QxTest::waitUntil(
        [&] { return events("echo").find("error script bogus") != std::string::npos; }, 30s));
    // The log up to this point covers start-up and the script. Its length later serves as the
    // starting point for finding what the calls below caused.
    const std::string early = events("echo");
    EXPECT_NE(early.find("getSession 3\n"), std::string::npos) << early;
    EXPECT_NE(early.find("sendMsgSync 0a0b 0a0bff\n"), std::string::npos) << early;
    EXPECT_NE(early.find("getGeometry 0 200 1280 1024 visible 1\n"), std::string::npos) << early;

    // The Sender's messages on the plug-in's channel, and window events.
    auto channelListener =
        KvrPlugin::IIceVirtualChannelListenerPrx::uncheckedCast(record.listener("plugin-channel"));
    auto windowListener = KvrPlugin::IIceDisplayWindowListenerPrx::uncheckedCast(record.listener("window"));
    auto sessionListener =
        KvrPlugin::IIceReceiverSessionListenerPrx::uncheckedCast(record.listener("session"));
    ASSERT_TRUE(channelListener && windowListener && sessionListener);
    Ice::ByteSeq reply;
    channelListener->onMsgSync({1, 2, 3}, reply);
    EXPECT_EQ(reply, (Ice::ByteSeq{3, 2, 1}));
    // The reply still holds three bytes from the call before, so an empty result shows that it was
    // overwritten.
    channelListener->onMsgSync({}, reply);
    EXPECT_TRUE(reply.empty());
    channelListener->onMsgAsync({0xAB, 0x00});
    windowListener->onResize();
    // Announces a channel the plug-in did not create. It is expected to fetch the channel by this
    // id and add a listener, which the wait below looks for.
    sessionListener->onVirtualChannelCreated("sender-channel", "SenderType");
    ASSERT_TRUE(QxTest::waitUntil([&] { return bool(record.listener("sender-channel")); }, 30s))
        << events("echo");
    KvrPlugin::IIceVirtualChannelListenerPrx::uncheckedCast(record.listener("sender-channel"))
        ->onMsgSync({9, 8}, reply);
    EXPECT_EQ(reply, (Ice::ByteSeq{8, 9}));

    // The plug-in ends on shutDown; its log shows what it saw, in order.
    servant->waitForAttempts(1)[0].plugin->ice_invocationTimeout(30000)->shutDown();
    ASSERT_TRUE(QxTest::waitUntil([&] { return !process->isRunning(); }, 30s));
    const std::string log = events("echo");
    const std::vector<std::string> inOrder = {"onMsgSync plugin-channel 010203\n",
                                              "onMsgSync plugin-channel \n",
                                              "onMsgAsync plugin-channel ab00\n",
                                              "onResize\n",
                                              "onVirtualChannelCreated sender-channel SenderType\n",
                                              "onMsgSync sender-channel 0908\n",
                                              "shutDown\n"};
    // Each search begins where the last match ended, so the lines must appear in this order,
    // though others may stand between them. Starting after the early part keeps start-up lines
    // from matching.
    size_t at = early.size();
    for (const std::string& line : inOrder) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after " << at << " in\n" << log;
        at = found + line.size();
    }
    // The same line was already logged at start-up, so the search begins at the resize event to
    // find a new one.
    EXPECT_NE(log.find("getGeometry 0 200 1280 1024 visible 1\n", log.find("onResize\n")), std::string::npos)
        << "the window is asked for its state after the event";
}

TEST_F(PluginStartSampleTest, ADeafPluginStopsAnsweringOnceAListenerCallArrives)
{
    StandInRecord record;
    auto process = startWithStandIn(record, "deaf", "sync 01\n");
    ASSERT_TRUE(process);
    // Waits for the exchange to be logged with its reply, which shows that the plug-in worked
    // normally before any listener call reached it.
    ASSERT_TRUE(QxTest::waitUntil(
        [&] { return events("deaf").find("sendMsgSync 01 01ff\n") != std::string::npos; }, 30s))
        << events("deaf");

    auto channelListener =
        KvrPlugin::IIceVirtualChannelListenerPrx::uncheckedCast(record.listener("plugin-channel"));
    ASSERT_TRUE(channelListener);
    // Sent one-way because a deaf plug-in gives no answer; a normal call would wait for one.
    channelListener->ice_oneway()->onMsgAsync({1});
    Ice::ByteSeq reply;
    // The call after the first must run into the limit of 500 milliseconds. Without it the test
    // would hang here.
    EXPECT_THROW(channelListener->ice_invocationTimeout(500)->onMsgSync({2}, reply),
                 Ice::InvocationTimeoutException);
    EXPECT_TRUE(process->isRunning());
    // The prefix matches both onMsgSync and onMsgAsync, so neither of the two calls may have left
    // a trace.
    EXPECT_EQ(events("deaf").find("onMsg"), std::string::npos) << "a deaf listener logs nothing";
}

} // namespace
