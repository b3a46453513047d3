// The Ice plug-in world over real anonymous TLS on the loopback address: a
// plug-in's side on a second communicator registers during a start run of
// stand-in processes, asks for objects, sends forged requests and answers
// (or not) the shut-down call.
#include "ControllerFakes.h"
#include "app/IcePropertiesBuilder.h"
#include "core/LogCapture.h"
#include "core/LogRepeatLimit.h"
#include "plugins/IcePluginControllerCore.h"
#include "support/Gate.h"
#include "support/IceTestSupport.h"
#include "support/WaitUntil.h"

#include <KvrPlugin/IIcePlugin.h>
#include <KvrPlugin/IIcePluginException.h>
#include <KvrPlugin/IIcePluginManager.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <regex>
#include <thread>

namespace {

using QxPluginTest::FakeProcess;
using QxPluginTest::FakeProcessManager;
using QxPluginTest::FakeServantFactory;
using QxPluginTest::kLong;


// Builds the settings as a property dictionary, the form makeIceCommunicator takes, so a test can
// change an entry before it makes the communicator.
QxTest::IceProperties sslProperties()
{
    Ice::PropertiesPtr properties = Ice::createProperties();
    Receiver::IcePropertiesBuilder::setAnonymousLoopbackSsl(properties);
    // An Ice thread pool has a single thread by default. With ten on both sides, a call held up in
    // PluginServant::shutDown or several calls at once leave threads free for the rest.
    properties->setProperty("Ice.ThreadPool.Client.Size", "10");
    properties->setProperty("Ice.ThreadPool.Server.Size", "10");
    // The empty prefix matches every property that is set.
    const Ice::PropertyDict all = properties->getPropertiesForPrefix("");
    return QxTest::IceProperties(all.begin(), all.end());
}

// A plug-in's own object; shutDown optionally waits for a gate.
class PluginServant : public KvrPlugin::IIcePlugin
{
public:
    explicit PluginServant(QxTest::Gate* hold = nullptr) : m_hold(hold) {}
    // The call is counted before the wait, so a test sees that shutDown arrived even when it is
    // not answered. Without a gate it returns at once.
    void shutDown(const Ice::Current&) override
    {
        ++calls;
        if (m_hold)
            m_hold->wait();
    }
    std::atomic<int> calls{0};

private:
    // Not owned: the gate has to outlive every dispatch that may wait on it.
    QxTest::Gate* m_hold;
};
typedef IceUtil::Handle<PluginServant> PluginServantPtr;

// Plays both sides in one process: m_server belongs to the core, m_client to the plug-ins. The
// usual order is makeCore, startRun, then nextPassword and registerOver for each program, then
// finishRun. The run blocks while a started program has not registered, which is why it has its
// own thread and the test's thread acts as the plug-in.
class IcePluginManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = QxTest::makeIceCommunicator(sslProperties());
        m_client = QxTest::makeIceCommunicator(sslProperties());
        // An adapter without a name has no endpoints and does not listen. Its servants can be
        // reached only through connections it is attached to, which registerOver does.
        m_clientAdapter = m_client->createObjectAdapter("");
        m_clientAdapter->activate();
    }

    void TearDown() override
    {
        // A test that ended early on an ASSERT may leave the run going. It uses m_core, so it has
        // to end before the core is released, and a std::thread destroyed while joinable would
        // terminate the program.
        if (m_run.joinable())
            m_run.join();
        // The core was built on m_server, so it goes while that communicator still works.
        m_core.reset();
        m_client->destroy();
        m_server->destroy();
    }

    // Lists programs named "p0/program", "p1/program" and so on; with 0 the run has nothing to
    // start. Must be called before startRun and before any helper that uses m_manager.
    void makeCore(int timeout, int programs)
    {
        std::vector<std::string> files;
        for (int i = 0; i < programs; ++i)
            files.push_back("p" + std::to_string(i) + "/program");
        // The folder text has no effect here, because the factory passed last ignores it and lists
        // the made-up files instead.
        m_core.reset(new KvrPlugin::IcePluginControllerCore(
            "unused", timeout, m_factory, m_server, [this, files](const std::string&) {
                m_processManager = std::make_shared<FakeProcessManager>(
                    files, [this](const std::string&, const std::string& password) {
                        // Runs on the start run's thread while the test's thread may be waiting in
                        // nextPassword, hence the lock around the queue.
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_passwords.push_back(password);
                        m_passwordReady.notify_all();
                        return std::make_shared<FakeProcess>();
                    });
                return m_processManager;
            }));
        // The text is turned into a proxy on the client's communicator, so calls really cross the
        // TLS connection; within one communicator Ice could short-cut them. The unchecked cast
        // makes no remote call, so nothing is connected yet.
        m_manager = KvrPlugin::IIcePluginManagerPrx::uncheckedCast(
            m_client->stringToProxy(m_core->getPluginManagerProxy()));
    }

    void startRun()
    {
        m_run = std::thread([this] { m_core->loadPlugins(); });
    }

    // The pending password of the next started program.
    std::string nextPassword()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also covers a password queued before this call, whose notification nobody
        // was waiting for.
        const bool ready =
            m_passwordReady.wait_for(lock, std::chrono::seconds(30), [this] { return !m_passwords.empty(); });
        // An empty text means that no program was started within 30 seconds.
        if (!ready)
            return std::string();
        // Taken from the front, so passwords come out in the order of the starts and each is
        // handed out once.
        const std::string password = m_passwords.front();
        m_passwords.pop_front();
        return password;
    }

    // Waits until loadPlugins has returned. Afterwards the thread is no longer joinable, so
    // TearDown skips it, and the lists the run filled can be read without a lock.
    void finishRun() { m_run.join(); }

    // The manager as seen over the named connection.
    KvrPlugin::IIcePluginManagerPrx over(const std::string& connection)
    {
        // Ice keeps a separate connection for each connection id and reuses it for equal ids. A
        // name therefore stands for one plug-in's connection, and after closeConnection the same
        // name opens a new one.
        return KvrPlugin::IIcePluginManagerPrx::uncheckedCast(m_manager->ice_connectionId(connection));
    }

    // Registers servant (under name) over the named connection.
    void registerOver(const std::string& connection, const PluginServantPtr& servant, const std::string& name,
                      const std::string& password)
    {
        Ice::Identity identity;
        identity.name = name;
        // With the connection in the category, two plug-ins can both be called "plugin" and still
        // be two objects in the one adapter.
        identity.category = connection;
        // Adding an identity twice throws, and tests do repeat a registration under one name after
        // a refusal. The servant added first stays in place.
        if (!m_clientAdapter->find(identity))
            m_clientAdapter->add(servant, identity);
        // Has to come before registerPlugin: the manager calls shutDown back over this same
        // connection, which can dispatch nothing until it has an adapter. Getting the connection
        // also opens it if need be.
        over(connection)->ice_getConnection()->setAdapter(m_clientAdapter);
        KvrPlugin::IIcePluginInfo info;
        info.name = name;
        over(connection)->registerPlugin(identity, info, password);
    }

    void closeConnection(const std::string& connection)
    {
        // Lets pending requests on the connection finish first. The receiver notices the closing
        // on its own threads, so callers wait for the effect with waitUntil.
        over(connection)->ice_getConnection()->close(Ice::ConnectionCloseGracefullyWithWait);
    }

    Ice::CommunicatorPtr m_server;
    Ice::CommunicatorPtr m_client;
    Ice::ObjectAdapterPtr m_clientAdapter;
    boost::shared_ptr<FakeServantFactory> m_factory = boost::make_shared<FakeServantFactory>();
    std::unique_ptr<KvrPlugin::IcePluginControllerCore> m_core;
    std::shared_ptr<FakeProcessManager> m_processManager;
    KvrPlugin::IIcePluginManagerPrx m_manager;
    std::thread m_run;
    std::mutex m_mutex;
    std::condition_variable m_passwordReady;
    // Filled by the process manager's hook and emptied by nextPassword, both under m_mutex.
    std::deque<std::string> m_passwords;
};

TEST_F(IcePluginManagerTest, PublishesAShortProxyText)
{
    makeCore(kLong, 0);
    const std::string text = m_core->getPluginManagerProxy();
    // A bare UUID without a category, then one endpoint with just host and port. That is 36
    // characters plus at most 26 from ":ssl" to a five-digit port, 62 in all, so the limit of 80
    // below leaves some room.
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-fA-F-]{36}:ssl -h 127\\.0\\.0\\.1 -p [0-9]{1,5}")))
        << text;
    EXPECT_LT(text.size(), 80u);
    // No programs, so there is no registration to wait for and the run can go on the test's own
    // thread.
    m_core->loadPlugins();
    // What the process manager is told for its plug-ins must be the very text the core publishes.
    EXPECT_EQ(text, m_processManager->endpoint);
    Ice::StringSeq interfaces;
    m_manager->getSupportedInterfaces(interfaces);
    EXPECT_EQ((Ice::StringSeq{"::KvrPlugin::IIceSessionManager", "{33D6B555-5DC3-4176-B239-D7787EC33E4A}"}),
              interfaces);
}

TEST_F(IcePluginManagerTest, OnlyTheExactPendingPasswordRegistersAndOnlyItsConnectionGetsObjects)
{
    QxTest::LogCapture log;
    makeCore(kLong, 1);
    startRun();
    const std::string password = nextPassword();
    ASSERT_FALSE(password.empty());
    PluginServantPtr plugin = new PluginServant;
    Ice::Identity made;

    // A pending password alone opens nothing: the connection has not registered yet.
    EXPECT_THROW(over("one")->createInterface(FakeServantFactory::managerId(), made), KvrPlugin::IIcePluginException);
    // One character too many, none at all, and the first one missing. For "password-0=" these are
    // "password-0=x", "" and "assword-0=", so neither a matching beginning nor a matching end is
    // enough.
    for (const std::string& wrong : {password + "x", std::string(), password.substr(1)})
        EXPECT_THROW(registerOver("one", plugin, "refused", wrong), KvrPlugin::IIcePluginException) << wrong;
    // Failed attempts must not leave the connection half registered.
    EXPECT_THROW(over("one")->createInterface(FakeServantFactory::managerId(), made), KvrPlugin::IIcePluginException);
    // Above the message size limit: the receiver drops the connection.
    try {
        // 1 << 20 is 1,048,576 characters. A lost connection shows as an Ice::LocalException,
        // whereas the manager's own exception would mean that the request had been read. The
        // separate connection "big" keeps "one" usable.
        registerOver("big", plugin, "big", std::string(1 << 20, 'p'));
        ADD_FAILURE() << "a 1 MiB password was accepted";
    } catch (const KvrPlugin::IIcePluginException&) {
        ADD_FAILURE() << "a 1 MiB password reached the manager";
    } catch (const Ice::LocalException&) {
    }

    // The refusals above did not use up the pending password, and the connection they came from
    // may still register.
    registerOver("one", plugin, "accepted", password);
    finishRun();
    EXPECT_EQ(1u, m_core->getProcesses().size());
    EXPECT_EQ(0, m_processManager->processes.at(0)->stops());
    // Used up, and no longer pending once the wait is over.
    EXPECT_THROW(registerOver("two", plugin, "late", password), KvrPlugin::IIcePluginException);

    Ice::Identity first;
    Ice::Identity second;
    over("one")->createInterface(FakeServantFactory::managerId(), first);
    // The same interface again must give a second object, not the first one's identity.
    over("one")->createInterface(FakeServantFactory::managerId(), second);
    EXPECT_FALSE(first.name.empty());
    EXPECT_TRUE(first.category.empty());
    EXPECT_NE(first.name, second.name);
    EXPECT_EQ(2u, m_factory->getIceHandOutTable()->size());
    // The returned identity is really served, not merely listed in the table.
    EXPECT_NO_THROW(over("one")->ice_identity(first)->ice_ping());

    // The late attempt with the used password did not make "two" a registered connection.
    EXPECT_THROW(over("two")->createInterface(FakeServantFactory::managerId(), made), KvrPlugin::IIcePluginException);
    // Even a registered connection gets just the interfaces the factory knows. The text of 100,000
    // characters stays below the message limit, so it is the request that is refused and not the
    // connection.
    for (const std::string& typeId : {std::string(), std::string("::KvrPlugin::IIceUnknown"), std::string(100000, 'x')})
        EXPECT_THROW(over("one")->createInterface(typeId, made), KvrPlugin::IIcePluginException);
    // Still the two objects from before: a refused request leaves nothing behind in the table.
    EXPECT_EQ(2u, m_factory->getIceHandOutTable()->size());
    EXPECT_EQ(1u, m_core->getPluginManager()->getRegistrationCount());
    EXPECT_TRUE(log.contains("IcePluginManager::registerPlugin: unable to register plugin \"refused\""));
}

TEST_F(IcePluginManagerTest, APluginsNamesReachTheLogEscaped)
{
    QxTest::LogCapture log;
    makeCore(kLong, 1);
    startRun();
    const std::string password = nextPassword();
    ASSERT_FALSE(password.empty());
    PluginServantPtr plugin = new PluginServant;
    // Written as it is, the name would end the log entry and begin a line that looks like an error
    // of the receiver. The extra "x" forces the refusal that logs it.
    EXPECT_THROW(registerOver("one", plugin, "bad\nERROR - forged", password + "x"),
                 KvrPlugin::IIcePluginException);
    registerOver("one", plugin, "accepted", password);
    finishRun();
    Ice::Identity made;
    // The second way for a plug-in's text into the log, this time also with a carriage return and
    // a terminal escape sequence.
    EXPECT_THROW(over("one")->createInterface("::Bad\r\nERROR - forged\x1b[2J", made),
                 KvrPlugin::IIcePluginException);

    // The doubled backslash expects two visible characters, a backslash and an n, in place of the
    // line break.
    EXPECT_TRUE(log.contains("unable to register plugin \"bad\\nERROR - forged\": password refused"));
    EXPECT_TRUE(log.contains("unable to create interface \"::Bad\\r\\nERROR - forged\\x1b[2J\""));
    // Each entry ends in its own newline, and has no other.
    for (const std::string& line : log.lines()) {
        if (line.find("forged") == std::string::npos)
            continue;
        SCOPED_TRACE(line);
        // The last character is left out because it is the entry's own newline.
        EXPECT_EQ(std::string::npos, line.substr(0, line.size() - 1).find_first_of("\r\n\x1b"));
    }
}

TEST_F(IcePluginManagerTest, AClosedConnectionTakesItsRegistrationAndServants)
{
    makeCore(kLong, 1);
    startRun();
    PluginServantPtr plugin = new PluginServant;
    registerOver("one", plugin, "plugin", nextPassword());
    finishRun();
    Ice::Identity made;
    over("one")->createInterface(FakeServantFactory::managerId(), made);
    // Overwrites made, so the ping further down asks for the second object.
    over("one")->createInterface(FakeServantFactory::managerId(), made);
    ASSERT_EQ(2u, m_factory->getIceHandOutTable()->size());

    closeConnection("one");
    // The receiver clears up on its own threads some time after the close, so the test has to
    // wait.
    ASSERT_TRUE(QxTest::waitUntil([&] { return m_factory->getIceHandOutTable()->size() == 0; },
                                  std::chrono::seconds(30)));
    // Read without another wait: the registration must be gone no later than the servants are.
    EXPECT_EQ(0u, m_core->getPluginManager()->getRegistrationCount());
    // The object must have left the adapter as well as the table, so it is asked for over a fresh
    // connection that can still reach the receiver.
    EXPECT_THROW(over("again")->ice_identity(made)->ice_ping(), Ice::ObjectNotExistException);
    // The same connection name now means a new connection: it must register.
    EXPECT_THROW(over("one")->createInterface(FakeServantFactory::managerId(), made), KvrPlugin::IIcePluginException);
}

// The lines of a bound that were written (those containing marker), and the
// lines they and the bound's summary say were left out.
long long accounted(const std::string& marker, const std::string& summary)
{
    // Matches the note inside a written line. Such a line counts for itself and for those before
    // it: one that names 40 left out adds 41.
    static const std::regex before(R"(\((\d+) more such lines left out before this one\))");
    static const std::regex after(R"(: (\d+) more such lines left out\n?$)");
    long long count = 0;
    std::smatch match;
    for (const std::string& line : QxTest::LogCapture::lines()) {
        // Tested first, because a closing summary stands for the left-out lines but is no refusal
        // itself. Twenty plain lines, one naming 40 and a summary of 25 give 20 + 41 + 25 = 86.
        if (std::regex_search(line, match, after)) {
            // A summary that belongs to another bound adds nothing.
            if (line.find(summary) != std::string::npos)
                count += std::stoll(match[1]);
        } else if (line.find(marker) != std::string::npos) {
            ++count;
            if (std::regex_search(line, match, before))
                count += std::stoll(match[1]);
        }
    }
    return count;
}

TEST_F(IcePluginManagerTest, RepeatedRefusalsAreAnsweredAndLoggedWithinTheBound)
{
    const int repeats = 10000;
    QxTest::LogCapture log;
    makeCore(kLong, 1);
    startRun();
    PluginServantPtr plugin = new PluginServant;
    // "one" has to be registered so that its requests get as far as the check of the interface,
    // while "flood" never registers.
    registerOver("one", plugin, "accepted", nextPassword());
    finishRun();
    Ice::Identity identity;
    identity.name = "refused";
    KvrPlugin::IIcePluginInfo info;
    info.name = "refused";

    struct Row
    {
        const char* name;
        std::function<void()> call;
    };
    // The first row is refused in registerPlugin, the other two in createInterface, so the latter
    // two share one log bound and their numbers add up.
    const Row rows[] = {
        {"RefusedPassword", [&] { over("flood")->registerPlugin(identity, info, "none pending"); }},
        {"UnregisteredConnection",
         [&] {
             Ice::Identity made;
             over("flood")->createInterface(FakeServantFactory::managerId(), made);
         }},
        {"UnknownInterface",
         [&] {
             Ice::Identity made;
             over("one")->createInterface("::KvrPlugin::IIceUnknown", made);
         }},
    };
    // Taken before the first refusal, so the elapsed time can only count too many intervals, never
    // too few. The division rounds down and the 1 added adds the interval in progress: after 2.5
    // intervals it allows 3 lines beyond the first ones.
    const auto start = std::chrono::steady_clock::now();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // From a few threads at once, as a plug-in's own threads would.
        std::atomic<int> answered{0};
        std::vector<std::thread> threads;
        // Four threads with 10000 / 4 = 2500 calls each.
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < repeats / 4; ++i) {
                    try {
                        row.call();
                    } catch (const KvrPlugin::IIcePluginException&) {
                        // Only the manager's own exception counts as an answer, so a call that was
                        // dropped or accepted would be missing from the total.
                        ++answered;
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // Limiting the log must not limit the answers: each caller still gets its refusal.
        EXPECT_EQ(repeats, answered.load());
    }
    // The first lines of each bound, then one per interval begun.
    const std::size_t bound = LogRepeatLimit::kDefaultFirstLines + 1 +
                              static_cast<std::size_t>((std::chrono::steady_clock::now() - start) /
                                                       LogRepeatLimit::kDefaultInterval);
    EXPECT_LE(log.count("ERROR - IcePluginManager::registerPlugin: "), bound);
    EXPECT_LE(log.count("ERROR - IcePluginManager::createInterface: "), bound);
    // The flood neither adds a registration nor costs the accepted one its place.
    EXPECT_EQ(1u, m_core->getPluginManager()->getRegistrationCount());

    // The manager goes with its core, and writes what it left out.
    m_core.reset();
    // Lines written and lines reported as left out must together give every refusal: 10000 here,
    // and 20000 below for the two rows that end in createInterface.
    EXPECT_EQ(repeats, accounted("ERROR - IcePluginManager::registerPlugin: ", "registrations refused: "));
    EXPECT_EQ(2 * repeats, accounted("ERROR - IcePluginManager::createInterface: ", "interfaces refused: "));
}

// Counts the heartbeats that reach a plug-in's connection.
class HeartbeatCounter : public Ice::HeartbeatCallback
{
public:
    // Called on one of Ice's threads while the test polls the count, hence the atomic.
    void heartbeat(const Ice::ConnectionPtr&) override { ++beats; }
    std::atomic<int> beats{0};
};

TEST_F(IcePluginManagerTest, AnIdleRegisteredConnectionStaysOpen)
{
    // Connections idle for a second would be closed by default.
    m_server->destroy();
    // The idle limit has to be set when the communicator is made, so the one from SetUp is
    // replaced before makeCore builds anything on it.
    QxTest::IceProperties properties = sslProperties();
    properties["Ice.ACM.Server.Timeout"] = "1";
    m_server = QxTest::makeIceCommunicator(properties);
    makeCore(kLong, 1);
    startRun();
    PluginServantPtr plugin = new PluginServant;
    registerOver("idle", plugin, "plugin", nextPassword());
    finishRun();
    IceUtil::Handle<HeartbeatCounter> counter = new HeartbeatCounter;
    // Set after the registration, on the same connection, because "idle" still names the one that
    // was opened there.
    over("idle")->ice_getConnection()->setHeartbeatCallback(counter);

    // Heartbeats come only while the receiver keeps the idle connection.
    ASSERT_TRUE(QxTest::waitUntil([&] { return counter->beats >= 4; }, std::chrono::seconds(30)));
    EXPECT_EQ(1u, m_core->getPluginManager()->getRegistrationCount());
    Ice::Identity made;
    // A connection silently opened anew would not be registered and would be refused, so success
    // shows that the original one lasted.
    EXPECT_NO_THROW(over("idle")->createInterface(FakeServantFactory::managerId(), made));
}

// Requests a plug-in's generated code would never send.
struct ForgedCase
{
    const char* name;
    const char* operation;
    Ice::OperationMode mode;
    // Writes the arguments that go inside the request's encapsulation.
    std::function<void(Ice::OutputStream&)> write;
    // Chooses the expected error: a known operation fails while its request is read or checked, an
    // unknown one is not found at all.
    bool operationExists;
};

// In Ice's encoding a size below 255 is one byte, and the byte 255 says that a four-byte size
// follows. This one claims 2,147,483,647 elements with just four more bytes behind it, so it has
// to be refused by comparison with what is left in the request.
void forgedSize(Ice::OutputStream& out)
{
    out.write(Ice::Byte(255));
    out.write(Ice::Int(0x7FFFFFFF));
    out.write(Ice::Int(0));
}

void PrintTo(const ForgedCase& c, std::ostream* out)
{
    *out << c.name;
}

class IcePluginManagerForgedTest : public IcePluginManagerTest, public ::testing::WithParamInterface<ForgedCase>
{
};

TEST_P(IcePluginManagerForgedTest, IsRefusedAndTheManagerGoesOn)
{
    const ForgedCase& c = GetParam();
    makeCore(kLong, 0);
    // ice_invoke takes the arguments as a complete encapsulation, so the frame is well formed and
    // only its contents are forged.
    Ice::OutputStream out(m_client);
    out.startEncapsulation();
    c.write(out);
    out.endEncapsulation();
    Ice::ByteSeq in;
    out.finished(in);
    Ice::ByteSeq reply;
    // The receiver's failure to read the request is a local exception on its side, which Ice
    // reports to the caller as UnknownLocalException.
    if (c.operationExists)
        EXPECT_THROW(m_manager->ice_invoke(c.operation, c.mode, in, reply), Ice::UnknownLocalException);
    else
        EXPECT_THROW(m_manager->ice_invoke(c.operation, c.mode, in, reply), Ice::OperationNotExistException);
    // The same proxy must still get a normal answer, with both interfaces of FakeServantFactory.
    Ice::StringSeq interfaces;
    EXPECT_NO_THROW(m_manager->getSupportedInterfaces(interfaces));
    EXPECT_EQ(2u, interfaces.size());
}

// Besides false sizes, two rows send well-formed arguments with the wrong operation mode: Ice
// compares the mode in the request with the one the operation was declared with and refuses a
// mismatch.
INSTANTIATE_TEST_SUITE_P(
    Cases, IcePluginManagerForgedTest,
    ::testing::Values(
        ForgedCase{"IdentityNameCount", "registerPlugin", Ice::Normal, forgedSize, true},
        ForgedCase{"PasswordCount", "registerPlugin", Ice::Normal,
                   [](Ice::OutputStream& out) {
                       // Seven readable strings come first, the identity's name and category among
                       // them, so the false size turns up later in the request than in the first
                       // row.
                       for (int i = 0; i < 7; ++i)
                           out.write(std::string("x"));
                       forgedSize(out);
                   },
                   true},
        ForgedCase{"TypeIdCount", "createInterface", Ice::Normal, forgedSize, true},
        ForgedCase{"CreateInterfaceIdempotent", "createInterface", Ice::Idempotent,
                   [](Ice::OutputStream& out) { out.write(std::string(FakeServantFactory::managerId())); }, true},
        ForgedCase{"GetSupportedInterfacesNormal", "getSupportedInterfaces", Ice::Normal,
                   [](Ice::OutputStream&) {}, true},
        ForgedCase{"UnknownOperation", "registerPlugins", Ice::Normal, [](Ice::OutputStream&) {}, false}),
    [](const ::testing::TestParamInfo<ForgedCase>& info) { return std::string(info.param.name); });

// What the second plug-in does around the stop; the first one answers in every case.
enum class Second { Answers, LosesItsConnection, DoesNotAnswer };

struct StopCase
{
    const char* name;
    Second second;
    int timeoutMs; // also the limit of each shut-down call
    // Holds for both processes: one failed shut-down also ends the plug-in that answered.
    bool killed;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class IcePluginManagerStopTest : public IcePluginManagerTest, public ::testing::WithParamInterface<StopCase>
{
protected:
    // Outlives the plug-in's dispatch that waits on it: the communicators go
    // in TearDown, before the fixture's members.
    QxTest::Gate hold;
};

TEST_P(IcePluginManagerStopTest, KillsThePluginsOnlyWhenAShutDownFailed)
{
    const StopCase& c = GetParam();
    QxTest::LogCapture log;
    makeCore(c.timeoutMs, 2);
    startRun();
    // Both register under one name: each registration is kept all the same.
    PluginServantPtr first = new PluginServant;
    // Only the case without an answer gets the gate; elsewhere shutDown returns at once.
    PluginServantPtr second = new PluginServant(c.second == Second::DoesNotAnswer ? &hold : nullptr);
    // nextPassword waits for the matching start, so each plug-in registers with its own program's
    // password.
    registerOver("p0", first, "plugin", nextPassword());
    registerOver("p1", second, "plugin", nextPassword());
    finishRun();
    ASSERT_EQ(2u, m_core->getProcesses().size());
    ASSERT_EQ(2u, m_core->getPluginManager()->getRegistrationCount());
    if (c.second == Second::LosesItsConnection) {
        closeConnection("p1");
        // Without this wait the stop could begin while the closed connection still counts as
        // registered.
        ASSERT_TRUE(QxTest::waitUntil([&] { return m_core->getPluginManager()->getRegistrationCount() == 1; },
                                      std::chrono::seconds(30)));
    }

    const auto stopStart = std::chrono::steady_clock::now();
    m_core->unloadPlugins();
    // Measured before the gate opens, so it covers just the stop. Where no answer comes, the limit
    // checked below is 15000 / 3 = 5000 ms, well over the shared 1 s and well under a full call.
    const auto stopTook = std::chrono::steady_clock::now() - stopStart;
    // Lets the held shutDown return; otherwise destroying the client's communicator in TearDown
    // would wait for that dispatch without end.
    hold.open();
    // A plug-in that holds shutDown is given up after a bound shared by all
    // (1 s), far short of the limit of the other calls.
    if (c.second == Second::DoesNotAnswer)
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(stopTook).count(), c.timeoutMs / 3)
            << "ms to stop the plug-ins";
    EXPECT_EQ(1, first->calls.load());
    // With its connection gone the second plug-in cannot be called any more, so its count stays 0.
    EXPECT_EQ(c.second == Second::LosesItsConnection ? 0 : 1, second->calls.load());
    // A stop count of exactly 1 also rules out that a process is stopped twice.
    for (const std::shared_ptr<FakeProcess>& process : m_processManager->processes)
        EXPECT_EQ(c.killed ? 1 : 0, process->stops());
    EXPECT_TRUE(m_core->getProcesses().empty());
    if (c.second == Second::DoesNotAnswer)
        EXPECT_TRUE(log.contains("IcePluginManager::shutDown: unable to terminate plugin!"));
    // The second stop at the end finds nothing left to do.
    m_core->unloadPlugins();
    // The repeated stop must not call the plug-in again.
    EXPECT_EQ(1, first->calls.load());
    // Holds for the failed cases too, as the second stop has no plug-in left that could fail.
    EXPECT_TRUE(log.contains("IcePluginManager::shutDown: successfully shut down all plugins"));
}

// The shut-down call that gets no answer ends at the limit, which is also the
// start run's wait for each registration: long enough that both register
// first on a busy machine under ThreadSanitizer.
const int kRegisteredFirst = 15000;

// The two cases in which nothing hangs can take the long limit, since they end on an event and not
// on the time running out.
INSTANTIATE_TEST_SUITE_P(Cases, IcePluginManagerStopTest,
                         ::testing::Values(StopCase{"AllAnswer", Second::Answers, kLong, false},
                                           StopCase{"ALostConnection", Second::LosesItsConnection, kLong, true},
                                           StopCase{"NoAnswer", Second::DoesNotAnswer, kRegisteredFirst, true}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

} // namespace
