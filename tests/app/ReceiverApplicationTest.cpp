// The application object's start-up order, its three ways to end the event
// loop, the automation endpoints file, and a shutdown while an Ice dispatch
// waits for the GUI thread. The later subsystems are recording doubles.
#include "app/ReceiverApplication.h"
#include "LogCapture.h"
#include "SettingsTestSupport.h"
#include "app/AutomationControls.h"
#include "app/FileAlreadyExistsException.h"
#include "app/FindDirectoryException.h"
#include "app/IDirectory.h"
#include "app/IStartupSubsystems.h"
#include "app/IUiDirector.h"
#include "app/LookupMySystemsException.h"
#include "app/LookupMySystemsNoneException.h"
#include "app/LookupUserNameException.h"
#include "app/NullAutomationControls.h"
#include "app/ProgramPaths.h"
#include "app/PropertyAccessors.h"
#include "app/SetDirectoryException.h"
#include "app/StartupOptions.h"
#include "app/UnableToOpenFileException.h"
#include "app/UnhandledIceException.h"
#include "core/CSlot.h"
#include "core/CustomEventObject.h"
#include "platform/ComFaultInjection.h"
#include "platform/ComRuntime.h"
#include "support/IceTestSupport.h"
#include "support/Journal.h"

#include <Ice/Ice.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Receiver::StartupOptions;

using QxTest::Journal;

// Puts a comma before a part once the text is no longer empty: {"alpha", "beta"} gives
// "alpha,beta", and an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : ",") + part;
    return joined;
}

// Writes each call to the journal as one line of text, so that a test can compare the whole start
// and stop order at once. It holds a reference to the journal, which must therefore outlive it.
class RecordingDirector : public Receiver::IUiDirector
{
public:
    RecordingDirector(Journal& journal, const Ice::CommunicatorPtr& communicator)
        : m_journal(journal), m_communicator(communicator)
    {
    }
    void startPluginController() override { m_journal.add("startPluginController"); }
    void setHostnames(const std::vector<std::string>& hostnames) override
    {
        m_journal.add("setHostnames " + join(hostnames));
    }
    void connectAll() override { m_journal.add("connectAll"); }
    void disconnectAll() override { m_journal.add("disconnectAll"); }
    void showMainWindow() override { m_journal.add("showMainWindow"); }
    // The entry is written before the hook runs, so whatever the hook sets off appears after
    // "activate" in the journal. The tests end the program from here, as this is the last start-up
    // step they see before the event loop.
    void activate() override
    {
        m_journal.add("activate");
        if (onActivate)
            onActivate();
    }
    // Records whether Ice's shutdown had begun by this call, which puts the order of the two stop
    // stages into the journal text itself.
    void deactivate() override
    {
        m_journal.add(std::string("deactivate, Ice ") + (m_communicator->isShutdown() ? "down" : "running"));
    }

    std::function<void()> onActivate;

private:
    Journal& m_journal;
    Ice::CommunicatorPtr m_communicator;
};

// Its destructor writes an entry too, so the journal shows when the last holder let go of the
// directory, in order with the other steps.
class RecordingDirectory : public Receiver::IDirectory
{
public:
    explicit RecordingDirectory(Journal& journal) : m_journal(journal) {}
    ~RecordingDirectory() override { m_journal.add("directory released"); }
    void setDirectory(const QStringList& arguments) override
    {
        m_journal.add("setDirectory " + arguments.join(QLatin1Char(',')).toStdString());
    }
    // The entry comes first, so it is there even when the hook throws. A hook that returns
    // normally, like the one that sends a signal, lets the host names go back to the caller as
    // usual.
    std::vector<std::string> getHostNames() override
    {
        m_journal.add("getHostNames");
        if (failure)
            failure();
        return hostNames;
    }

    std::vector<std::string> hostNames;
    std::function<void()> failure;

private:
    Journal& m_journal;
};

// Stands in for the subsystems that the application starts after its own set-up. Its hooks let a
// test act in the middle of a given step: onCommunicator inside setCommunicator, onDirector inside
// createUiDirector.
class RecordingSubsystems : public Receiver::IStartupSubsystems
{
public:
    explicit RecordingSubsystems(Journal& journal) : m_journal(journal) {}

    // Must come before createUiDirector and releaseCommunicator, which both use the handle stored
    // here. The level is raised because several tests count DEBUG lines, and it has to be done
    // here, after the settings were applied.
    void setCommunicator(const Ice::CommunicatorPtr& communicator) override
    {
        m_journal.add("setCommunicator");
        // The application has just set the level from the settings.
        traceLog.setLevel(TRACE_DEBUG);
        this->communicator = communicator;
        if (onCommunicator)
            onCommunicator(communicator);
    }
    // The credentials are journaled as well, to show that what the user was asked for is what
    // reaches the router session.
    void createRouterSession(const std::string& userName, const std::string& password) override
    {
        m_journal.add("createRouterSession " + userName + " " + password);
    }
    // Not journaled: notes when it came and whether Ice still ran then.
    void releaseCommunicator() override
    {
        ++releases;
        // The number of entries at this moment. When it equals the final number, nothing that is
        // journaled happened after the release.
        entriesBeforeRelease = m_journal.entries().size();
        try {
            // Used as a probe: a destroyed communicator throws here, a living one merely parses
            // the text. No connection is made, so nothing needs to listen at that address.
            communicator->stringToProxy("router:tcp -h 127.0.0.1 -p 1");
            communicatorRanAtRelease = true;
        } catch (const Ice::CommunicatorDestroyedException&) {
            communicatorRanAtRelease = false;
        }
    }
    std::shared_ptr<Receiver::IDirectory> createDirectory() override
    {
        // After the move this object's own pointer is null, so a test has to set host names and
        // hooks before the run, and a second call would return null.
        m_journal.add("createDirectory");
        // The application becomes its only holder.
        std::shared_ptr<Receiver::IDirectory> made = std::move(directory);
        return made;
    }
    // Unlike the directory, the director is kept here as well, so it does not end when the
    // application lets go of it. The hook runs before the application has the pointer, in time to
    // set onActivate.
    std::shared_ptr<Receiver::IUiDirector> createUiDirector(int senderCount, Receiver::IReceiverApplication*,
                                                            bool showSplashScreen) override
    {
        m_journal.add("createUiDirector " + std::to_string(senderCount) +
                      (showSplashScreen ? " splash" : ""));
        director = std::make_shared<RecordingDirector>(m_journal, communicator);
        if (onDirector)
            onDirector(*director);
        return director;
    }
    void reportError(int errorCode, bool synchronous) override
    {
        m_journal.add("reportError " + std::to_string(errorCode) + (synchronous ? " synchronous" : ""));
    }

    Ice::CommunicatorPtr communicator;
    int releases = 0;
    size_t entriesBeforeRelease = 0;
    bool communicatorRanAtRelease = false;
    std::shared_ptr<RecordingDirectory> directory;
    std::shared_ptr<RecordingDirector> director;
    std::function<void(const Ice::CommunicatorPtr&)> onCommunicator;
    std::function<void(RecordingDirector&)> onDirector;

private:
    Journal& m_journal;
};

// Answers the start-up wait at once, so that a run goes straight on to the event loop. The proxy
// and token are fixed by the test; without a token, the endpoints file is expected to hold the
// proxy entry alone.
class RecordingAutomation : public Receiver::AutomationControls
{
public:
    RecordingAutomation(Journal& journal, const std::string& proxy, const std::string& token = std::string())
        : m_journal(journal), m_proxy(proxy), m_token(token)
    {
    }
    // Shows when the server ends; several tests require this before main returns.
    ~RecordingAutomation() override { m_journal.add("automation deleted"); }
    void signalStarted() override {}
    void waitForStart() override { m_journal.add("waitForStart"); }
    void enableReceiverApp(Receiver::IReceiverApplication*) override { m_journal.add("enableReceiverApp"); }
    void disableReceiverApp() override { m_journal.add("disableReceiverApp"); }
    std::string getProxyString() override { return m_proxy; }
    std::string getAccessToken() override { return m_token; }

private:
    Journal& m_journal;
    std::string m_proxy;
    std::string m_token;
};

// A server whose start-up wait lasts until a client's Start or a release.
class WaitingAutomation : public RecordingAutomation
{
public:
    using RecordingAutomation::RecordingAutomation;

    // The flag changes under the mutex that the waiting thread uses to check it, so the change
    // cannot slip in between its check and its sleep.
    void signalStarted() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        setStarted(true);
        m_changed.notify_all();
    }
    // Ends the wait without marking the server as started, which is how a stop or signal gets the
    // GUI thread out of waitForStart.
    void releaseStartWait() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Announces itself under the lock and gives the lock up only inside the wait. A thread in
    // waitUntilWaiting therefore cannot go on before this one is really waiting. If the start or
    // the release came earlier, the condition already holds and the wait returns immediately.
    void waitForStart() override
    {
        RecordingAutomation::waitForStart();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released || isStarted(); });
    }
    // Until the GUI thread is in the start-up wait.
    bool waitUntilWaiting()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returns false if the GUI thread does not get there within 60 seconds, so that a run that
        // fails earlier does not block the helper thread for ever.
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_waiting; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_released = false;
};

// Runs in the test's own Qt application.
class TestApplication : public Receiver::ReceiverApplication
{
public:
    TestApplication(Receiver::IStartupSubsystems& subsystems, Journal& journal)
        : ReceiverApplication(subsystems), m_journal(journal)
    {
    }

protected:
    // Null because the test program already has a Qt application, and Qt allows one at a time.
    std::unique_ptr<QApplication> createQtApplication(int&, char**) override { return nullptr; }
    // Replaces the question to the user with fixed answers, which then show up in the
    // createRouterSession entry.
    void askGatewayCredentials(std::string& userName, std::string& password) override
    {
        m_journal.add("askGatewayCredentials");
        userName = "gate-user";
        password = "gate-secret";
    }

private:
    Journal& m_journal;
};

// Counts how often exitSignal fires; tests connect it through a CSlot, so the counter must outlive
// the application.
struct ExitCounter
{
    int count = 0;
    void onExit() { ++count; }
};

class ReceiverApplicationTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse. The home comes first and so
    // outlives the rest, and the journal comes before the subsystems that refer to it.
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QxAppTest::LogCapture log;
    Journal journal;
    RecordingSubsystems subsystems{journal};
    std::string proxyText = "QxreceiverApp -t -e 1.0:ssl -h 127.0.0.1 -p 40001 -t 60000";

    // The options, the automation server and the shutdown flag are shared by the whole process, so
    // each test starts by putting them into a known state. The configuration file is looked for in
    // the temporary home, and file logging is off.
    ReceiverApplicationTest()
    {
        StartupOptions::instance().reset();
        StartupOptions::instance().configFileName = home.path().toStdString() + "/qxreceiverconfig";
        StartupOptions::instance().argumentCopies = {"qxreceiver"};
        StartupOptions::instance().argumentCount = 1;
        Receiver::setBoolProperty("Log.IsFileLoggerEnabled", false);
        Receiver::AutomationControls::setInstance(new RecordingAutomation(journal, proxyText));
        Utilities::CustomEventObject::setShutdownStarted(false);
    }
    ~ReceiverApplicationTest() override
    {
        // An automation double that no run has deleted still refers to the journal, so it is
        // replaced here, in the destructor's body, while the journal exists.
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
        Utilities::CustomEventObject::setShutdownStarted(false);
        StartupOptions::instance().reset();
        // A null handler brings back Qt's own message output for the tests that follow.
        qInstallMessageHandler(nullptr);
        traceLog.open(nullptr, TraceLog::ModeAppend, 0);
    }

    // The application's main with a plain communicator.
    int runMain(Receiver::ReceiverApplication& application)
    {
        // Ice gets its properties from here and not from a configuration file. The default host
        // keeps endpoints that name no host on the loopback interface. The program name is a
        // writable array because main takes non-const argument pointers.
        Ice::InitializationData data;
        data.properties = Ice::createProperties();
        data.properties->setProperty("Ice.Default.EncodingVersion", "1.0");
        data.properties->setProperty("Ice.Default.Host", "127.0.0.1");
        char program[] = "qxreceiver";
        char* argv[] = {program, nullptr};
        int argc = 1;
        return application.main(argc, argv, data);
    }

    // The file in which the local settings archive is kept. Its presence after a run shows that
    // settings were saved; in automation mode it must stay absent.
    QString archiveFile() const
    {
        return home.configPath() + QStringLiteral("/Vexholm/Qxview Receiver.conf");
    }
};

TEST_F(ReceiverApplicationTest, StartsInOrderAndStopsStageByStage)
{
    // Taken before the run and compared afterwards, so that the test checks the balance of joins
    // and leaves, whatever the count was to begin with.
    const int joinedAtStart = Platform::ComRuntime::threadInitializeCount();
    ExitCounter exits;
    KvrUtils::CSlot<ExitCounter> exitSlot(&exits, &ExitCounter::onExit);
    int status = -1;
    {
        TestApplication application(subsystems, journal);
        application.exitSignal.connect(&exitSlot);
        subsystems.onDirector = [&](RecordingDirector& director) {
            // The user ends the program twice; the loop runs the stop.
            director.onActivate = [&] {
                // The first call starts the shutdown; the second must find it in progress and do
                // no more than log that, so the stop stages appear once in the journal.
                application.stop();
                application.stop();
            };
        };
        status = runMain(application);
        // An ordinary stop does not fire exitSignal while the object lives. The signal comes with
        // its destruction, so the count is 0 here and 1 after the block.
        EXPECT_EQ(exits.count, 0);
        EXPECT_TRUE(application.isShutdownStarted());
    }
    EXPECT_EQ(exits.count, 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(joinedAtStart, Platform::ComRuntime::threadInitializeCount()) << "main leaves the component layer";
    // The order matters in the second half: the connections close first, then Ice goes down before
    // the director is deactivated, and the automation server is deleted last.
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{
                                     "setCommunicator", "createUiDirector 1 splash", "enableReceiverApp", "waitForStart",
                                     "startPluginController", "showMainWindow", "activate", "disconnectAll",
                                     "deactivate, Ice down", "disableReceiverApp", "automation deleted"}));
    EXPECT_EQ(log.count("DEBUG - ReceiverApplication::stop: shutdown already in progress\n"), 1);
    EXPECT_EQ(Receiver::AutomationControls::instance(), nullptr);
    EXPECT_TRUE(Utilities::CustomEventObject::isShutdownStarted());
    // The settings were written out before the store was destroyed; the next line checks that the
    // store itself is gone.
    EXPECT_TRUE(QFileInfo::exists(archiveFile()));
    EXPECT_FALSE(Utilities::Singleton<Receiver::UserProperties>::exists());
}

// Makes first the joining and then the security set-up fail. Either way main must return 1 without
// a single start-up step, and must still delete the automation server.
TEST_F(ReceiverApplicationTest, AComponentLayerThatCannotBeJoinedEndsMainBeforeTheRun)
{
    const int joinedAtStart = Platform::ComRuntime::threadInitializeCount();
    const struct
    {
        const char* name;
        std::function<void()> inject;
        const char* logged;
    } rows[] = {
        {"join", [] { Platform::ComRuntime::setInitializeFailure(E_OUTOFMEMORY); },
         "ERROR - Application::initializeCOM: CoInitializeEx error: 0x8007000e\n"},
        {"security",
         [] { Platform::ComFaultInjection::arm(Platform::ComOperation::InitializeSecurity, static_cast<HRESULT>(0x80070005)); },
         "ERROR - Application::initializeCOM: CoInitializeSecurity error: 0x80070005\n"},
    };
    int failures = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The log capture spans both rows, so the general exception line is expected once after
        // the first row and twice after the second. The specific line differs from row to row and
        // is expected once.
        ++failures;
        row.inject();
        int status = -1;
        {
            TestApplication application(subsystems, journal);
            status = runMain(application);
        }
        // Both faults are cleared whichever was set, so that neither reaches the next row or a
        // later test.
        Platform::ComRuntime::setInitializeFailure(S_OK);
        Platform::ComFaultInjection::disarmAll();
        EXPECT_EQ(1, status);
        EXPECT_EQ(journal.entries(), std::vector<std::string>{"automation deleted"})
            << "the run began, or the automation server outlived main";
        // Main deleted the server of this row, so the next row needs a new one and an empty
        // journal to compare with.
        journal.clear();
        Receiver::AutomationControls::setInstance(new RecordingAutomation(journal, proxyText));
        EXPECT_EQ(1, log.count(row.logged));
        EXPECT_EQ(failures, log.count("ERROR - Application::initializeCOM() WindowsComException\n"));
        // In the security row the join had already succeeded, so this also shows that a later
        // failure undoes it.
        EXPECT_EQ(joinedAtStart, Platform::ComRuntime::threadInitializeCount()) << "left unbalanced";
    }
}

// Unlike stop(), these two ways out skip the stop stages: the journal goes from "activate"
// straight to the deletion of the automation server.
TEST_F(ReceiverApplicationTest, ExitAndInterruptEndTheLoopAtOnce)
{
    const struct
    {
        const char* name;
        std::function<void(Receiver::ReceiverApplication&)> end;
        const char* logged;
        // exit() fires the signal itself, so 1 is expected while the object lives. An interrupt
        // does not, so 0 is expected until the destruction fires it.
        int exitsWhileRunning; // exitSignal before the object goes
    } rows[] = {
        {"exit", [](Receiver::ReceiverApplication& application) { application.exit(); }, nullptr, 1},
        {"Ctrl-C",
         [](Receiver::ReceiverApplication&) {
             // The call-back runs on a thread of its own, not on the GUI thread. Joining it makes
             // sure that the request has been made before activate returns.
             std::thread signalThread([] { Receiver::ReceiverApplication::shutdownOnInterruptCallback(2); });
             signalThread.join();
         },
         "DEBUG - ReceiverApplication::shutdownOnInterruptCallback, signal: 2\n", 0},
    };
    for (const auto& row : rows) {
        Journal rowJournal;
        RecordingSubsystems rowSubsystems(rowJournal);
        Receiver::AutomationControls::setInstance(new RecordingAutomation(rowJournal, proxyText));
        QxAppTest::LogCapture rowLog;
        ExitCounter exits;
        KvrUtils::CSlot<ExitCounter> exitSlot(&exits, &ExitCounter::onExit);
        int status = -1;
        {
            TestApplication application(rowSubsystems, rowJournal);
            application.exitSignal.connect(&exitSlot);
            rowSubsystems.onDirector = [&](RecordingDirector& director) {
                director.onActivate = [&] { row.end(application); };
            };
            status = runMain(application);
            // Checked inside the block, because the destructor fires the signal if exit() has not
            // done so, and both rows would then read 1.
            EXPECT_EQ(exits.count, row.exitsWhileRunning) << row.name;
        }
        EXPECT_EQ(status, 0) << row.name;
        const std::vector<std::string> entries = rowJournal.entries();
        ASSERT_FALSE(entries.empty());
        // Comparing the last two entries shows that nothing was journaled between the activation
        // and the deletion, so neither disconnectAll nor deactivate ran.
        EXPECT_EQ(std::vector<std::string>(entries.end() - 2, entries.end()),
                  (std::vector<std::string>{"activate", "automation deleted"}))
            << row.name << ": no stop stage runs, and the automation server goes before main returns";
        EXPECT_EQ(Receiver::AutomationControls::instance(), nullptr) << row.name;
        EXPECT_EQ(exits.count, 1) << row.name; // exit() and the destruction: one signal
        if (row.logged) {
            EXPECT_EQ(rowLog.count(row.logged), 1) << row.name;
        }
        // Main left no instance and set the shutdown flag. Both are process-wide, so they are put
        // back before the next row runs.
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
        Utilities::CustomEventObject::setShutdownStarted(false);
    }
}

// Follows the host names from the directory to the director: two names give a sender count of 2,
// then the same names are handed over and connected. With a directory in use, no splash screen is
// asked for.
TEST_F(ReceiverApplicationTest, DirectoryHostsGoToTheDirector)
{
    StartupOptions& options = StartupOptions::instance();
    options.useDirectoryFile = true;
    options.directoryArguments = QStringList{QStringLiteral("senders.txt")};
    subsystems.directory = std::make_shared<RecordingDirectory>(journal);
    subsystems.directory->hostNames = {"alpha", "beta"};
    Receiver::setBoolProperty("Network.Router.IsEnabled", true);
    // The application still lives when the expectations are checked, so the release of the
    // directory and of the router session must have happened within main and not in the
    // destructor.
    TestApplication application(subsystems, journal);
    subsystems.onDirector = [&](RecordingDirector& director) {
        director.onActivate = [&] { application.exit(); };
    };

    EXPECT_EQ(runMain(application), 0);
    // The router session comes before the director connects, the automation
    // server starts and the plug-in controller runs.
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"setCommunicator", "createDirectory", "setDirectory senders.txt",
                                        "getHostNames", "askGatewayCredentials",
                                        "createRouterSession gate-user gate-secret", "createUiDirector 2",
                                        "setHostnames alpha,beta", "connectAll", "enableReceiverApp", "waitForStart",
                                        "startPluginController", "showMainWindow", "activate",
                                        "automation deleted", "directory released"}));
    // The router session ends after everything else and while Ice still runs.
    EXPECT_EQ(1, subsystems.releases);
    // Nothing was journaled after the release, not even the end of the directory, which is the
    // last entry.
    EXPECT_EQ(journal.entries().size(), subsystems.entriesBeforeRelease);
    EXPECT_TRUE(subsystems.communicatorRanAtRelease);
}

// A translation file with one message (any context, no comment) in Qt's
// binary form: the hash table and the message block.
QByteArray translationFile(const std::string& source, const std::u16string& translation)
{
    // Appends the number with its highest byte first, as the translation format requires:
    // 0x01020304 becomes the bytes 01 02 03 04.
    auto put32 = [](QByteArray& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(static_cast<char>((value >> shift) & 0xff));
    };
    QByteArray message;
    message.append(char(3)); // translation, UTF-16 big-endian
    // The length is in bytes, two for each UTF-16 unit. "from the program folder" has 23 units, so
    // 46 is written, and the bytes follow high byte first.
    put32(message, static_cast<uint32_t>(translation.size() * 2));
    for (char16_t unit : translation) {
        message.append(static_cast<char>(unit >> 8));
        message.append(static_cast<char>(unit & 0xff));
    }
    message.append(char(6)); // source text
    put32(message, static_cast<uint32_t>(source.size()));
    message.append(source.data(), static_cast<qsizetype>(source.size()));
    message.append(char(1)); // end

    // Each step shifts by four bits and adds a character: "ab" gives 0x61, then 0x610 + 0x62 =
    // 0x672. Bits that reach the top four are folded back into the lower part and cleared, so the
    // value stays within 28 bits. Qt computes the same hash when it looks up a text, so a
    // difference here would make the message impossible to find.
    uint32_t hash = 0; // the ELF hash of the source text
    for (unsigned char c : source) {
        hash = (hash << 4) + c;
        const uint32_t high = hash & 0xf0000000u;
        if (high != 0)
            hash ^= high >> 24;
        hash &= ~high;
    }
    // Qt replaces a hash of 0 by 1 as well, so the table has to do the same.
    if (hash == 0)
        hash = 1;
    // One table entry of eight bytes: the hash and the place of the message within the message
    // block. With a single message that place is 0.
    QByteArray hashes;
    put32(hashes, hash);
    put32(hashes, 0); // the message's offset

    // Qt refuses to load a translation file that does not begin with these sixteen bytes.
    static const unsigned char magic[16] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                                            0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};
    QByteArray file(reinterpret_cast<const char*>(magic), sizeof magic);
    // Each block is a tag byte, a length and the content. For the text "translation probe" and the
    // program folder's translation, the message block is 1 + 4 + 46 + 1 + 4 + 17 + 1 = 74 bytes
    // long.
    file.append(char(0x42));
    put32(file, static_cast<uint32_t>(hashes.size()));
    file.append(hashes);
    file.append(char(0x69));
    put32(file, static_cast<uint32_t>(message.size()));
    file.append(message);
    return file;
}

// Creates the localizations folder below the given one if needed and writes the file under the
// name the application loads. Returns false when the folder, the opening or the writing fails.
bool writeTranslation(const QString& folder, const std::u16string& translation)
{
    if (!QDir(folder).mkpath(QStringLiteral("localizations")))
        return false;
    QFile file(folder + QStringLiteral("/localizations/qxreceiver.qm"));
    return file.open(QIODevice::WriteOnly) &&
           file.write(translationFile("translation probe", translation)) > 0;
}

// The translation is read from the program's folder, never from the current one.
TEST_F(ReceiverApplicationTest, TranslationComesFromTheProgramsFolder)
{
    const QString programFolder = QString::fromStdString(Receiver::ProgramPaths::getProgramFolder());
    ASSERT_FALSE(programFolder.isEmpty());
    QDir translations(programFolder + QStringLiteral("/localizations"));
    // The test writes into this folder and later removes it with its content, so it must not run
    // where real translations are installed.
    if (translations.exists())
        GTEST_SKIP() << "translations are installed beside the test program already";
    const QString previous = QDir::currentPath();
    // Both folders get a file for the same source text with different translations, so the text
    // seen during the run tells which file was loaded.
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    ASSERT_TRUE(writeTranslation(home.path(), u"from the current folder"));
    ASSERT_TRUE(writeTranslation(programFolder, u"from the program folder"));

    QString seen;
    TestApplication application(subsystems, journal);
    subsystems.onDirector = [&](RecordingDirector& director) {
        director.onActivate = [&] {
            // Asked while the application runs, because the translation is removed at the end of
            // the run.
            seen = QCoreApplication::translate("Receiver::ReceiverApplication", "translation probe");
            application.exit();
        };
    };
    const int status = runMain(application);
    // Cleaned up before the expectations, so that a failed one leaves neither the folder nor the
    // changed current directory behind.
    translations.removeRecursively();
    QDir::setCurrent(previous);

    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen.toStdString(), "from the program folder");
    // Removed with the run.
    EXPECT_EQ(QCoreApplication::translate("Receiver::ReceiverApplication", "translation probe"),
              QStringLiteral("translation probe"));
}

// Each directory exception must end the run before a router session or a director is created, with
// its own log line and still with status 0. Error codes are reported synchronously; the Ice
// failure has no code and is just logged.
TEST_F(ReceiverApplicationTest, DirectoryFailuresEndTheRunWithZero)
{
    const struct
    {
        const char* name;
        std::function<void()> failure;
        int errorCode; // 0: none reported
        const char* text;
    } rows[] = {
        {"set", [] { throw KvrEs::SetDirectoryException(); }, 15, "Setting Enterprise Directory failed."},
        {"find", [] { throw KvrEs::FindDirectoryException(); }, 3, "Directory not found or can't access!"},
        {"user", [] { throw KvrEs::LookupUserNameException(); }, 4, "User not found in directory!"},
        {"systems", [] { throw KvrEs::LookupMySystemsException(); }, 16,
         "Looking up systems in the Enterprise Directory Service failed!"},
        {"none", [] { throw KvrEs::LookupMySystemsNoneException(); }, 17,
         "No systems were assigned to the user in the Enterprise Directory Service!"},
        {"ice", [] { throw Utilities::UnhandledIceException(); }, 0, "Unhandled Ice Exception"},
    };
    for (const auto& row : rows) {
        Journal rowJournal;
        RecordingSubsystems rowSubsystems(rowJournal);
        QxAppTest::LogCapture rowLog;
        StartupOptions::instance().useDirectoryFile = true;
        rowSubsystems.directory = std::make_shared<RecordingDirectory>(rowJournal);
        rowSubsystems.directory->failure = row.failure;
        TestApplication application(rowSubsystems, rowJournal);

        EXPECT_EQ(runMain(application), 0) << row.name;
        // There is no setDirectory entry because the options hold no directory arguments here. The
        // automation server's deletion is missing because the fixture's server writes to the
        // fixture's journal, not to this one.
        std::vector<std::string> expected{"setCommunicator", "createDirectory", "getHostNames"};
        if (row.errorCode != 0)
            expected.push_back("reportError " + std::to_string(row.errorCode) + " synchronous");
        expected.push_back("directory released");
        EXPECT_EQ(rowJournal.entries(), expected) << row.name;
        EXPECT_EQ(rowLog.count(std::string("ERROR - ReceiverApplication::run ") + row.text + "\n"), 1)
            << row.name;
    }
}

// The directory (with the enterprise client's session and communicator) ends
// within the run, while Ice and the Qt application still exist, on the way
// out after the main loop and on the early way out after a directory failure.
TEST_F(ReceiverApplicationTest, DirectoryEndsWithinTheRun)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "directory failure" : "main loop ended");
        Journal rowJournal;
        RecordingSubsystems rowSubsystems(rowJournal);
        // Drops what the previous row left in the options, then turns the directory on again
        // without arguments.
        StartupOptions::instance().reset();
        StartupOptions::instance().useDirectoryFile = true;
        rowSubsystems.directory = std::make_shared<RecordingDirectory>(rowJournal);
        rowSubsystems.directory->hostNames = {"alpha"};
        if (fails)
            rowSubsystems.directory->failure = [] { throw KvrEs::LookupMySystemsException(); };
        TestApplication application(rowSubsystems, rowJournal);
        rowSubsystems.onDirector = [&](RecordingDirector& director) {
            director.onActivate = [&] { application.exit(); };
        };
        EXPECT_EQ(runMain(application), 0);
        const std::vector<std::string> entries = rowJournal.entries();
        ASSERT_FALSE(entries.empty());
        // The application object still exists here, so a release in its destructor would come too
        // late to be found.
        EXPECT_EQ("directory released", entries.back()) << "released before the run returned";
    }
    StartupOptions::instance().reset();
}

TEST_F(ReceiverApplicationTest, EndpointsFileInAutomationMode)
{
    StartupOptions& options = StartupOptions::instance();
    // Automation mode changes the run in three visible ways: the director is created for 0
    // senders, the main window is not shown, and the settings are not saved at the end.
    options.enterAutomationMode();
    options.iceAutomationEnabled = true;
    const QString endpoints = home.path() + QStringLiteral("/endpoints.txt");
    options.endpointsFileName = endpoints.toStdString();
    {
        TestApplication application(subsystems, journal);
        subsystems.onDirector = [&](RecordingDirector& director) {
            director.onActivate = [&] { application.exit(); };
        };
        EXPECT_EQ(runMain(application), 0);
    }
    QFile file(endpoints);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Without an access token, the file is this one entry with no line end after it.
    EXPECT_EQ(file.readAll().toStdString(), "QxreceiverAutomation.Proxy=\"" + proxyText + "\"");
    struct stat info;
    ASSERT_EQ(::stat(endpoints.toUtf8().constData(), &info), 0);
    // The file tells how to reach this program, so just its owner may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"setCommunicator", "createUiDirector 0 splash", "enableReceiverApp",
                                        "waitForStart", "startPluginController", "activate",
                                        "automation deleted"}));
    // Automation clients keep their settings to themselves.
    EXPECT_FALSE(QFileInfo::exists(archiveFile()));

    // A second start with the same file name: the file stays as it is.
    Receiver::AutomationControls::setInstance(new RecordingAutomation(journal, "other"));
    TestApplication second(subsystems, journal);
    // The run fails with an exception, and main turns that into status 1 and a line on standard
    // error, which is captured for the comparison below.
    testing::internal::CaptureStderr();
    EXPECT_EQ(runMain(second), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Kv Qxview Receiver: unknown exception\n");
    QFile again(endpoints);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The second server's proxy is "other", so an overwritten file would show it here.
    EXPECT_EQ(again.readAll().toStdString(), "QxreceiverAutomation.Proxy=\"" + proxyText + "\"");
    EXPECT_EQ(log.count("ERROR - ReceiverApplication::writeEndpoint File already exists!\n"), 1);
    EXPECT_EQ(log.count("ERROR - ReceiverApplication::run:\n"), 1);
}

// Ends the program while the GUI thread still waits for an automation client's Start. The run must
// leave the wait, skip the plug-in controller and the event loop, and return 0.
TEST_F(ReceiverApplicationTest, AStopBeforeAnyStartEndsTheStartUpWaitAndTheRun)
{
    const struct
    {
        const char* name;
        std::function<void(Receiver::ReceiverApplication&)> end;
    } rows[] = {
        {"stop", [](Receiver::ReceiverApplication& application) { application.stop(); }},
        {"Ctrl-C", [](Receiver::ReceiverApplication&) { Receiver::ReceiverApplication::shutdownOnInterruptCallback(15); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartupOptions::instance().enterAutomationMode();
        Journal rowJournal;
        RecordingSubsystems rowSubsystems(rowJournal);
        // The pointer is kept because the helper thread has to ask when the wait has begun. The
        // installed server belongs to the application's run, which deletes it, so it must not be
        // used after that.
        auto* automation = new WaitingAutomation(rowJournal, proxyText);
        Receiver::AutomationControls::setInstance(automation);
        std::thread ender;
        int status = -1;
        {
            TestApplication application(rowSubsystems, rowJournal);
            rowSubsystems.onDirector = [&](RecordingDirector&) {
                // Started while the director is being created, which is before the wait; the
                // helper then blocks until the GUI thread is in it. Without that, the stop could
                // come too early and test a different path.
                ender = std::thread([&] {
                    if (automation->waitUntilWaiting())
                        row.end(application);
                });
            };
            status = runMain(application);
            // Joined inside the block, because the thread uses the application by reference.
            ender.join();
        }
        // The Ctrl-C call-back's request to end an event loop that never ran.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(0, status);
        EXPECT_EQ(rowJournal.entries(),
                  (std::vector<std::string>{"setCommunicator", "createUiDirector 0 splash", "enableReceiverApp",
                                            "waitForStart", "automation deleted"}))
            << "the run went on into the event loop";
        EXPECT_EQ(nullptr, Receiver::AutomationControls::instance());
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
        Utilities::CustomEventObject::setShutdownStarted(false);
        // The reset also clears the configuration file name that the fixture set, so it is set
        // again for the next row.
        StartupOptions::instance().reset();
        StartupOptions::instance().configFileName = home.path().toStdString() + "/qxreceiverconfig";
    }
}

// A termination signal while a start-up step runs ends the run before the
// next step: the later steps (directory, router, director, connects,
// automation server) never start.
TEST_F(ReceiverApplicationTest, ASignalDuringAStartUpStepEndsTheRunBeforeTheNextStep)
{
    // Sends the signal from another thread and waits until the call-back has returned, so the
    // request is known to the application before the interrupted step ends.
    const auto signal = [] {
        std::thread signalThread([] { Receiver::ReceiverApplication::shutdownOnInterruptCallback(15); });
        signalThread.join();
    };
    const struct
    {
        const char* step;
        std::function<void(RecordingSubsystems&)> arm;
        std::vector<std::string> expected;
    } rows[] = {
        {"Ice",
         [&](RecordingSubsystems& s) { s.onCommunicator = [&](const Ice::CommunicatorPtr&) { signal(); }; },
         {"setCommunicator", "automation deleted"}},
        {"directory",
         [&](RecordingSubsystems& s) { s.directory->failure = signal; },
         {"setCommunicator", "createDirectory", "setDirectory senders.txt", "getHostNames", "directory released",
          "automation deleted"}},
        {"director",
         [&](RecordingSubsystems& s) { s.onDirector = [&](RecordingDirector&) { signal(); }; },
         {"setCommunicator", "createDirectory", "setDirectory senders.txt", "getHostNames", "askGatewayCredentials",
          "createRouterSession gate-user gate-secret", "createUiDirector 2", "automation deleted",
          "directory released"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        StartupOptions& options = StartupOptions::instance();
        options.useDirectoryFile = true;
        options.directoryArguments = QStringList{QStringLiteral("senders.txt")};
        Receiver::setBoolProperty("Network.Router.IsEnabled", true);
        // The journal is declared before the subsystems and so destroyed after them. In the Ice
        // row the directory is never handed out, and its destructor still writes an entry when the
        // subsystems go, after the comparison.
        Journal rowJournal;
        RecordingSubsystems rowSubsystems(rowJournal);
        rowSubsystems.directory = std::make_shared<RecordingDirectory>(rowJournal);
        rowSubsystems.directory->hostNames = {"alpha", "beta"};
        // Must follow the creation of the directory, because the directory row sets a hook on it.
        row.arm(rowSubsystems);
        Receiver::AutomationControls::setInstance(new RecordingAutomation(rowJournal, proxyText));
        QxAppTest::LogCapture rowLog;
        int status = -1;
        {
            TestApplication application(rowSubsystems, rowJournal);
            status = runMain(application);
        }
        // The call-back's request to end an event loop that never ran.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(0, status);
        // The last entry of the step that was under way must be followed by nothing but the
        // releases. The directory ends before the automation server when the signal came during
        // the look-up, and after it when the director existed already.
        EXPECT_EQ(rowJournal.entries(), row.expected) << "a later step ran after the signal";
        EXPECT_EQ(1, rowLog.count("DEBUG - ReceiverApplication::run: interrupted during start-up"));
        EXPECT_EQ(nullptr, Receiver::AutomationControls::instance());
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
        Utilities::CustomEventObject::setShutdownStarted(false);
        StartupOptions::instance().reset();
        StartupOptions::instance().configFileName = home.path().toStdString() + "/qxreceiverconfig";
    }
}

// Calls writeEndpoint directly, without a run, on folders with different permissions. A folder
// that the group or others may write to is refused, unless the sticky bit keeps them from removing
// or renaming files they do not own.
TEST_F(ReceiverApplicationTest, TheEndpointsFileGoesOnlyIntoAFolderThatOthersCannotChange)
{
    const std::string token(64, 'a');
    Receiver::AutomationControls::setInstance(new RecordingAutomation(journal, proxyText, token));
    TestApplication application(subsystems, journal);
    // With a token the file has two entries, and each ends with a line feed, unlike the single
    // entry without a token.
    const std::string expected =
        "QxreceiverAutomation.Proxy=\"" + proxyText + "\"\nQxreceiverAutomation.Token=\"" + token + "\"\n";
    const struct
    {
        const char* folder;
        mode_t mode;
        bool written;
    } rows[] = {
        {"private", 0700, true},
        {"shared-sticky", 01777, true},
        {"shared", 0777, false},
        {"group", 0770, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        const std::string folder = home.path().toStdString() + "/" + row.folder;
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
        // The mode given to mkdir is reduced by the process's umask, and chmod is not, so the mode
        // is set in this second step to get exactly the one in the row.
        ASSERT_EQ(0, ::chmod(folder.c_str(), row.mode));
        const std::string name = folder + "/endpoints";
        QxAppTest::LogCapture rowLog;
        if (row.written) {
            ASSERT_NO_THROW(application.writeEndpoint(name));
            QFile file(QString::fromStdString(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(expected, file.readAll().toStdString());
            struct stat info;
            // lstat looks at the entry itself, so a link in place of the file would be noticed.
            // The wider mask also checks that no set-id or sticky bit is set.
            ASSERT_EQ(0, ::lstat(name.c_str(), &info));
            EXPECT_EQ(0600u, info.st_mode & 07777);
            EXPECT_EQ(::geteuid(), info.st_uid);
            // Never over an existing file.
            EXPECT_THROW(application.writeEndpoint(name), Receiver::FileAlreadyExistsException);
            EXPECT_EQ(1, rowLog.count("ERROR - ReceiverApplication::writeEndpoint File already exists!"));
        } else {
            EXPECT_THROW(application.writeEndpoint(name), Receiver::UnableToOpenFileException);
            EXPECT_EQ(1, rowLog.count("ERROR - ReceiverApplication::writeEndpoint Unable to open file!"));
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(name)));
        }
        // Holds for the written and the refused folders alike: neither the success nor the error
        // path may log what the file contains.
        EXPECT_EQ(0, rowLog.count(token)) << "the token went to the log";
        EXPECT_EQ(0, rowLog.count(proxyText)) << "the proxy went to the log";
    }

    // A link in the file's place, even to nowhere, is not followed.
    const std::string link = home.path().toStdString() + "/private/link";
    const std::string target = home.path().toStdString() + "/private/target";
    // The private folder from the first row was accepted, so the refusal can only come from the
    // link. The target does not exist, and it must not have been created through the link either.
    ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
    EXPECT_THROW(application.writeEndpoint(link), Receiver::FileAlreadyExistsException);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
    // A folder that is not there.
    EXPECT_THROW(application.writeEndpoint(home.path().toStdString() + "/none/endpoints"),
                 Receiver::UnableToOpenFileException);
}

// An Ice dispatch that hands work to the GUI thread while the GUI thread waits
// for Ice's dispatches to finish: the hand-over gives up and the stop goes on.
class GuiWork : public Utilities::CustomEventObject
{
public:
    explicit GuiWork(Journal& journal) : m_journal(journal) {}

protected:
    // Runs on the GUI thread if the posted event gets there. The test does not require it, as it
    // depends on what happens to the event after the hand-over was given up.
    void run() override { m_journal.add("GUI work ran"); }

private:
    Journal& m_journal;
};

// Takes the request as raw bytes, so no interface definition is needed. Its one call stays in
// dispatch until Ice's shutdown has begun and then tries to hand work to the GUI thread.
class WaitingServant : public Ice::Blobject
{
public:
    WaitingServant(Journal& journal, const Ice::CommunicatorPtr& communicator)
        : m_journal(journal), m_communicator(communicator)
    {
    }

    bool ice_invoke(const std::vector<Ice::Byte>&, std::vector<Ice::Byte>& out, const Ice::Current&) override
    {
        {
            // The flag is set under the mutex that the GUI thread holds while checking it, so the
            // notification cannot be missed.
            std::lock_guard<std::mutex> lock(mutex);
            started = true;
        }
        changed.notify_all();
        // Until the GUI thread has begun to shut Ice down and waits for us.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The limit of 120 seconds ends the dispatch even if no shutdown comes, so that a failing
        // test does not hang.
        while (!m_communicator->isShutdown() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto work = Utilities::CustomEventObject::create<GuiWork>(m_journal);
        work->post(new QEvent(QEvent::User));
        // waitForDone returns false when the work was not done. That is the expected result,
        // because the GUI thread is itself waiting for this dispatch and cannot run the work.
        gaveUp = !work->waitForDone();
        // An empty Ice encapsulation: its size, 6 bytes including the size field, in little-endian
        // order, then encoding version 1.0. The caller sends the same bytes as its empty
        // parameters.
        out = {6, 0, 0, 0, 1, 0};
        return true;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    // Written by the dispatch thread and read by the test without the mutex, hence atomic.
    std::atomic<bool> gaveUp{false};

private:
    Journal& m_journal;
    Ice::CommunicatorPtr m_communicator;
};

TEST_F(ReceiverApplicationTest, StopDoesNotWaitForADispatchThatWaitsForTheGui)
{
    // The handle keeps the servant alive after the application's communicator is gone, so its
    // flags can be checked at the end.
    IceUtil::Handle<WaitingServant> servant;
    Ice::ObjectPrx proxy;
    subsystems.onCommunicator = [&](const Ice::CommunicatorPtr& communicator) {
        // Port 0 lets the system choose a free port; the proxy made from the adapter carries the
        // real one.
        Ice::ObjectAdapterPtr adapter =
            communicator->createObjectAdapterWithEndpoints("Waiting", "tcp -h 127.0.0.1 -p 0");
        servant = new WaitingServant(journal, communicator);
        proxy = adapter->add(servant, Ice::stringToIdentity("waiting"));
        adapter->activate();
    };
    // The call goes through a communicator of its own. It therefore travels over the network to an
    // Ice thread, and the caller's side does not go down with the application's communicator.
    Ice::CommunicatorPtr client = QxTest::makeIceCommunicator();
    std::thread caller;
    int status = -1;
    {
        TestApplication application(subsystems, journal);
        subsystems.onDirector = [&](RecordingDirector& director) {
            director.onActivate = [&] {
                const Ice::ObjectPrx remote = client->stringToProxy(proxy->ice_toString());
                caller = std::thread([remote] {
                    // The shutdown may cut the connection before the reply arrives, and the
                    // outcome of the call does not matter here, so a failure is ignored.
                    try {
                        std::vector<Ice::Byte> out;
                        remote->ice_invoke("wait", Ice::Normal, std::vector<Ice::Byte>{6, 0, 0, 0, 1, 0},
                                           out);
                    } catch (...) {
                    }
                });
                // The stop must not begin before the dispatch is running, or Ice would have
                // nothing to wait for and the test would pass without testing the conflict.
                std::unique_lock<std::mutex> lock(servant->mutex);
                servant->changed.wait_for(lock, std::chrono::seconds(120), [&] { return servant->started; });
                application.stop();
            };
        };
        status = runMain(application);
    }
    // Joined after main has returned, when the dispatch can no longer hold the call open; the
    // client is destroyed once the thread has stopped using it.
    caller.join();
    client->destroy();
    // Handles events that the abandoned hand-over may have left behind. Deferred deletions are
    // sent separately because processEvents does not carry them out outside an event loop.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(status, 0);
    ASSERT_TRUE(servant->started);
    EXPECT_TRUE(servant->gaveUp.load());
    const std::vector<std::string> entries = journal.entries();
    // The two stop stages are counted instead of comparing the whole journal, which leaves room
    // for an entry from the GUI work.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "deactivate, Ice down"), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "automation deleted"), 1);
}

} // namespace
