// The application object and the control panel, called as a client's
// threads call them, against the component server's interface table, the
// real settings store and doubles of the application and the director.
#include "automation/CoQxreceiverApp.h"
#include "AutomationDoubles.h"
#include "LogCapture.h"
#include "SettingsTestSupport.h"
#include "app/AutomationControls.h"
#include "app/IReceiverApplication.h"
#include "app/NullAutomationControls.h"
#include "app/ReceiverProgramInfo.h"
#include "app/StartupOptions.h"
#include "automation/CoQxreceiverClassFactory.h"
#include "automation/CoQxreceiverControlPanel.h"
#include "automation/CoQxreceiverException.h"
#include "automation/ComAutomationControls.h"
#include "automation/ICoQxreceiverSessionFactory.h"
#include "core/CustomEventObject.h"
#include "core/Exception.h"
#include "platform/ComFaultInjection.h"
#include "platform/ComPtr.h"
#include "platform/ComServerProcess.h"
#include "support/EventLoop.h"
#include "support/Gate.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Platform::ComPtr;
using QxAutomationTest::RecordingAppEvents;
using QxAutomationTest::RecordingAutomationDirector;
using Receiver::AutomationControls;

// The receiver's application object as far as the automation objects use it.
class FakeApplication : public Receiver::IReceiverApplication
{
public:
    int main(int&, char**, const Ice::InitializationData&) override { return 0; }
    int run(int&, char**) override { return 0; }
    Receiver::IUiDirector* getUiDirector() override { return nullptr; }
    // The count goes up before stopFailure runs, so a stop that throws is still counted. An empty
    // stopFailure makes the stop succeed.
    void stop() override
    {
        stops.fetch_add(1);
        if (stopFailure)
            stopFailure();
    }
    // Emitting exitSignal here is what lets a test see whether an orderly Stop reaches the
    // installed event handler.
    void exit() override
    {
        exits.fetch_add(1);
        exitSignal.emit();
    }

    // Atomic because the automation objects may call in from a client's thread while the test's
    // own thread reads the counts.
    std::atomic<int> stops{0};
    std::atomic<int> exits{0};
    std::function<void()> stopFailure;
};

// A session object made by a test's session factory.
class StubSession : public Receiver::CoQxreceiverUnknownTemplate<ICoQxreceiverSession>
{
public:
    // The tests that make this object look only at whether it was handed over and at its reference
    // count, so its methods have nothing to do but refuse.
    StubSession() : CoQxreceiverUnknownTemplate<ICoQxreceiverSession>(IID_ICoQxreceiverSession) {}
    HRESULT Connect(BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return E_NOTIMPL; }
    HRESULT AddEventHandler(ICoQxreceiverSessionEvents*) override { return E_NOTIMPL; }
    HRESULT RemoveEventHandler() override { return E_NOTIMPL; }
    HRESULT IsEventHandlerInstalled(LONG*) override { return E_NOTIMPL; }
    HRESULT ShowAuthenticationDialogs() override { return E_NOTIMPL; }
    HRESULT HideAuthenticationDialogs() override { return E_NOTIMPL; }
    HRESULT IsConnected(LONG*) override { return E_NOTIMPL; }
    HRESULT CreateVirtualDisplay(ICoQxreceiverVirtualDisplay**) override { return E_NOTIMPL; }
};

class ScriptedSessionFactory : public Receiver::ICoQxreceiverSessionFactory
{
public:
    // The script decides the outcome of a creation: it may return an object, return null or throw.
    explicit ScriptedSessionFactory(std::function<ICoQxreceiverSession*()> make) : m_make(std::move(make)) {}
    ICoQxreceiverSession* createSession(Receiver::IAutomationDirector* director) override
    {
        // Both observations are recorded before the script runs, so they can be checked even for a
        // script that throws.
        seenDirector = director;
        ranOn = QThread::currentThread();
        return m_make();
    }
    Receiver::IAutomationDirector* seenDirector = nullptr;
    QThread* ranOn = nullptr;

private:
    std::function<ICoQxreceiverSession*()> m_make;
};

// A BSTR that frees itself.
class Text
{
public:
    // The object owns the string it allocates here and frees it in the destructor. Copying is
    // deleted because two owners would free the same BSTR twice.
    explicit Text(const std::string& utf8) : m_text(Platform::bstrFromUtf8(utf8)) {}
    Text() = default;
    ~Text() { SysFreeString(m_text); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    BSTR get() const { return m_text; }
    // For use as an out parameter. The old string is freed first and the pointer cleared, so the
    // same Text can receive several results, and after a failed call a null get() means that the
    // call stored nothing.
    BSTR* put()
    {
        SysFreeString(m_text);
        m_text = nullptr;
        return &m_text;
    }
    std::string utf8() const { return Platform::bstrToUtf8(m_text); }

private:
    BSTR m_text = nullptr;
};

// The thread that runs the test also plays the GUI thread: work handed over by a client runs only
// while this thread serves events. Each test gets a temporary home, a settings store, a log
// capture and a server that is not started, and must release its automation objects before it
// ends.
class CoQxreceiverAppTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so the home exists before the
    // store is made and outlives it.
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QxAppTest::LogCapture log;
    RecordingAutomationDirector director;
    FakeApplication application;
    // Kept beside the installed instance for calls that AutomationControls does not offer, such as
    // findGitCookie. It must be set again whenever a test installs another server, and not used
    // after destroyInstance.
    Receiver::ComAutomationControls* server = nullptr;

    CoQxreceiverAppTest()
    {
        // Startup options and the shutdown flag belong to the whole process, so they are reset
        // here as well as in the destructor; an earlier test could otherwise change the outcome.
        Receiver::StartupOptions::instance().reset();
        Utilities::CustomEventObject::setShutdownStarted(false);
        // A new server: not started.
        server = new Receiver::ComAutomationControls(Receiver::CoQxreceiverClassFactory::Creator());
        AutomationControls::setInstance(server);
        Receiver::CoQxreceiverClassFactory::setApplication(&application);
    }
    ~CoQxreceiverAppTest() override
    {
        // Deferred deletions of work objects run while the application lives.
        QxTest::processEventsUntil([] { return false; }, 20);
        // The class factory holds a plain pointer to a member of this fixture. It is cleared in
        // the destructor's body, which runs before the members are destroyed.
        Receiver::CoQxreceiverClassFactory::setApplication(nullptr);
        AutomationControls::setInstance(new Receiver::NullAutomationControls());
        Receiver::ICoQxreceiverSessionFactory::install(nullptr);
        // A test that leaves early through a failed ASSERT may not reach its own disarm call, and
        // the fault would then strike the next test.
        Platform::ComFaultInjection::disarmAll();
        Utilities::CustomEventObject::setShutdownStarted(false);
        Receiver::StartupOptions::instance().reset();
    }

    void SetUp() override
    {
        // The server is already installed at this point, so the expected 0 also shows that the
        // server itself is not counted as an object.
        ASSERT_EQ(Platform::ComServerProcess::count(), 0u) << "objects of an earlier test live";
    }
    // Runs after the test body's local pointers have been released and before the fixture's
    // destructor, so an object counted here was really left behind.
    void TearDown() override { EXPECT_EQ(Platform::ComServerProcess::count(), 0u) << "objects left behind"; }

    ComPtr<ICoQxreceiverApp> makeApp()
    {
        return ComPtr<ICoQxreceiverApp>(CoQxreceiverApp::create(&director, &application));
    }

    // Runs the call on a client thread while the GUI thread serves events.
    HRESULT onClientThread(const std::function<HRESULT()>& call)
    {
        // The flag is set after the result is written, and the result is read only after the join,
        // so the plain HRESULT needs no lock.
        std::atomic<bool> done{false};
        HRESULT result = E_UNEXPECTED;
        std::thread client([&] {
            result = call();
            done.store(true);
        });
        // This thread must serve events instead of simply joining: a call that hands work to the
        // GUI thread waits for it, and a bare join would leave both threads waiting for each
        // other.
        EXPECT_TRUE(QxTest::processEventsUntil([&] { return done.load(); }, 60000))
            << "the call did not return";
        // The join happens even when the expectation above failed, because destroying a thread
        // that is still joinable ends the process.
        client.join();
        return result;
    }

    // The property is used without a check, so ask only for a key that the store is expected to
    // hold.
    std::string setting(const std::string& key) { return store->getProperty(key)->getValue(); }
};

} // namespace

// The same rows run twice, before and after Start. Before it each call must answer E_PENDING and
// leave the out pointer null; after it the answer is the row's afterStart.
TEST_F(CoQxreceiverAppTest, StopAndTheMakersWaitForStart)
{
    ComPtr<ICoQxreceiverApp> app = makeApp();
    struct Row
    {
        const char* name;
        std::function<HRESULT(IUnknown** out)> call;
        HRESULT afterStart;
    };
    const Row rows[] = {
        {"CreateControlPanel",
         [&](IUnknown** out) {
             // The cast gives calls with different interface types one signature, so a single
             // table can hold them.
             return app->CreateControlPanel(reinterpret_cast<ICoQxreceiverControlPanel**>(out));
         },
         S_OK},
        // No sessions in this receiver: a failure, logged, not a lack of memory.
        {"CreateReceiverSession",
         [&](IUnknown** out) {
             return app->CreateReceiverSession(reinterpret_cast<ICoQxreceiverSession**>(out));
         },
         E_FAIL},
        {"Stop",
         [&](IUnknown** out) {
             *out = nullptr;
             return app->Stop();
         },
         S_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from a non-null pointer proves that a refused maker clears it. Stop has no out
        // parameter, so its row clears the pointer itself.
        IUnknown* out = reinterpret_cast<IUnknown*>(&application); // anything but null
        EXPECT_EQ(onClientThread([&] { return row.call(&out); }), E_PENDING);
        EXPECT_EQ(out, nullptr);
    }
    // A Stop refused with E_PENDING must not have reached the application.
    EXPECT_EQ(application.stops.load(), 0);

    EXPECT_EQ(onClientThread([&] { return app->Start(); }), S_OK);
    // A repeated Start succeeds too, so a client need not know whether the server is running.
    EXPECT_EQ(onClientThread([&] { return app->Start(); }), S_OK);
    EXPECT_TRUE(AutomationControls::isStarted());

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IUnknown* out = nullptr;
        EXPECT_EQ(onClientThread([&] { return row.call(&out); }), row.afterStart);
        // Only CreateControlPanel leaves an object: CreateReceiverSession fails, and Stop succeeds
        // without making one. The object is released at once, as TearDown expects a count of 0.
        EXPECT_EQ(out != nullptr, row.afterStart == S_OK && std::string(row.name) != "Stop");
        if (out)
            out->Release();
    }
    // One message for two calls: the attempt refused with E_PENDING does not log this error.
    EXPECT_EQ(
        log.count("ERROR - CoQxreceiverApp::CreateReceiverSession: receiver sessions are not available"), 1);
    // Of the two Stop calls only the one after Start counts, and it leads to one stop and one
    // exit.
    EXPECT_EQ(application.stops.load(), 1);
    EXPECT_EQ(application.exits.load(), 1);
}

// In the orderly row the handler must hear OnExit once, on the GUI thread, while the client is
// still inside Stop. In the failing row the exception becomes E_FAIL and a log line, and OnExit is
// not sent.
TEST_F(CoQxreceiverAppTest, StopSendsOnExitBeforeItReturnsAndReportsAFailure)
{
    const struct
    {
        const char* name;
        std::function<void()> stopFailure;
        HRESULT result;
        int exitCalls;
        const char* logged;
    } rows[] = {
        {"orderly", nullptr, S_OK, 1, nullptr},
        {"the stop fails", [] { throw Utilities::Exception("no shutdown thread"); }, E_FAIL, 0,
         "ERROR - CoQxreceiverApp::Stop: no shutdown thread"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Receiver::CoQxreceiverClassFactory::setApplication(&application);
        application.stopFailure = row.stopFailure;
        RecordingAppEvents events;
        std::atomic<bool> stopReturned{false};
        std::atomic<bool> heardBeforeReturn{false};
        // The client sets stopReturned right after Stop comes back, so a handler that finds it
        // still false was called before the return.
        events.during = [&] { heardBeforeReturn.store(!stopReturned.load()); };
        {
            // The inner scope releases the application object before the checks below, which
            // therefore also cover call-backs and references at the object's end.
            ComPtr<ICoQxreceiverApp> app = makeApp();
            ASSERT_EQ(app->AddEventHandler(&events), S_OK);
            ASSERT_EQ(app->Start(), S_OK);
            EXPECT_EQ(onClientThread([&] {
                          const HRESULT result = app->Stop();
                          stopReturned.store(true);
                          return result;
                      }),
                      row.result);
        }
        EXPECT_EQ(events.exitCalls.load(), row.exitCalls);
        if (row.exitCalls) {
            EXPECT_TRUE(heardBeforeReturn.load());
            EXPECT_EQ(events.calledOn.load(), QCoreApplication::instance()->thread());
        }
        if (row.logged)
            EXPECT_EQ(log.count(row.logged), 1);
        EXPECT_EQ(events.references.load(), 0) << "the call-back was not let go";
        // A new server for the next row: not started.
        AutomationControls::setInstance(
            server = new Receiver::ComAutomationControls(Receiver::CoQxreceiverClassFactory::Creator()));
    }
}

// Keys must be given in full, and a failed call must neither add a key nor change a value. The
// first row reads the default INFO, so it has to come before the row that writes DEBUG.
TEST_F(CoQxreceiverAppTest, SettingsByFullKey)
{
    ComPtr<ICoQxreceiverApp> app = makeApp();
    // Only the per-session row may add a setting, so the size must end one higher than here.
    const std::size_t settingsAtStart = store->size();
    const struct
    {
        const char* name;
        const char* key;
        const char* value; // null: GetProperty
        HRESULT result;
        const char* expected; // the key's value afterwards (null: not a setting)
    } rows[] = {
        {"read, full key", "Qxreceiver.Log.Level", nullptr, S_OK, "INFO"},
        {"read, short name", "Log.Level", nullptr, E_FAIL, nullptr},
        {"read, unknown key", "Qxreceiver.No.Such", nullptr, E_FAIL, nullptr},
        {"read, no key", "", nullptr, E_FAIL, nullptr},
        {"write, full key", "Qxreceiver.Log.Level", "DEBUG", S_OK, "DEBUG"},
        {"write, short name", "Log.Level", "ERROR", E_FAIL, nullptr},
        {"write, unknown key", "Qxreceiver.No.Such", "1", E_FAIL, nullptr},
        {"write, a value that does not convert", "Qxreceiver.MaxSenderListSize", "many", E_FAIL, "5"},
        {"write, per-session key", "Qxreceiver.Session.3.Hostname", "alpha", S_OK, "alpha"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Text key(row.key);
        if (row.value) {
            Text value(row.value);
            EXPECT_EQ(onClientThread([&] { return app->SetProperty(key.get(), value.get()); }), row.result);
        } else {
            Text value;
            EXPECT_EQ(onClientThread([&] { return app->GetProperty(key.get(), value.put()); }), row.result);
            // The Text starts out null, so a string is present exactly when the call succeeded.
            EXPECT_EQ(value.get() == nullptr, FAILED(row.result));
            if (row.expected)
                EXPECT_EQ(value.utf8(), row.expected);
        }
        // The store is asked directly, apart from the interface. For example, writing "many" to
        // MaxSenderListSize fails and the value must still be 5, while the short name Log.Level
        // must not turn up as a new key.
        if (row.expected)
            EXPECT_EQ(setting(row.key), row.expected);
        else
            EXPECT_FALSE(store->containsKey(row.key));
    }
    EXPECT_EQ(store->size(), settingsAtStart + 1) << "only the per-session key was added";
    EXPECT_EQ(app->GetProperty(nullptr, nullptr), E_POINTER);
}

TEST_F(CoQxreceiverAppTest, SettingsFilesAreRegularFilesOnly)
{
    ComPtr<ICoQxreceiverApp> app = makeApp();
    const std::string folder = home.path().toStdString();
    const std::string regular = folder + "/settings.cfg";
    {
        std::ofstream out(regular);
        // The file mixes a comment line, a CRLF ending and an LF ending. The later check for
        // exactly DEBUG shows that the carriage return does not become part of the value.
        out << "# chosen by the client\nQxreceiver.Log.Level=DEBUG\r\nQxreceiver.MaxSenderListSize=7\n";
    }
    const std::string fifo = folder + "/settings.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = folder + "/large.cfg";
    {
        std::ofstream out(large);
        // A valid setting at the very start would show up as 9 if the file were read before its
        // size is refused.
        out << "Qxreceiver.MaxSenderListSize=9\n";
    }
    // Growing the file this way makes it 16777217 bytes, one more than 16 MiB, without writing
    // that much data.
    ASSERT_EQ(::truncate(large.c_str(), 16 * 1024 * 1024 + 1), 0);
    const std::string saved = folder + "/saved.cfg";

    // A reader or writer that waited on the FIFO would hold the GUI thread:
    // the guard opens the other end after a generous while, so such a fault
    // fails the test instead of hanging it.
    QxTest::Gate finished;
    std::atomic<bool> guardOpenedFifo{false};
    std::thread guard([&] {
        if (!finished.wait()) {
            guardOpenedFifo.store(true);
            // On Linux, opening a FIFO for both reading and writing does not block, and it
            // releases a thread stuck opening either end. Closing it again lets a reader see the
            // end of the data.
            const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });

    // The order matters: the regular file is loaded first, so both saves write its values, and the
    // second save meets the file left by the first.
    const struct
    {
        const char* name;
        bool load;
        std::string file;
        HRESULT result;
    } rows[] = {
        {"load a regular file", true, regular, S_OK},
        {"save to a new file", false, saved, S_OK},
        {"save over the same file", false, saved, S_OK},
        // Logged, nothing loaded, as the store's own reader does.
        {"load a missing file", true, folder + "/missing.cfg", S_OK},
        {"load a FIFO", true, fifo, E_FAIL},
        {"save to a FIFO", false, fifo, E_FAIL},
        {"load a folder", true, folder, E_FAIL},
        {"save to a folder", false, folder, E_FAIL},
        {"load a file over 16 MiB", true, large, E_FAIL},
        {"save into a missing folder", false, folder + "/missing/saved.cfg", E_FAIL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Text file(row.file);
        EXPECT_EQ(onClientThread([&] {
                      return row.load ? app->LoadProperties(file.get()) : app->SaveProperties(file.get());
                  }),
                  row.result);
    }
    // The gate has to open before the join; otherwise the guard would sit out its full wait and
    // then report a fault that did not happen.
    finished.open();
    guard.join();
    EXPECT_FALSE(guardOpenedFifo.load()) << "the GUI thread waited for the FIFO's other end";

    EXPECT_EQ(setting("Qxreceiver.Log.Level"), "DEBUG");
    EXPECT_EQ(setting("Qxreceiver.MaxSenderListSize"), "7") << "nothing of the large file was applied";
    QFile savedFile(QString::fromStdString(saved));
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
    const QByteArray content = savedFile.readAll();
    // The saved file opens with a setting, and the line breaks around the next two patterns make
    // them match whole lines, not parts of longer ones.
    EXPECT_TRUE(content.startsWith("Qxreceiver."));
    EXPECT_TRUE(content.contains("\nQxreceiver.Log.Level=DEBUG\n"));
    EXPECT_TRUE(content.contains("\nQxreceiver.MaxSenderListSize=7\n"));
    struct stat status;
    ASSERT_EQ(::stat(saved.c_str(), &status), 0);
    // Only the owner may read or write the saved file, and this still holds after it was saved a
    // second time.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Three loads fail: the FIFO, the folder and the large file. The missing file is reported by
    // the store's own message, checked next, and its call returns S_OK.
    EXPECT_EQ(log.count("ERROR - CoQxreceiverApp::LoadProperties: "), 3);
    EXPECT_EQ(log.count("ERROR - Properties::load - config file " + folder + "/missing.cfg doesn't exist"),
              1);
    // The three failed saves are the FIFO, the folder and the missing folder.
    EXPECT_EQ(log.count("ERROR - CoQxreceiverApp::SaveProperties: "), 3);
}

TEST_F(CoQxreceiverAppTest, EventHandlersAddRemoveAndReplace)
{
    // Both handlers are declared outside the inner scope so that they outlive the application
    // object and can still be checked after it has gone.
    RecordingAppEvents first;
    RecordingAppEvents second;
    {
        ComPtr<ICoQxreceiverApp> app = makeApp();
        // Neither 0 nor 1, so the check below proves that the call wrote its answer.
        LONG installed = -1;
        EXPECT_EQ(app->AddEventHandler(nullptr), E_POINTER);
        EXPECT_EQ(app->RemoveEventHandler(), E_FAIL);
        EXPECT_EQ(app->IsEventHandlerInstalled(&installed), S_OK);
        EXPECT_EQ(installed, 0);

        // Add, remove, add the same one: the entry is usable again.
        EXPECT_EQ(onClientThread([&] { return app->AddEventHandler(&first); }), S_OK);
        EXPECT_EQ(onClientThread([&] { return app->RemoveEventHandler(); }), S_OK);
        EXPECT_EQ(first.references.load(), 0);
        // A cookie of 0 means that the server no longer has an entry for this handler. Dropping
        // the reference alone would not be enough, as the same handler is added again below.
        EXPECT_EQ(server->findGitCookie(&first), 0u);
        EXPECT_EQ(app->IsEventHandlerInstalled(&installed), S_OK);
        EXPECT_EQ(installed, 0);
        EXPECT_EQ(onClientThread([&] { return app->AddEventHandler(&first); }), S_OK);
        EXPECT_EQ(app->AddEventHandler(&first), S_OK) << "installed already";
        EXPECT_EQ(app->IsEventHandlerInstalled(&installed), S_OK);
        EXPECT_EQ(installed, 1);
        EXPECT_TRUE(server->getInterface<ICoQxreceiverAppEvents>(&first));

        // A refused registration leaves the installed one in place.
        Platform::ComFaultInjection::arm(Platform::ComOperation::RegisterInterfaceInGlobal, E_OUTOFMEMORY);
        // The client gets E_INVALIDARG and not the injected E_OUTOFMEMORY. No reference to the
        // refused handler may remain.
        EXPECT_EQ(app->AddEventHandler(&second), E_INVALIDARG);
        Platform::ComFaultInjection::disarmAll();
        EXPECT_EQ(second.references.load(), 0);
        EXPECT_EQ(log.count("ERROR - CoQxreceiverApp::AddEventHandler: registerInterfaceInGit failed!"), 1);

        // A second one replaces the first, which is let go.
        EXPECT_EQ(onClientThread([&] { return app->AddEventHandler(&second); }), S_OK);
        EXPECT_EQ(first.references.load(), 0);
        EXPECT_EQ(server->findGitCookie(&first), 0u);
        // A single exit signal tells both sides: the replaced handler stays silent and the new one
        // hears it once.
        application.exitSignal.emit();
        EXPECT_EQ(first.exitCalls.load(), 0);
        EXPECT_EQ(second.exitCalls.load(), 1);
    }
    // The object's end lets go of the installed one.
    EXPECT_EQ(second.references.load(), 0);
    EXPECT_EQ(server->findGitCookie(&second), 0u);
    application.exitSignal.emit();
    EXPECT_EQ(second.exitCalls.load(), 1) << "called back after the object was gone";
}

TEST_F(CoQxreceiverAppTest, NoCallBackOnceTheServerIsGone)
{
    RecordingAppEvents events;
    ComPtr<ICoQxreceiverApp> app = makeApp();
    ASSERT_EQ(app->AddEventHandler(&events), S_OK);
    // The server goes while the application object still has a handler installed. From here on the
    // fixture's server pointer must not be used.
    AutomationControls::destroyInstance();
    application.exitSignal.emit();
    EXPECT_EQ(events.exitCalls.load(), 0);
    // Releasing the object must still let go of the handler, although there is no server left to
    // ask.
    app.reset();
    EXPECT_EQ(events.references.load(), 0);
}

// Every way the session factory can end is mapped to a result: an object gives S_OK, bad_alloc
// gives E_OUTOFMEMORY with a DEBUG line, and other exceptions or a null pointer give E_FAIL with
// an ERROR line.
TEST_F(CoQxreceiverAppTest, SessionMakerFailuresAndSuccess)
{
    ComPtr<ICoQxreceiverApp> app = makeApp();
    ASSERT_EQ(app->Start(), S_OK);
    const struct
    {
        const char* name;
        std::function<ICoQxreceiverSession*()> make;
        HRESULT result;
        const char* logged;
    } rows[] = {
        {"made", [] { return Platform::ComPtr<ICoQxreceiverSession>(new StubSession).detach(); }, S_OK,
         nullptr},
        {"out of memory", []() -> ICoQxreceiverSession* { throw std::bad_alloc(); }, E_OUTOFMEMORY,
         "DEBUG - CoQxreceiverApp::CreateReceiverSession: Out of memory!"},
        {"refused", []() -> ICoQxreceiverSession* { throw Receiver::CoQxreceiverException("no display"); },
         E_FAIL, "ERROR - CoQxreceiverApp::CreateReceiverSession: no display"},
        {"anything else", []() -> ICoQxreceiverSession* { throw 7; }, E_FAIL,
         "ERROR - CoQxreceiverApp::CreateReceiverSession: Unhandled exception!"},
        {"nothing made", []() -> ICoQxreceiverSession* { return nullptr; }, E_FAIL,
         "ERROR - CoQxreceiverApp::CreateReceiverSession: no session object was made"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh factory for each row starts with null observations, so the director and thread
        // seen below come from this row's call.
        auto factory = std::make_shared<ScriptedSessionFactory>(row.make);
        Receiver::ICoQxreceiverSessionFactory::install(factory);
        ICoQxreceiverSession* session = nullptr;
        EXPECT_EQ(onClientThread([&] { return app->CreateReceiverSession(&session); }), row.result);
        EXPECT_EQ(factory->seenDirector, &director);
        EXPECT_EQ(factory->ranOn, QCoreApplication::instance()->thread());
        EXPECT_EQ(session != nullptr, row.result == S_OK);
        if (session)
            EXPECT_EQ(session->Release(), 0u) << "one reference for the client";
        if (row.logged)
            EXPECT_EQ(log.count(row.logged), 1);
    }
}

TEST_F(CoQxreceiverAppTest, VersionAndSplash)
{
    ComPtr<ICoQxreceiverApp> app = makeApp();
    Text version;
    EXPECT_EQ(app->GetVersion(version.put()), S_OK);
    EXPECT_EQ(version.utf8(), Receiver::ReceiverProgramInfo::instance()->getVersion().toStdString());
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(version.utf8().rfind("Version ", 0), 0u);
    Platform::ComFaultInjection::arm(Platform::ComOperation::AllocString, E_OUTOFMEMORY);
    // The Text still held the version from the first call. put() frees it before the call, so the
    // null seen below shows that the failed call stored nothing.
    EXPECT_EQ(app->GetVersion(version.put()), E_OUTOFMEMORY);
    Platform::ComFaultInjection::disarmAll();
    EXPECT_EQ(version.get(), nullptr);
    EXPECT_EQ(app->GetVersion(nullptr), E_POINTER);

    // The fixture's reset leaves the splash requested; without this the later check could pass
    // with DisableSplash doing nothing.
    ASSERT_TRUE(Receiver::StartupOptions::instance().splashRequested.load());
    EXPECT_EQ(onClientThread([&] { return app->DisableSplash(); }), S_OK);
    EXPECT_FALSE(Receiver::StartupOptions::instance().splashRequested.load());
}

TEST_F(CoQxreceiverAppTest, ControlPanelGoesToTheDirector)
{
    ComPtr<ICoQxreceiverApp> app = makeApp();
    ASSERT_EQ(app->Start(), S_OK);
    ComPtr<ICoQxreceiverControlPanel> panel;
    ASSERT_EQ(onClientThread([&] { return app->CreateControlPanel(panel.put()); }), S_OK);
    ComPtr<IUnknown> asUnknown;
    EXPECT_EQ(panel->QueryInterface(IID_IUnknown, asUnknown.putVoid()), S_OK);
    // The count is of objects, not references: the application and the panel make 2, and the extra
    // IUnknown pointer to the panel adds nothing.
    EXPECT_EQ(Platform::ComServerProcess::count(), 2u) << "the panel holds the server process";

    const struct
    {
        HRESULT (ICoQxreceiverControlPanel::*method)();
        const char* call;
    } rows[] = {
        {&ICoQxreceiverControlPanel::Show, "showControlPanel"},
        {&ICoQxreceiverControlPanel::Hide, "hideControlPanel"},
        {&ICoQxreceiverControlPanel::ShowErrorDialogs, "showErrorDialogs"},
        {&ICoQxreceiverControlPanel::HideErrorDialogs, "hideErrorDialogs"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        director.calls.clear();
        // On the client's thread, with no hop to the GUI thread.
        std::thread client([&] { EXPECT_EQ(((*panel).*row.method)(), S_OK); });
        // This thread serves no events while it joins, so a call that needed the GUI thread would
        // hang here.
        client.join();
        EXPECT_EQ(director.calls.entries(), std::vector<std::string>{row.call});

        // The director's exception must not cross the interface; the panel turns it into E_FAIL
        // and logs it.
        director.during = [](const std::string&) { throw std::runtime_error("no main window"); };
        EXPECT_EQ(((*panel).*row.method)(), E_FAIL);
        // Left in place, the throwing hook would make the next row's first call fail.
        director.during = nullptr;
    }
    EXPECT_EQ(log.count("ERROR - CoQxreceiverControlPanel::Show: no main window"), 1);

    // A panel without a director answers with a failure instead of using the null pointer. This
    // comes after the log check, which counts the Show failure of the table alone.
    ComPtr<ICoQxreceiverControlPanel> orphan(new Receiver::CoQxreceiverControlPanel(nullptr));
    EXPECT_EQ(orphan->Show(), E_FAIL);
}

// The stop is requested from the destructor of whichever object goes last, here the panel. An
// exception leaving a destructor would normally end the process, so it has to be caught and logged
// there.
TEST_F(CoQxreceiverAppTest, TheLastObjectGoneStopsTheReceiverEvenWhenTheStopFails)
{
    application.stopFailure = [] { throw std::runtime_error("no shutdown thread"); };
    ComPtr<ICoQxreceiverApp> app = makeApp();
    ASSERT_EQ(app->Start(), S_OK);
    ComPtr<ICoQxreceiverControlPanel> panel;
    ASSERT_EQ(app->CreateControlPanel(panel.put()), S_OK);
    app.reset();
    EXPECT_EQ(application.stops.load(), 0) << "the panel still holds the server process";
    panel.reset();
    // The stop counts as one although it threw, because the double counts before it fails.
    EXPECT_EQ(application.stops.load(), 1);
    EXPECT_EQ(log.count("ERROR - CoQxreceiverControlPanel::~CoQxreceiverControlPanel: no shutdown thread"),
              1);
}
