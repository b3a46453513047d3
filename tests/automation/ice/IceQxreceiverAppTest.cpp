// The Ice application object's operations as a client with the token calls
// them: before and after Start, settings keys, settings files, event
// handlers and the exit call-back.
#include "IceAutomationFixture.h"

#include "app/ReceiverProgramInfo.h"
#include "app/UserProperties.h"
#include "automation/IceQxreceiverApp.h"

#include <QFile>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace QxAutomationTest {
namespace {

using KvrQxreceiver::IIceFailedException;
using KvrQxreceiver::IIceInvalidArgumentException;
using KvrQxreceiver::IIcePendingException;

class IceQxreceiverAppTest : public IceAutomationFixture
{
protected:
    IceQxreceiverAppTest() { enable(); }

    // The name is appended unchecked, so "no-folder/x.cfg" gives a path inside a folder that does
    // not exist.
    std::string file(const std::string& name) const { return home.path().toStdString() + "/" + name; }
    // Binary mode keeps line ends such as \r\n exactly as given. The stream closes on return, so a
    // load may follow at once.
    static void writeFile(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // A file that cannot be opened reads as an empty string, which then fails the caller's
    // searches.
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(IceQxreceiverAppTest, RefusesStopSessionsAndPanelsUntilStartThenServesThem)
{
    std::string version;
    app()->GetVersion(version);
    EXPECT_EQ(Receiver::ReceiverProgramInfo::instance()->getVersion().toStdString(), version);

    KvrQxreceiver::IIceSessionPrx session;
    KvrQxreceiver::IIceControlPanelPrx panel;
    EXPECT_THROW(app()->Stop(), IIcePendingException);
    EXPECT_THROW(app()->CreateReceiverSession(session), IIcePendingException);
    EXPECT_THROW(app()->CreateControlPanel(panel), IIcePendingException);
    // The refused Stop must not have reached the application.
    EXPECT_EQ(0, application.exits.load());
    // The two refusals differ in the log: the control panel's leaves an error line, the session's
    // leaves no line naming its method.
    EXPECT_EQ(1, log.count("ERROR - IceQxreceiverApp::CreateControlPanel: Not connected!"));
    EXPECT_EQ(0, log.count("IceQxreceiverApp::CreateReceiverSession"));

    startWhileWaiting();
    EXPECT_TRUE(Receiver::AutomationControls::isStarted());
    app()->Start(); // a second Start changes nothing
    EXPECT_TRUE(Receiver::AutomationControls::isStarted());

    // The program has no session or control-panel objects yet: each request
    // fails and says so.
    callWhileGuiRuns([&] { EXPECT_THROW(app()->CreateReceiverSession(session), IIceFailedException); });
    // Called straight from the GUI thread, so the answer has to come without that thread's help,
    // unlike the session request above.
    EXPECT_THROW(app()->CreateControlPanel(panel), IIceFailedException);
    // Exactly one line each also shows that the requests refused before Start never got as far as
    // the factory.
    EXPECT_EQ(1, log.count("ERROR - UnavailableIceObjectFactory::createSession"));
    EXPECT_EQ(1, log.count("ERROR - UnavailableIceObjectFactory::createControlPanel"));

    app()->DisableSplash();
    EXPECT_FALSE(Receiver::StartupOptions::instance().splashRequested);

    app()->Stop();
    EXPECT_EQ(1, application.exits.load());
    // Out of order: a second Stop and a session after Stop.
    app()->Stop();
    // Every Stop asks the application to exit again; it is only the event handler that is told
    // once, as OneHandlerAtATimeOnLoopbackOnly checks.
    EXPECT_EQ(2, application.exits.load());
    // Stop does not bring back the state before Start: the request now fails instead of being
    // reported as pending.
    callWhileGuiRuns([&] { EXPECT_THROW(app()->CreateReceiverSession(session), IIceFailedException); });
}

TEST_F(IceQxreceiverAppTest, SettingsTakeTheShortNameToReadAndTheFullKeyToWrite)
{
    struct Case
    {
        const char* key;
        const char* value;
        bool accepted;
    };
    // Order matters: "2048" is stored before "lots" is refused for the same key, so reading 2048
    // further down shows that a refused write leaves the old value.
    const Case writes[] = {
        {"Qxreceiver.Log.Level", "DEBUG", true},
        {"Qxreceiver.Log.MaxFileSize", "2048", true},
        {"Qxreceiver.Session.3.Hostname", "sender-3", true},
        {"Log.Level", "WARN", false},                   // the short name is not a key here
        {"Qxreceiver.No.Such.Key", "1", false},         // neither registered nor per session
        {"Qxreceiver.Log.MaxFileSize", "lots", false},  // does not convert
        {"Qxreceiver.Log.IsFileLoggerEnabled", "maybe", false},
        {"", "", false},
    };
    for (const Case& write : writes) {
        SCOPED_TRACE(write.key);
        if (write.accepted)
            EXPECT_NO_THROW(app()->SetProperty(write.key, write.value));
        else
            EXPECT_THROW(app()->SetProperty(write.key, write.value), IIceInvalidArgumentException);
    }
    struct Read
    {
        const char* name;
        const char* value; // null: refused
    };
    // A name is the key without its "Qxreceiver." prefix: "Log.Level" reads what was written as
    // "Qxreceiver.Log.Level". IsFileLoggerEnabled was only offered "maybe", which was refused, so
    // "1" is the value it had before, with true given as a digit.
    const Read reads[] = {
        {"Log.Level", "DEBUG"},
        {"Log.MaxFileSize", "2048"},
        {"Session.3.Hostname", "sender-3"},
        {"Log.IsFileLoggerEnabled", "1"},
        {"Qxreceiver.Log.Level", nullptr}, // the full key is not a name here
        {"No.Such.Key", nullptr},
        {"", nullptr},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.name);
        std::string value;
        if (read.value) {
            app()->GetProperty(read.name, value);
            EXPECT_EQ(read.value, value);
        } else {
            EXPECT_THROW(app()->GetProperty(read.name, value), IIceInvalidArgumentException);
        }
    }
    // A refused write must not register the key as a side effect.
    EXPECT_FALSE(store->containsKey("Qxreceiver.No.Such.Key"));
}

TEST_F(IceQxreceiverAppTest, SettingsFilesBeforeStartRunInTheStartUpWait)
{
    // One line ends in \r\n and the other in \n. The searches in the saved file expect a bare \n
    // after each value, so a \r kept as part of the file name would fail them.
    writeFile(file("load.cfg"), "# comment\r\nQxreceiver.Log.Filename=/tmp/loaded.log\r\nQxreceiver.Log.Level=WARN\n");
    // The client needs a thread of its own because this one is held in waitForStart, which has to
    // carry out the load and the save. Start comes last, as it ends that wait.
    std::thread clientThread([&] {
        EXPECT_NO_THROW(app()->LoadProperties(file("load.cfg")));
        EXPECT_NO_THROW(app()->SaveProperties(file("saved.cfg")));
        app()->Start();
    });
    server->waitForStart();
    // The wait can end before the client has its answer to Start. Joining here also matters
    // because destroying a thread that is still joinable terminates the program.
    clientThread.join();
    EXPECT_EQ("WARN", store->getProperty("Qxreceiver.Log.Level")->getValue());
    const std::string saved = readFile(file("saved.cfg"));
    EXPECT_NE(std::string::npos, saved.find("\nQxreceiver.Log.Filename=/tmp/loaded.log\n"));
    EXPECT_NE(std::string::npos, saved.find("\nQxreceiver.Log.Level=WARN\n"));
    struct stat info;
    ASSERT_EQ(0, ::stat(file("saved.cfg").c_str(), &info));
    // The mask drops the file-type bits and leaves the permissions: only the owner may read or
    // write the saved settings.
    EXPECT_EQ(0600u, info.st_mode & 0777);
}

TEST_F(IceQxreceiverAppTest, SettingsFilesAreRegularFilesOnly)
{
    ASSERT_EQ(0, ::mkfifo(file("fifo").c_str(), 0600));
    ASSERT_EQ(0, ::mkdir(file("folder").c_str(), 0700));
    {
        // The inner block closes the stream, so the setting is on disk before truncate changes the
        // file's size.
        std::ofstream big(file("big.cfg"), std::ios::binary);
        big << "Qxreceiver.Log.Level=ERROR\n";
    }
    // Growing the file pads it with zero bytes to 16777217, one more than 16 MiB. The valid line
    // stays at the front, so a loader that applied what it read before noticing the size would set
    // the level to ERROR.
    ASSERT_EQ(0, ::truncate(file("big.cfg").c_str(), 16 * 1024 * 1024 + 1));
    startWhileWaiting();

    struct Case
    {
        const char* name;
        bool load;
        bool fails;
    };
    const Case cases[] = {
        {"fifo", true, true},     // without a writer: would block a plain read
        {"fifo", false, true},    // without a reader
        {"folder", true, true},   {"folder", false, true},
        {"big.cfg", true, true},  // over 16 MiB: nothing applied
        {"missing.cfg", true, false}, // only logged
        {"no-folder/x.cfg", false, true},
    };
    for (const Case& c : cases) {
        // The same name appears for both directions, so the trace adds which one failed, as in
        // "fifo load".
        SCOPED_TRACE(std::string(c.name) + (c.load ? " load" : " save"));
        callWhileGuiRuns([&] {
            const std::string path = file(c.name);
            if (c.fails)
                EXPECT_THROW(c.load ? app()->LoadProperties(path) : app()->SaveProperties(path),
                             IIceFailedException);
            else
                EXPECT_NO_THROW(c.load ? app()->LoadProperties(path) : app()->SaveProperties(path));
        });
    }
    // Still the level from before the loads, so nothing from big.cfg was applied.
    EXPECT_EQ("INFO", store->getProperty("Qxreceiver.Log.Level")->getValue());
    EXPECT_EQ(1, log.count("ERROR - Properties::load - config file " + file("missing.cfg") + " doesn't exist"));
    struct stat info;
    // lstat looks at the path itself; a save that put a regular file in the FIFO's place would
    // show here.
    ASSERT_EQ(0, ::lstat(file("fifo").c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(IceQxreceiverAppTest, OneHandlerAtATimeOnLoopbackOnly)
{
    // Starts as true so that the false below can only come from the server's answer.
    bool installed = true;
    app()->IsEventHandlerInstalled(installed);
    EXPECT_FALSE(installed);
    EXPECT_THROW(app()->RemoveEventHandler(), IIceFailedException);
    EXPECT_THROW(app()->AddEventHandler(nullptr), IIceInvalidArgumentException);

    const RecordingAppEventsPtr first = new RecordingAppEvents();
    const KvrQxreceiver::IIceAppEventsPrx handler = addHandler(first);
    app()->AddEventHandler(handler);
    // Adding the same handler again is accepted but not counted: a single RemoveEventHandler below
    // leaves none installed.
    app()->AddEventHandler(handler);

    // Endpoints elsewhere, or none to check, are refused and change nothing.
    const char* const refused[] = {
        "h:tcp -h 192.0.2.1 -p 4000",
        "h:tcp -h 127.0.0.1 -p 4000:tcp -h 192.0.2.1 -p 4000",
        "h:ssl -h \"2001:db8::1\" -p 4000",
        "h:tcp -h localhost -p 4000",
        "h:tcp -h 0.0.0.0 -p 4000",
        "h@SomeAdapter",
        "h",
    };
    // One endpoint elsewhere is enough to refuse a proxy that also has a loopback one. "localhost"
    // is refused too, being a name and not a numeric loopback address.
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_THROW(app()->AddEventHandler(KvrQxreceiver::IIceAppEventsPrx::uncheckedCast(client->stringToProxy(text))),
                     IIceInvalidArgumentException);
    }
    const char* const accepted[] = {"h:tcp -h 127.0.0.1 -p 4000", "h:ssl -h 127.8.9.10 -p 4000",
                                    "h:tcp -h \"::1\" -p 4000"};
    for (const char* text : accepted) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(KvrQxreceiver::IceQxreceiverApp::isLoopbackOnly(client->stringToProxy(text)));
    }
    app()->IsEventHandlerInstalled(installed);
    EXPECT_TRUE(installed);

    app()->RemoveEventHandler();
    EXPECT_THROW(app()->RemoveEventHandler(), IIceFailedException);
    app()->AddEventHandler(handler);

    startWhileWaiting();
    app()->Stop();
    // Told before Stop returned, and only once.
    EXPECT_EQ(1, first->exits.load());
    app()->Stop();
    EXPECT_EQ(1, first->exits.load());

    // Once the server is gone, an exit reaches no handler.
    const RecordingAppEventsPtr later = new RecordingAppEvents();
    StandInApplication secondApplication;
    Receiver::AutomationControls::setInstance(nullptr);
    // The factory and the new server must share one token, and the fixture's token and server are
    // replaced with them so that later calls address the new server.
    token = std::make_shared<KvrQxreceiver::IceAutomationToken>();
    KvrQxreceiver::IceAppFactory::setInstance(new KvrQxreceiver::IceQxreceiverAppFactory(token));
    server = new Receiver::IceAutomationControls(token);
    Receiver::AutomationControls::setInstance(server);
    server->enableReceiverApp(&secondApplication);
    app()->AddEventHandler(addHandler(later));
    // The handler was added just before, so a count of zero is due to the server being gone and
    // not to a missing handler.
    Receiver::AutomationControls::destroyInstance();
    secondApplication.exit();
    EXPECT_EQ(0, later->exits.load());
}

TEST_F(IceQxreceiverAppTest, AHandlerThatNeverAnswersHoldsStopOnlyUntilItsTimeOut)
{
    const RecordingAppEventsPtr silent = new RecordingAppEvents(true);
    app()->AddEventHandler(addHandler(silent));
    startWhileWaiting();
    writeFile(file("load.cfg"), "Qxreceiver.Log.Level=ERROR\n");

    // Stop blocks until the handler's time-out, so it runs on another thread and leaves this one
    // free to run GUI work.
    std::future<void> stop = std::async(std::launch::async, [&] { app()->Stop(); });
    // Only once the handler has been entered is Stop known to be waiting, which is the moment the
    // load below has to fall into.
    ASSERT_TRUE(silent->entered.wait());
    // The GUI thread still serves clients while Stop waits for the handler.
    callWhileGuiRuns([&] { app()->LoadProperties(file("load.cfg")); });
    EXPECT_EQ("ERROR", store->getProperty("Qxreceiver.Log.Level")->getValue());
    ASSERT_EQ(std::future_status::ready, stop.wait_for(std::chrono::seconds(60)));
    EXPECT_NO_THROW(stop.get());
    EXPECT_FALSE(silent->release.isOpen()) << "Stop returned before the handler answered";
    // The exit goes ahead even though the handler never answered.
    EXPECT_EQ(1, application.exits.load());
}

TEST_F(IceQxreceiverAppTest, AClientThatLeavesWhileItsLoadWaitsForTheGuiLeavesTheServerServing)
{
    startWhileWaiting();
    writeFile(file("load.cfg"), "Qxreceiver.Log.Level=ERROR\n");
    // A communicator of its own, so that cutting its connection leaves the fixture's client
    // untouched.
    Ice::CommunicatorPtr leaving = QxTest::makeIceCommunicator(clientProperties());
    const KvrQxreceiver::IIceAppPrx proxy = KvrQxreceiver::IIceAppPrx::uncheckedCast(
        leaving->stringToProxy(server->getProxyString())->ice_context(tokenContext(token->value())));
    // This thread does not run its events: the load waits for it.
    Ice::AsyncResultPtr pending = proxy->begin_LoadProperties(file("load.cfg"));
    // The log line proves that the server has taken the request; closing earlier could keep the
    // load from ever arriving.
    ASSERT_TRUE(QxTest::waitUntil([&] { return log.contains("DEBUG - IceQxreceiverApp::LoadProperties"); },
                                  std::chrono::seconds(60)));
    // A forceful close does not wait for the outstanding call. Its reply could not come anyway
    // while this thread runs no events.
    proxy->ice_getCachedConnection()->close(Ice::ConnectionCloseForcefully);
    EXPECT_THROW(proxy->end_LoadProperties(pending), Ice::LocalException);
    leaving->destroy();

    // The load's work reaches the GUI thread a moment after its log line;
    // it runs when this thread comes to it, and the server still answers.
    EXPECT_TRUE(QxTest::waitUntil(
        [&] {
            // Each round runs GUI events for at most 10 ms, then looks at the store again.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return store->getProperty("Qxreceiver.Log.Level")->getValue() == "ERROR";
        },
        std::chrono::seconds(60)))
        << "the load ran when the GUI thread came to it";
    callWhileGuiRuns([&] {
        std::string value;
        app()->GetProperty("Log.Level", value);
        EXPECT_EQ("ERROR", value);
    });
}

TEST_F(IceQxreceiverAppTest, FiftyConcurrentCallsAllAnswer)
{
    startWhileWaiting();
    writeFile(file("load.cfg"), "Qxreceiver.Log.Level=WARN\n");
    std::atomic<int> answered{0};
    callWhileGuiRuns([&] {
        std::vector<std::future<void>> calls;
        for (int i = 0; i < 50; ++i) {
            // The loop counter is copied because it moves on while the call runs. The futures are
            // also collected inside callWhileGuiRuns, since the loads among the calls need the GUI
            // thread.
            calls.push_back(std::async(std::launch::async, [&, i] {
                const std::string key = "Qxreceiver.Session." + std::to_string(i) + ".Hostname";
                // Of 0 to 49, 17 calls write a key of their own, 17 read and 16 load the same
                // file.
                switch (i % 3) {
                case 0:
                    app()->SetProperty(key, "host-" + std::to_string(i));
                    break;
                case 1: {
                    std::string value;
                    app()->GetProperty("Log.MaxFileSize", value);
                    break;
                }
                default:
                    app()->LoadProperties(file("load.cfg"));
                }
                // Reached only when the call did not throw; atomic because the calls finish on
                // many threads.
                ++answered;
            }));
        }
        // get rethrows what a call threw, so a failure ends the test here and is not lost.
        for (std::future<void>& call : calls)
            call.get();
    });
    EXPECT_EQ(50, answered.load());
    // 48 is the last multiple of 3 below 50, so this is the last key written; the loads running
    // alongside must not have lost it.
    EXPECT_EQ("host-48", store->getProperty("Qxreceiver.Session.48.Hostname")->getValue());
}

} // namespace
} // namespace QxAutomationTest
