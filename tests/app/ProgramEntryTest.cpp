// The option parser and the argument check, in process, with a recording
// maker of automation servers. The program's exits and texts are tested on
// the real program (ProgramCommandLineTest).
#include "app/ProgramEntry.h"
#include "SettingsTestSupport.h"
#include "app/AutomationControls.h"
#include "app/IAutomationServerFactory.h"
#include "app/IStartupSubsystems.h"
#include "app/NullAutomationControls.h"
#include "app/StartupMessageBox.h"
#include "app/StartupOptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Receiver::ProgramEntry;
using Receiver::StartupOptions;

// Runs ProgramEntry's option parser and argument check against fakes and compares what they leave
// behind. Each test hands a made-up argv to the entry, then reads the returned status, the
// StartupOptions singleton, the installed AutomationControls, the message box texts and the
// factory's journal. Servers made by the factory write to that same journal when they are deleted,
// so it shows both registration calls and server lifetimes. Options, presenter and installed
// server are process-wide, so the fixture resets them before or after each test, and the table
// loops reset them again between rows.
class NamedServer : public Receiver::NullAutomationControls
{
public:
    NamedServer(const std::string& name, std::vector<std::string>& journal) : m_name(name), m_journal(journal)
    {
    }
    ~NamedServer() override { m_journal.push_back(m_name + " deleted"); }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};

class RecordingServerFactory : public Receiver::IAutomationServerFactory
{
public:
    // The registration steps succeed exactly when the server counts as registered.
    bool registerComServer() override
    {
        journal.push_back("register");
        // One flag decides both registration steps and the folder step. With it false, the
        // "register fails" row still journals "register" but expects status 1.
        return comServerRegistered;
    }
    bool unregisterComServer() override
    {
        journal.push_back("unregister");
        return comServerRegistered;
    }
    // Leaves no journal entry, so the "no registered server" row, where this returns false,
    // expects an empty journal and status 0.
    bool enterRegisteredComServerFolder() override { return comServerRegistered; }
    // The server keeps a reference to this factory's journal, so it must be deleted before the
    // factory is.
    Receiver::AutomationControls* createComServer() override { return new NamedServer("COM", journal); }
    Receiver::AutomationControls* createIceServer() override
    {
        // Throws before a server is built, so a failed creation can leave no "Ice deleted" entry
        // behind.
        if (iceFails)
            throw std::runtime_error("no Ice server");
        return new NamedServer("Ice", journal);
    }

    bool comServerRegistered = true;
    bool iceFails = false;
    std::vector<std::string> journal;
};

class NoSubsystems : public Receiver::IStartupSubsystems
{
public:
    void setCommunicator(const Ice::CommunicatorPtr&) override {}
    void createRouterSession(const std::string&, const std::string&) override {}
    std::shared_ptr<Receiver::IDirectory> createDirectory() override { return nullptr; }
    std::shared_ptr<Receiver::IUiDirector> createUiDirector(int, Receiver::IReceiverApplication*,
                                                            bool) override
    {
        return nullptr;
    }
    void reportError(int, bool) override {}
};

// Arguments as the program receives them, argv[0] first.
class Arguments
{
public:
    Arguments(std::initializer_list<std::string> arguments) : m_copies(arguments)
    {
        // The program name must go in before any pointer is taken, because inserting at the front
        // moves the strings and can reallocate the vector.
        m_copies.insert(m_copies.begin(), "qxreceiver");
        // The pointers lead into the strings held by m_copies, so m_copies must not change after
        // this loop.
        for (std::string& copy : m_copies)
            m_pointers.push_back(&copy[0]);
        // Ends the array with a null pointer, as argv does in a real program. The null is not
        // counted: {"-nosplash"} gives a count of 2 and three pointers.
        m_pointers.push_back(nullptr);
        count = static_cast<int>(m_copies.size());
    }
    char** argv() { return m_pointers.data(); }
    int count;

private:
    std::vector<std::string> m_copies;
    std::vector<char*> m_pointers;
};

class ProgramEntryTest : public ::testing::Test
{
protected:
    QxAppTest::TempHome home;
    RecordingServerFactory servers;
    NoSubsystems subsystems;
    // Members are built in the order of their declaration, so servers and subsystems must stand
    // above the entry that is constructed from them.
    ProgramEntry entry{servers, subsystems};

    // Texts the message box would have shown, in order, collected by the presenter set in the
    // constructor.
    std::vector<std::string> shown;

    ProgramEntryTest()
    {
        StartupOptions::instance().reset();
        // The presenter captures this fixture, so it must be taken out again before the fixture
        // goes; the destructor does that.
        Receiver::StartupMessageBox::setPresenter([this](const std::string& text) { shown.push_back(text); });
    }
    ~ProgramEntryTest() override
    {
        Receiver::StartupMessageBox::setPresenter(nullptr);
        StartupOptions::instance().reset();
        // Replaces a server the test left installed while the servers member still exists. The
        // server's destructor writes into that member's journal, and members are destroyed only
        // after this body ends.
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
    }

    // A copied Arguments keeps pointers into the strings of the object it was copied from, so that
    // object must outlive the call. The table rows do, and a braced list builds the parameter
    // directly.
    int parse(Arguments arguments) { return entry.parseStartupOptions(arguments.count, arguments.argv()); }
    static StartupOptions& options() { return StartupOptions::instance(); }
    // Gives "null" both for a null instance and for a controls object that did not come from the
    // factory, since the cast fails in either case.
    std::string serverName() const
    {
        auto* server = dynamic_cast<NamedServer*>(Receiver::AutomationControls::instance());
        return server ? server->name() : "null";
    }
};

TEST_F(ProgramEntryTest, OptionsThatGoOn)
{
    const struct
    {
        const char* name;
        Arguments arguments;
        // The argument after -config is taken whatever it looks like: {"-config", "-nosplash"}
        // gives the name "-nosplash" and leaves the splash on. With nothing after it the name
        // becomes empty, not the default.
        std::string config;
        bool splash;
        // Unlike -config, -directory does not swallow a following option: {"-directory",
        // "-nosplash"} sets this flag, leaves the list empty and still turns the splash off.
        bool directoryFile;
        // Stays false when -directory came first; then the values of -esdir are not added to the
        // list either.
        bool enterprise;
        // Needs -esdir as well: -esdirsettings alone leaves it false.
        bool enterpriseSettings;
        // Values are collected up to the next option or an empty argument, so "svc1", "", "svc2"
        // yields only svc1.
        QStringList directories;
    } rows[] = {
        {"none", {}, "qxreceiverconfig", true, false, false, false, {}},
        {"nosplash, config",
         {"-nosplash", "-config", "mine.cfg"},
         "mine.cfg",
         false,
         false,
         false,
         false,
         {}},
        {"config last", {"-config"}, "", true, false, false, false, {}},
        {"config takes an option", {"-config", "-nosplash"}, "-nosplash", true, false, false, false, {}},
        {"directory without value",
         {"-directory", "-nosplash"},
         "qxreceiverconfig",
         false,
         true,
         false,
         false,
         {}},
        {"directory, then esdir ignored",
         {"-directory", "dir.txt", "-esdir", "svc1", "svc2"},
         "qxreceiverconfig",
         true,
         true,
         false,
         false,
         {"dir.txt"}},
        {"esdir with settings",
         {"-esdir", "svc1", "svc2", "-esdirsettings"},
         "qxreceiverconfig",
         true,
         false,
         true,
         true,
         {"svc1", "svc2"}},
        {"esdirsettings alone",
         {"-esdirsettings", "-enablexim"},
         "qxreceiverconfig",
         true,
         false,
         false,
         false,
         {}},
        {"an empty value ends the list",
         {"-esdir", "svc1", "", "svc2"},
         "qxreceiverconfig",
         true,
         false,
         true,
         false,
         {"svc1"}},
        {"setting lines and Ice options",
         {"-Qxreceiver.Log.Level=DEBUG", "--Ice.Trace.Network=1", "/Embedding"},
         "qxreceiverconfig",
         true,
         false,
         false,
         false,
         {}},
    };
    for (const auto& row : rows) {
        // The parser writes into the shared singleton, so without this a -nosplash from one row
        // would still count in the next.
        options().reset();
        EXPECT_EQ(parse(row.arguments), ProgramEntry::kContinue) << row.name;
        EXPECT_EQ(options().configFileName, row.config) << row.name;
        EXPECT_EQ(options().splashRequested, row.splash) << row.name;
        EXPECT_EQ(options().useDirectoryFile, row.directoryFile) << row.name;
        EXPECT_EQ(options().useEnterpriseDirectory, row.enterprise) << row.name;
        EXPECT_EQ(options().useEnterpriseDirectorySettings, row.enterpriseSettings) << row.name;
        EXPECT_EQ(options().directoryArguments, row.directories) << row.name;
        EXPECT_FALSE(options().automationMode) << row.name;
        EXPECT_EQ(serverName(), "null") << row.name;
    }
    // A server made and later replaced would have left a "deleted" entry. The last row also has
    // /Embedding as its third argument, where it starts nothing.
    EXPECT_TRUE(servers.journal.empty());
}

TEST_F(ProgramEntryTest, AutomationServers)
{
    // COM first, then Ice replaces it: one server.
    EXPECT_EQ(parse({"-Embedding", "-enableIceAutomation", "endpoints.txt", "-nosplash"}),
              ProgramEntry::kContinue);
    EXPECT_EQ(serverName(), "Ice");
    // Only the COM server has gone at this point; the Ice server is still installed and has
    // written nothing yet.
    EXPECT_EQ(servers.journal, (std::vector<std::string>{"COM deleted"}));
    EXPECT_TRUE(options().automationMode);
    EXPECT_FALSE(options().controlPanelShown.load());
    EXPECT_FALSE(options().errorDialogsShown.load());
    EXPECT_TRUE(options().iceAutomationEnabled);
    EXPECT_EQ(options().endpointsFileName, "endpoints.txt");
    // The parser went on after taking endpoints.txt as the file name, so the option behind it
    // still took effect.
    EXPECT_FALSE(options().splashRequested);

    const struct
    {
        const char* name;
        Arguments arguments;
        // Copied to comServerRegistered, so it sets the outcome of registering, unregistering and
        // entering the server's folder alike.
        bool registered;
        bool iceFails;
        int status;
        std::vector<std::string> journal;
        // Empty means that no message box may appear at all.
        std::string message;
    } rows[] = {
        {"register", {"/RegServer", "-v"}, true, false, 0, {"register"}, ""},
        {"register, dash form", {"-RegServer"}, true, false, 0, {"register"}, ""},
        {"unregister", {"-UnRegServer"}, true, false, 0, {"unregister"}, ""},
        {"unregister, slash form", {"/UnRegServer"}, true, false, 0, {"unregister"}, ""},
        {"register fails", {"-RegServer"}, false, false, 1, {"register"}, ""},
        {"unregister fails", {"/UnRegServer"}, false, false, 1, {"unregister"}, ""},
        // Switches are whole arguments, never parts of one.
        {"register inside another word", {"x/RegServery"}, true, false, ProgramEntry::kContinue, {}, ""},
        {"unregister with a tail", {"-UnRegServer2"}, true, false, ProgramEntry::kContinue, {}, ""},
        {"embedding inside a path", {"/tmp/Embedding"}, true, false, ProgramEntry::kContinue, {}, ""},
        {"Ice automation inside a setting",
         {"-Qxreceiver.Browser.Name=-enableIceAutomation", "endpoints.txt"},
         true,
         false,
         ProgramEntry::kContinue,
         {},
         ""},
        {"Ice automation with a tail", {"-enableIceAutomationX", "endpoints.txt"}, true, false,
         ProgramEntry::kContinue, {}, ""},
        {"COM switch only as the first argument",
         {"-nosplash", "/RegServer"},
         true,
         false,
         ProgramEntry::kContinue,
         {},
         ""},
        {"no registered server", {"/Embedding"}, false, false, 0, {}, ""},
        {"no file name",
         {"-enableIceAutomation", "-nosplash"},
         true,
         false,
         1,
         {"Ice deleted"},
         "Filename not specified with -enableIceAutomation command line option!"},
        {"file name missing",
         {"-enableIceAutomation"},
         true,
         false,
         1,
         {"Ice deleted"},
         "Filename not specified with -enableIceAutomation command line option!"},
        {"Ice server fails",
         {"-enableIceAutomation", "endpoints.txt"},
         true,
         true,
         1,
         {},
         "Caught exception trying to create IceAutomationControls."},
    };
    for (const auto& row : rows) {
        options().reset();
        // Must come before the journal is cleared. In the first pass the Ice server from the parse
        // above is still installed, and its "Ice deleted" entry would otherwise count against the
        // first row.
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
        servers.journal.clear();
        servers.comServerRegistered = row.registered;
        servers.iceFails = row.iceFails;
        shown.clear();
        EXPECT_EQ(parse(row.arguments), row.status) << row.name;
        // Compares the whole list, so a second box fails the row just as a wrong text does.
        EXPECT_EQ(shown,
                  row.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.message})
            << row.name;
        // Rows that go on hold look-alikes or misplaced switches, which must neither turn on
        // automation nor install a server.
        if (row.status == ProgramEntry::kContinue) {
            EXPECT_FALSE(options().automationMode) << row.name;
            EXPECT_EQ(serverName(), "null") << row.name;
        }
        // Pushes out a server the parse may have left installed, so that its "deleted" entry is in
        // the journal before the comparison.
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
        EXPECT_EQ(servers.journal, row.journal) << row.name;
        // Holds even for rows whose journal proves that an Ice server was made: without a file
        // name the flag is not set.
        EXPECT_FALSE(options().iceAutomationEnabled) << row.name;
    }
}

TEST_F(ProgramEntryTest, AnAutomationServerThatTheEntryMadeGoesBeforeTheEntryReturns)
{
    Arguments arguments{"-enableIceAutomation"};
    EXPECT_EQ(1, entry.main(arguments.count, arguments.argv(), nullptr));
    // Nothing in the test replaces the server before this check, so the deletion must have
    // happened inside main.
    EXPECT_EQ(servers.journal, std::vector<std::string>{"Ice deleted"});
    // The instance is a null pointer here, not a NullAutomationControls; the fixture's destructor
    // installs one again.
    EXPECT_EQ(nullptr, Receiver::AutomationControls::instance());
}

TEST_F(ProgramEntryTest, ArgumentCopiesAreWhole)
{
    // 25 bytes of prefix, 5000 letters and a two-byte UTF-8 character make 5027 bytes, so a copy
    // cut at a fixed size or changed in its encoding would differ.
    const std::string longSetting = "-Qxreceiver.Browser.Name=" + std::string(5000, 'n') + "\xC3\xA9";
    Arguments arguments{"-nosplash", longSetting};
    EXPECT_EQ(entry.checkArguments(arguments.count, arguments.argv()), ProgramEntry::kContinue);
    // The program name counts too: one name and two options.
    EXPECT_EQ(options().argumentCount, 3);
    EXPECT_EQ(options().argumentCopies, (std::vector<std::string>{"qxreceiver", "-nosplash", longSetting}));
    EXPECT_EQ(options().defaultLogFileName, home.defaultLogFile());
    EXPECT_EQ(options().settingsApplicationName, "Qxview Receiver");
    EXPECT_TRUE(QDir(home.path()).exists(QStringLiteral("kvremote/qxreceiver")));
}

} // namespace
