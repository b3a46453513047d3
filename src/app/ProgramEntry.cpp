/*
 * Takes the program from its raw command line to a running ReceiverApplication. main runs
 * checkArguments, then parseStartupOptions, and each answers either kContinue or the exit status
 * to return at once. Both leave their results in the shared StartupOptions, from which main takes
 * the configuration file's name before it builds the Ice properties and starts the application.
 * Automation servers made while parsing are held by AutomationControls and released when main
 * ends.
 */
#include "app/ProgramEntry.h"

#include "app/AutomationControls.h"
#include "app/IAutomationServerFactory.h"
#include "app/IcePropertiesBuilder.h"
#include "app/KeloTransport.h"
#include "app/ProgramPaths.h"
#include "app/ReceiverApplication.h"
#include "app/ReceiverProgramInfo.h"
#include "app/StartupMessageBox.h"
#include "app/StartupOptions.h"
#include "app/UserProperties.h"
#include "core/CustomEventInvoker.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "platform/DescriptorLimit.h"

#include <QDir>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace Receiver {

namespace {

bool isOneOf(const char* argument, std::initializer_list<const char*> options)
{
    // The whole argument must match, including case: "-V" or "-version=1" is not taken for
    // "-version".
    for (const char* option : options) {
        if (std::strcmp(argument, option) == 0)
            return true;
    }
    return false;
}

// A value of a list option: present, not empty, not an option.
bool isValue(const char* argument)
{
    // The null test lets a caller pass the missing argument after the last one. A value that
    // starts with "-" cannot be given, since it would read as the next option.
    return argument != nullptr && argument[0] != '\0' && argument[0] != '-';
}

} // namespace

ProgramEntry::ProgramEntry(IAutomationServerFactory& automationServers, IStartupSubsystems& subsystems)
    : m_automationServers(automationServers), m_subsystems(subsystems)
{
}

int ProgramEntry::main(int& argc, char** argv, std::unique_ptr<IceUtil::CtrlCHandler> ctrlCHandler)
{
    Utilities::initMainThreadId();
    // Any local program can hold connections to the loopback ports: take all
    // the descriptors the system allows, not just the common soft 1,024.
    std::string why;
    // A failure here is only logged: the program can run with the lower limit.
    if (!Platform::DescriptorLimit::raiseSoftToHard(&why))
        QX_LOG_WARN("ProgramEntry::main: the descriptor limit stays as it was: " << why);
    // The command line may make an automation server; whichever way the
    // entry ends, it goes before main returns, never in static destruction.
    struct AutomationServerRelease
    {
        // The guard stands outside the try block, so it also runs after an early return or a
        // caught exception. The application lives inside the block and is therefore destroyed
        // before the automation server.
        ~AutomationServerRelease() { AutomationControls::destroyInstance(); }
    } automationServerRelease;
    try {
        int status = checkArguments(argc, argv);
        if (status != kContinue)
            return status;
        status = parseStartupOptions(argc, argv);
        if (status != kContinue)
            return status;

        StartupOptions& options = StartupOptions::instance();
        UserProperties* store = Utilities::Singleton<UserProperties>::instance();
        // Loading has to wait for parseStartupOptions, because -config may have changed the file
        // name.
        store->load(options.configFileName);
        store->parseCommandLine(argc, argv);

        // The transport plug-in lives beside the program.
        KeloTransport::preloadPlugin(ProgramPaths::getProgramFolder());
        const Ice::InitializationData initializationData =
            IcePropertiesBuilder::makeInitializationData(argc, argv);

        ReceiverApplication application(m_subsystems);
        // Ownership of the handler passes to the application here; on an earlier return it is
        // still held by the parameter.
        application.adoptCtrlCHandler(std::move(ctrlCHandler));
        return application.main(argc, argv, initializationData);
    } catch (...) {
        std::cerr << "main: Unhandled Exception." << std::endl;
    }
    return 1;
}

int ProgramEntry::checkArguments(int& argc, char** argv)
{
    // argc counts the program name too, and exactly kMaxArguments is still accepted.
    if (argc > kMaxArguments) {
        std::printf("Error: number of command line arguments greater than %d\n", kMaxArguments);
        std::fflush(stdout);
        return 1;
    }
    StartupOptions& options = StartupOptions::instance();
    options.argumentCount = argc;
    options.argumentCopies.assign(argv, argv + argc);

    options.defaultLogFileName = makeDefaultLogFileName();
    options.settingsApplicationName = "Qxview Receiver";
    options.configFileName = "qxreceiverconfig";

    // QDir::mkdir makes one level only, so kvremote must exist before qxreceiver can be made in
    // it. The results are not checked; without the folder, LoggingManager refuses log files below
    // it.
    QDir home = QDir::home();
    if (!home.exists(QStringLiteral("kvremote")))
        home.mkdir(QStringLiteral("kvremote"));
    QDir folder(home.filePath(QStringLiteral("kvremote")));
    if (!folder.exists(QStringLiteral("qxreceiver")))
        folder.mkdir(QStringLiteral("qxreceiver"));
    return kContinue;
}

// Walks the arguments from left to right, each branch moving index past what it used. Returns 0 or
// 1 when the program is to end with that status and kContinue when it is to start. Options before
// a -v or -help have already taken effect by then, including the making of an automation server.
int ProgramEntry::parseStartupOptions(int& argc, char** argv)
{
    StartupOptions& options = StartupOptions::instance();
    int index = 1;
    while (index < argc) {
        const char* argument = argv[index];
        if (isOneOf(argument, {"-version", "-ver", "-v"})) {
            StartupMessageBox::show(makeVersionText());
            return 0;
        }
        if (isOneOf(argument, {"-help", "-h", "-?"})) {
            StartupMessageBox::show(makeUsageText(argv[0]));
            return 0;
        }
        // The COM switches count only as the whole first argument.
        if (index == 1 && isOneOf(argument, {"/RegServer", "-RegServer"})) {
            return m_automationServers.registerComServer() ? 0 : 1;
        }
        if (index == 1 && isOneOf(argument, {"/UnRegServer", "-UnRegServer"})) {
            return m_automationServers.unregisterComServer() ? 0 : 1;
        }
        if (index == 1 && isOneOf(argument, {"/Embedding", "-Embedding"})) {
            options.enterAutomationMode();
            // Without a registered server folder the program ends quietly with status 0, as it
            // does with NullAutomationServerFactory.
            if (!m_automationServers.enterRegisteredComServerFolder())
                return 0;
            try {
                // When createComServer throws, setInstance is not reached, so no half-made server
                // is installed.
                AutomationControls::setInstance(m_automationServers.createComServer());
            } catch (...) {
                StartupMessageBox::show("Caught exception trying to create ComAutomationControls!");
                return 1;
            }
            index += 1;
            continue;
        }
        if (std::strcmp(argument, "-enableIceAutomation") == 0) {
            options.enterAutomationMode();
            try {
                AutomationControls::setInstance(m_automationServers.createIceServer());
            } catch (...) {
                StartupMessageBox::show("Caught exception trying to create IceAutomationControls.");
                return 1;
            }
            const char* fileName = index + 1 < argc ? argv[index + 1] : nullptr;
            // The server already exists when the file name turns out to be missing; the guard in
            // main releases it after this return.
            if (!isValue(fileName)) {
                StartupMessageBox::show(
                    "Filename not specified with -enableIceAutomation command line option!");
                return 1;
            }
            options.iceAutomationEnabled = true;
            options.endpointsFileName = fileName;
            index += 2;
            continue;
        }
        if (std::strcmp(argument, "-nosplash") == 0) {
            options.splashRequested = false;
            index += 1;
            continue;
        }
        if (std::strcmp(argument, "-config") == 0) {
            // The next argument is taken whatever it looks like: "-config -v" names a file "-v"
            // and shows no version. As the last argument, -config leaves the name empty, and index
            // steps past argc, which ends the loop.
            options.configFileName = index + 1 < argc ? argv[index + 1] : "";
            index += 2;
            continue;
        }
        if (std::strcmp(argument, "-directory") == 0) {
            // -directory and -esdir exclude each other and the first one wins. In "-directory a
            // -esdir s1" the index goes from 1 to 3, -esdir is skipped alone, and s1 then falls
            // through to the last step unused, so the list holds only a.
            if (options.useEnterpriseDirectory) {
                index += 1;
                continue;
            }
            options.useDirectoryFile = true;
            index = takeDirectoryArguments(index, argc, argv);
            continue;
        }
        if (std::strcmp(argument, "-esdir") == 0) {
            if (options.useDirectoryFile) {
                index += 1;
                continue;
            }
            options.useEnterpriseDirectory = true;
            index = takeDirectoryArguments(index, argc, argv);
            continue;
        }
        if (std::strcmp(argument, "-esdirsettings") == 0) {
            options.useEnterpriseDirectorySettings = true;
            index += 1;
            continue;
        }
        // "-enablexim", setting lines, Ice options and anything else.
        index += 1;
    }
    // Checked after the loop so that -esdirsettings may stand before or after -esdir; without
    // -esdir in effect it is dropped.
    if (!options.useEnterpriseDirectory)
        options.useEnterpriseDirectorySettings = false;
    return kContinue;
}

int ProgramEntry::takeDirectoryArguments(int index, int argc, char** argv)
{
    StartupOptions& options = StartupOptions::instance();
    int next = index + 1;
    // Takes values up to the next option, an empty argument or the end, and returns the index of
    // the first one not taken. In "-esdir s1 s2 -nosplash" with index 1 it adds s1 and s2 and
    // returns 4. With no values it returns index + 1, so the caller's loop still moves on. A
    // repeated option adds to the same list.
    while (next < argc && isValue(argv[next])) {
        options.directoryArguments << QString::fromLocal8Bit(argv[next]);
        ++next;
    }
    return next;
}

std::string ProgramEntry::makeUsageText(const std::string& programName)
{
    return "Usage: " + programName + "\n" + " [-config file]\n" +
           " [-directory file | -esdir service1 service2 ... [-esdirsettings]]\n" + " [-nosplash]\n" +
           " [-v | -ver | -version]\n" + " [-h | -help | -?]\n";
}

std::string ProgramEntry::makeVersionText()
{
    ReceiverProgramInfo* info = ReceiverProgramInfo::instance();
    // Each part is turned into the local 8-bit encoding, the one takeDirectoryArguments also
    // assumes for the command line.
    return info->getName().toLocal8Bit().toStdString() + " - " +
           info->getVersion().toLocal8Bit().toStdString() +
           "    Build Date: " + info->getBuildDate().toLocal8Bit().toStdString();
}

} // namespace Receiver
