#include "app/ReceiverApplication.h"

#include "app/Application.h"
#include "app/AutomationControls.h"
#include "app/DisconnectAllEvent.h"
#include "app/ProgramEnd.h"
#include "app/FileAlreadyExistsException.h"
#include "core/Exception.h"
#include "app/FindDirectoryException.h"
#include "app/GuiStallWatch.h"
#include "app/IDirectory.h"
#include "app/IUiDirector.h"
#include "app/InterruptCuts.h"
#include "app/LoggingManager.h"
#include "app/LookupMySystemsException.h"
#include "app/LookupMySystemsNoneException.h"
#include "app/LookupUserNameException.h"
#include "app/PropertiesArchiveFactory.h"
#include "app/ProgramPaths.h"
#include "app/PropertyAccessors.h"
#include "app/ReceiverProgramInfo.h"
#include "app/SetDirectoryException.h"
#include "app/StartupOptions.h"
#include "app/TerminationSignals.h"
#include "app/StopHandlersEvent.h"
#include "app/StopIceEvent.h"
#include "app/StopQtEvent.h"
#include "app/TouchPreference.h"
#include "app/UnableToOpenFileException.h"
#include "app/UnhandledIceException.h"
#include "app/UserProperties.h"
#include "app/WindowsComException.h"
#include "core/CustomEventObject.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "platform/ComRuntime.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLocale>
#include <QTranslator>

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <ios>
#include <iostream>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Receiver {

namespace {

// Guards the making and the destruction of the Qt application object against
// the Ctrl-C thread, which asks it to quit.
std::mutex& qtApplicationMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Asks the Qt event loop to end; nothing when there is no Qt application.
// Safe from any thread. The loop ends without asking the windows first: a
// GUI application's quit() closes every window and gives up when one refuses,
// and a window with a connected session asks the user before it closes.
void requestEventLoopQuit()
{
    std::lock_guard<std::mutex> lock(qtApplicationMutex());
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// Set by the Ctrl-C call-back; main clears it when it starts.
std::atomic<bool>& interruptRequested()
{
    static std::atomic<bool> requested{false};
    return requested;
}

// Holds the Qt application made by run and destroys it under the mutex.
class QtApplicationHolder
{
public:
    explicit QtApplicationHolder(std::unique_ptr<QApplication> application)
        : m_application(std::move(application))
    {
    }
    ~QtApplicationHolder() { reset(); }
    QtApplicationHolder(const QtApplicationHolder&) = delete;
    QtApplicationHolder& operator=(const QtApplicationHolder&) = delete;

    QApplication* get() const { return m_application.get(); }
    void reset()
    {
        std::lock_guard<std::mutex> lock(qtApplicationMutex());
        m_application.reset();
    }

private:
    std::unique_ptr<QApplication> m_application;
};

// The translation of the system's locale from "localizations" in the
// program's folder (never the current folder), installed whether or not a
// file was found (the texts then stay as they are), and removed again when
// the object goes.
class InstalledTranslator
{
public:
    InstalledTranslator()
    {
        const std::string programFolder = ProgramPaths::getProgramFolder();
        if (!programFolder.empty())
            static_cast<void>(m_translator.load(QStringLiteral("localizations/qxreceiver_") +
                                                    QLocale::system().name(),
                                                QString::fromStdString(programFolder)));
        QCoreApplication::installTranslator(&m_translator);
    }
    ~InstalledTranslator() { QCoreApplication::removeTranslator(&m_translator); }
    InstalledTranslator(const InstalledTranslator&) = delete;
    InstalledTranslator& operator=(const InstalledTranslator&) = delete;

private:
    QTranslator m_translator;
};

void qtMessageHandler(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message)
{
    const QByteArray text = message.toUtf8();
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        QX_LOG_DEBUG("QtDebug: " << text.constData());
        break;
    case QtWarningMsg:
        QX_LOG_WARN("QtWarning: " << text.constData());
        break;
    case QtCriticalMsg:
        QX_LOG_ERROR("QtCritical: " << text.constData());
        break;
    case QtFatalMsg:
        QX_LOG_FATAL("QtFatal: " << text.constData());
        break;
    }
}

void writeBanner()
{
    if (!traceLog.isEnabled(TRACE_INFO))
        return;
    ReceiverProgramInfo* info = ReceiverProgramInfo::instance();
    const std::string rule(53, '#');
    QX_LOG_INFO(rule);
    QX_LOG_INFO("#");
    QX_LOG_INFO("# " << info->getName().toStdString() << ' ' << info->getVersion().toStdString()
                     << "    Build Date: " << info->getBuildDate().toStdString());
    QX_LOG_INFO("#");
    QX_LOG_INFO(rule);
}

// Overwrites the text before it is dropped.
void wipe(std::string& text)
{
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

// The shutdown thread: runs the stop stages and ends.
class ReceiverApplication::TheDestroyer : public IceUtil::Thread
{
public:
    explicit TheDestroyer(ReceiverApplication* application) : m_application(application) {}

    void run() override
    {
        try {
            m_application->runShutdownStages();
        } catch (const std::exception& e) {
            QX_LOG_ERROR("ReceiverApplication::TheDestroyer::run: " << e.what());
        } catch (...) {
            QX_LOG_ERROR("ReceiverApplication::TheDestroyer::run: unknown exception");
        }
    }

private:
    ReceiverApplication* m_application;
};

ReceiverApplication::ReceiverApplication(IStartupSubsystems& subsystems)
    : m_subsystems(subsystems), m_shutdownStarted(false), m_eventLoopEnded(false), m_handledStopEvents(0),
      m_hasShutdownThread(false), m_exitSignalEmitted(false)
{
}

ReceiverApplication::~ReceiverApplication()
{
    try {
        emitExitSignalOnce();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverApplication::~ReceiverApplication: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("ReceiverApplication::~ReceiverApplication: unknown exception");
    }
    try {
        endShutdownThread();
        {
            IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
            m_shutdownStarted = true;
        }
        m_uiDirector.reset();
        m_directory.reset();
        if (m_touchPreference) {
            Zindra::ZindraRegistry::instance()->remove(TouchPreference::zindraName());
            m_touchPreference.reset();
        }
        releaseCtrlCHandler();
        m_communicator = nullptr;
        // A stop without main (the application's tests) set it too.
        ProgramEnd::clear();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverApplication::~ReceiverApplication: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("ReceiverApplication::~ReceiverApplication: unknown exception");
    }
}

void ReceiverApplication::adoptCtrlCHandler(std::unique_ptr<IceUtil::CtrlCHandler> handler)
{
    m_ctrlCHandler = std::move(handler);
}

void ReceiverApplication::releaseCtrlCHandler()
{
    if (!m_ctrlCHandler)
        return;
    // The callback the handler had before main's goes back, then the
    // handler; its thread no longer waits for the signals, which stay
    // blocked: from here on they act by default on this thread.
    m_ctrlCHandler->setCallback(m_outsideCallback);
    m_ctrlCHandler.reset();
    TerminationSignals::restoreDefaultAction();
}

int ReceiverApplication::main(int& argc, char** argv, const Ice::InitializationData& initializationData)
{
    const std::string applicationName = ReceiverProgramInfo::instance()->getName().toStdString();
    int status = 0;
    interruptRequested().store(false);
    ProgramEnd::clear();
    try {
        m_communicator = Ice::initialize(initializationData);
        initializeCOM();
        m_touchPreference = TouchPreference::create(new TouchPreference());
        if (m_ctrlCHandler)
            m_outsideCallback =
                m_ctrlCHandler->setCallback(&ReceiverApplication::shutdownOnInterruptCallback);
        status = run(argc, argv);
    } catch (const IceUtil::Exception& e) {
        std::cerr << applicationName << ": " << e << std::endl;
        status = 1;
    } catch (const std::exception& e) {
        std::cerr << applicationName << ": std::exception: " << e.what() << std::endl;
        status = 1;
    } catch (const std::string& text) {
        std::cerr << applicationName << ": " << text << std::endl;
        status = 1;
    } catch (const char* text) {
        std::cerr << applicationName << ": " << text << std::endl;
        status = 1;
    } catch (...) {
        std::cerr << applicationName << ": unknown exception" << std::endl;
        status = 1;
    }

    // On every way out of run: no automation request may reach this object
    // once main has returned.
    endAutomation();

    if (m_communicator) {
        releaseCtrlCHandler();
        // The router session ends while Ice runs: the facade is deleted at
        // exit, after the communicator.
        // The sessions are gone: the connections that peers still sent
        // calls over once the end had begun close at once.
        ProgramEnd::closeRefused();
        try {
            m_subsystems.releaseCommunicator();
        } catch (const std::exception& e) {
            std::cerr << applicationName << ": " << e.what() << std::endl;
            status = 1;
        }
        try {
            m_communicator->destroy();
        } catch (const IceUtil::Exception& e) {
            std::cerr << applicationName << ": " << e << std::endl;
            status = 1;
        }
        m_communicator = nullptr;
    }
    // No servant is left to dispatch to.
    ProgramEnd::clear();
    if (m_comInitialized) {
        CoUninitialize();
        m_comInitialized = false;
    }
    return status;
}

void ReceiverApplication::initializeCOM()
{
    if (m_comInitialized)
        return;
    try {
        HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(result)) {
            QX_LOG_ERROR("Application::initializeCOM: CoInitializeEx error: 0x" << std::hex
                                                                               << static_cast<uint32_t>(result));
            throw WindowsComException();
        }
        m_comInitialized = true;
        result = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        if (FAILED(result)) {
            QX_LOG_ERROR("Application::initializeCOM: CoInitializeSecurity error: 0x"
                         << std::hex << static_cast<uint32_t>(result));
            throw WindowsComException();
        }
    } catch (const WindowsComException& e) {
        QX_LOG_ERROR("Application::initializeCOM() " << e.what());
        throw;
    }
}

int ReceiverApplication::run(int& argc, char** argv)
{
    try {
        return runSteps(argc, argv);
    } catch (const Utilities::Exception& e) {
        QX_LOG_FATAL("ReceiverApplication::run " << e);
        throw;
    }
}

int ReceiverApplication::runSteps(int& argc, char** argv)
{
    const StartupOptions& options = StartupOptions::instance();

    // Start-up banner and the Qt messages in the trace log.
    LoggingManager::instance()->reopenLogFile();
    writeBanner();
    qInstallMessageHandler(qtMessageHandler);

    QX_LOG_DEBUG("ReceiverApplication::run: instantiating IceFacade");
    m_subsystems.setCommunicator(m_communicator);

    std::unique_ptr<QtApplicationHolder> qtApplication;
    {
        std::lock_guard<std::mutex> lock(qtApplicationMutex());
        qtApplication.reset(new QtApplicationHolder(createQtApplication(argc, argv)));
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<InstalledTranslator> translator(new InstalledTranslator());

    // A termination signal during start-up ends the run before the next
    // step that may take long. Before the director exists there is nothing
    // to undo but what goes on the way out of here; from the director on,
    // the run ends as an interrupted one does below.
    bool stopped = false;
    const auto stopRequested = [&stopped](const char* step) {
        if (!stopped && interruptRequested().load()) {
            stopped = true;
            QX_LOG_DEBUG("ReceiverApplication::run: interrupted during start-up, before " << step);
        }
        return stopped;
    };

    if (stopRequested("the settings"))
        return 0;
    if (!options.useEnterpriseDirectory)
        restoreUserSettings();

    // The directory goes on every way out of here while the Qt application
    // and Ice still run: the enterprise directory client ends its session
    // and its communicator with it.
    struct DirectoryRelease
    {
        std::shared_ptr<IDirectory>& directory;
        ~DirectoryRelease() { directory.reset(); }
    } directoryRelease{m_directory};

    const bool directoryRequested = options.useDirectoryFile || options.useEnterpriseDirectory;
    std::vector<std::string> hostNames;
    bool directoryInUse = false;
    // The directory's calls and the settings from the enterprise directory
    // are waited for while the GUI thread's events go on.
    std::unique_ptr<GuiStallWatch> startUpStallWatch(new GuiStallWatch());
    if (directoryRequested) {
        if (stopRequested("the directory"))
            return 0;
        m_directory = m_subsystems.createDirectory();
        if (m_directory) {
            if (!readDirectory(hostNames))
                return 0;
            directoryInUse = true;
        } else {
            QX_LOG_ERROR("ReceiverApplication::run: no directory of Senders in this program");
        }
    }

    if (options.useEnterpriseDirectory) {
        if (stopRequested("the settings"))
            return 0;
        try {
            restoreUserSettings();
        } catch (const std::exception& e) {
            // A termination signal cut the directory's answer.
            if (!stopRequested("the settings' end"))
                throw;
            QX_LOG_DEBUG("ReceiverApplication::run: the settings were not restored: " << e.what());
            return 0;
        }
    }
    startUpStallWatch.reset();

    // The router session exists before any thread that may reach a Sender
    // (the UI director's sessions, the automation server, the plug-in
    // controller) starts: the Ice facade is not written again afterwards.
    if (stopRequested("the router session"))
        return 0;
    enterGatewayCredentials();

    const int senderCount =
        directoryInUse ? static_cast<int>(hostNames.size()) : (options.automationMode ? 0 : 1);
    if (stopRequested("the director"))
        return 0;
    m_uiDirector = m_subsystems.createUiDirector(senderCount, this, isSplashScreenEnabled());
    if (m_uiDirector && directoryInUse && !stopRequested("the connects")) {
        m_uiDirector->setHostnames(hostNames);
        m_uiDirector->connectAll();
    }

    if (!stopRequested("the automation server")) {
        AutomationControls* automation = nullptr;
        try {
            automation = AutomationControls::instance();
            if (automation)
                automation->enableReceiverApp(this);
            if (options.iceAutomationEnabled)
                writeEndpoint(options.endpointsFileName);
        } catch (...) {
            QX_LOG_ERROR("ReceiverApplication::run:");
            throw;
        }

        if (automation)
            automation->waitForStart();
    }

    // A stop or Ctrl-C that ended the start-up wait before a client said
    // Start ends the run here, without the event loop.
    // A Ctrl-C that came before the Qt application could take the request
    // to quit ends the run here too.
    const bool interrupted = stopRequested("the event loop");
    const bool startAbandoned =
        options.automationMode && !AutomationControls::isStarted() && (isShutdownStarted() || interrupted);
    int result = 0;
    if (startAbandoned) {
        QX_LOG_DEBUG("ReceiverApplication::run: stopped before an automation client said Start");
    } else if (!interrupted) {
        if (m_uiDirector)
            m_uiDirector->startPluginController();

        if (options.controlPanelShown.load()) {
            if (m_uiDirector)
                m_uiDirector->showMainWindow();
            const bool touchEnabled = isTouchEnabled();
            QX_LOG_DEBUG("ReceiverApplication::run() Touch enabled: " << (touchEnabled ? 1 : 0));
        }

        if (m_uiDirector)
            m_uiDirector->activate();

        GuiStallWatch stallWatch;
        result = QCoreApplication::exec();
        stallWatch.finish();
    }
    // However the event loop ended, the peers' calls take no more work
    // into the sessions while they are retired.
    ProgramEnd::begin();
    endShutdownThread();
    // Every session's calls to the Sender are cut first: an automation
    // request waiting inside a session for the Sender returns at once, so
    // the automation server's end, which waits for its requests, does not
    // wait for a Sender.
    if (m_uiDirector)
        m_uiDirector->retireSessions();
    // The automation server goes before what its requests use (the director,
    // the settings, this object); requests that wait for the GUI thread give
    // up.
    endAutomation();
    // Through a gateway, the router session ends first: every call under way
    // through the router ends with it, one that a Sender holds included, so
    // that the sessions' threads end at once. The sessions' own connection
    // closes cannot do that, for the connection to the router is every
    // session's.
    endRouterSession();
    // The director's windows and sessions go while the Qt application and
    // the settings still exist.
    m_uiDirector.reset();
    if (Application* application = dynamic_cast<Application*>(qtApplication->get())) {
        if (std::exception_ptr escaped = application->takeEscapedException())
            std::rethrow_exception(escaped);
    }

    if (!options.automationMode) {
        // The enterprise directory's save waits a bounded time, and a
        // termination signal cuts it; a failure ends nothing.
        GuiStallWatch saveStallWatch;
        try {
            saveUserSettings();
        } catch (const std::exception& e) {
            QX_LOG_ERROR("ReceiverApplication::run: the settings were not saved: " << e.what());
        }
    }
    // After the last save, which may still use the directory's session.
    m_directory.reset();

    Utilities::Singleton<UserProperties>::destroyInstance();

    translator.reset();
    qtApplication->reset();
    return result;
}

void ReceiverApplication::restoreUserSettings()
{
    const StartupOptions& options = StartupOptions::instance();
    UserProperties* store = Utilities::Singleton<UserProperties>::instance();
    {
        std::unique_ptr<Utilities::PropertiesArchive<Utilities::QProperty>> archive(
            PropertiesArchiveFactory<Utilities::QProperty>::create(options.settingsApplicationName,
                                                                   options.useEnterpriseDirectorySettings));
        archive->restoreAllFromArchive(*store);
    }
    store->load(options.configFileName);

    // The whole arguments again, so that the command line wins over the archive.
    std::vector<std::string> copies = options.argumentCopies;
    std::vector<char*> arguments;
    arguments.reserve(copies.size() + 1);
    for (std::string& copy : copies)
        arguments.push_back(&copy[0]);
    arguments.push_back(nullptr);
    int count = static_cast<int>(copies.size());
    store->parseCommandLine(count, arguments.data());
}

void ReceiverApplication::saveUserSettings()
{
    const StartupOptions& options = StartupOptions::instance();
    UserProperties* store = Utilities::Singleton<UserProperties>::instance();
    std::unique_ptr<Utilities::PropertiesArchive<Utilities::QProperty>> archive(
        PropertiesArchiveFactory<Utilities::QProperty>::create(options.settingsApplicationName,
                                                               options.useEnterpriseDirectorySettings));
    archive->saveAll(*store);
}

bool ReceiverApplication::readDirectory(std::vector<std::string>& hostNames)
{
    const StartupOptions& options = StartupOptions::instance();
    try {
        if (!options.directoryArguments.isEmpty() || options.useEnterpriseDirectory)
            m_directory->setDirectory(options.directoryArguments);
        hostNames = m_directory->getHostNames();
        return true;
    } catch (const Utilities::UnhandledIceException& e) {
        QX_LOG_ERROR("ReceiverApplication::run " << e);
    } catch (const KvrEs::SetDirectoryException& e) {
        QX_LOG_ERROR("ReceiverApplication::run " << e);
        reportDirectoryError(15);
    } catch (const KvrEs::FindDirectoryException& e) {
        reportDirectoryError(3);
        QX_LOG_ERROR("ReceiverApplication::run " << e);
    } catch (const KvrEs::LookupUserNameException& e) {
        reportDirectoryError(4);
        QX_LOG_ERROR("ReceiverApplication::run " << e);
    } catch (const KvrEs::LookupMySystemsNoneException& e) {
        reportDirectoryError(17);
        QX_LOG_ERROR("ReceiverApplication::run " << e);
    } catch (const KvrEs::LookupMySystemsException& e) {
        reportDirectoryError(16);
        QX_LOG_ERROR("ReceiverApplication::run " << e);
    }
    return false;
}

void ReceiverApplication::reportDirectoryError(int errorCode)
{
    // A termination signal cut the directory's calls: the run ends without
    // a box.
    if (interruptRequested().load()) {
        QX_LOG_DEBUG("ReceiverApplication::reportDirectoryError: interrupted, code " << errorCode << " not shown");
        return;
    }
    m_subsystems.reportError(errorCode, true);
    QCoreApplication::processEvents();
}

void ReceiverApplication::enterGatewayCredentials()
{
    if (!getBoolProperty("Network.Router.IsEnabled"))
        return;
    std::string userName;
    std::string password;
    try {
        askGatewayCredentials(userName, password);
        m_subsystems.createRouterSession(userName, password);
    } catch (...) {
        wipe(userName);
        wipe(password);
        throw;
    }
    wipe(userName);
    wipe(password);
}

void ReceiverApplication::askGatewayCredentials(std::string& userName, std::string& password)
{
    const QString title = tr("Kv Qxview Gateway");
    userName = QInputDialog::getText(nullptr, title, tr("Please enter your QXS Gateway username:"),
                                     QLineEdit::Normal, QString())
                   .toUtf8()
                   .toStdString();
    password = QInputDialog::getText(nullptr, title, tr("Please enter your QXS Gateway password:"),
                                     QLineEdit::Password, QString())
                   .toUtf8()
                   .toStdString();
}

std::unique_ptr<QApplication> ReceiverApplication::createQtApplication(int& argc, char** argv)
{
    // Qt ends the process when it finds no display; say why and end in order.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        throw Utilities::Exception("no display to show the receiver on (DISPLAY is not set)");
    return std::unique_ptr<QApplication>(new Application(argc, argv));
}

bool ReceiverApplication::isTouchEnabled() const
{
    try {
        if (m_touchPreference)
            return m_touchPreference->isTouchEnabled();
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        if (registry->contains<TouchPreference>()) {
            std::shared_ptr<TouchPreference> preference = registry->get<TouchPreference>();
            return preference && preference->isTouchEnabled();
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverApplication::isTouchEnabled: " << e.what());
    }
    return false;
}

IUiDirector* ReceiverApplication::getUiDirector()
{
    return m_uiDirector.get();
}

bool ReceiverApplication::isSplashScreenEnabled() const
{
    const StartupOptions& options = StartupOptions::instance();
    const bool enabled =
        options.splashRequested && !options.useDirectoryFile && !options.useEnterpriseDirectory;
    if (enabled)
        QX_LOG_DEBUG("ReceiverApplication::isSplashScreenEnabled - true");
    else
        QX_LOG_DEBUG("ReceiverApplication::isSplashScreenEnabled - false");
    return enabled;
}

void ReceiverApplication::writeEndpoint(const std::string& fileName)
{
    // The folder must be one that only the user (or root) can change: in a
    // folder that others may write, someone could swap in a proxy of their
    // own and collect what the client sends.
    const std::string::size_type slash = fileName.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : fileName.substr(0, slash));
    const std::string baseName = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folderInfo;
    const bool folderOpened = folderFd >= 0 && ::fstat(folderFd, &folderInfo) == 0;
    const bool folderTrusted =
        folderOpened && (folderInfo.st_uid == ::geteuid() || folderInfo.st_uid == 0) &&
        ((folderInfo.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (folderInfo.st_mode & S_ISVTX) != 0);
    if (!folderTrusted || baseName.empty()) {
        if (folderFd >= 0)
            ::close(folderFd);
        QX_LOG_ERROR("ReceiverApplication::writeEndpoint Unable to open file!");
        throw UnableToOpenFileException();
    }
    struct stat info;
    if (::fstatat(folderFd, baseName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(folderFd);
        QX_LOG_ERROR("ReceiverApplication::writeEndpoint File already exists!");
        throw FileAlreadyExistsException();
    }
    const int fd =
        ::openat(folderFd, baseName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int openError = errno;
    ::close(folderFd);
    if (fd < 0) {
        if (openError == EEXIST) {
            QX_LOG_ERROR("ReceiverApplication::writeEndpoint File already exists!");
            throw FileAlreadyExistsException();
        }
        QX_LOG_ERROR("ReceiverApplication::writeEndpoint Unable to open file!");
        throw UnableToOpenFileException();
    }
    AutomationControls* automation = AutomationControls::instance();
    const std::string proxy = automation ? automation->getProxyString() : std::string();
    std::string token = automation ? automation->getAccessToken() : std::string();
    std::string text = "QxreceiverAutomation.Proxy=\"" + proxy + "\"";
    if (!token.empty())
        text += "\nQxreceiverAutomation.Token=\"" + token + "\"\n";
    const bool written = writeAll(fd, text);
    wipe(token);
    wipe(text);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        QX_LOG_ERROR("ReceiverApplication::writeEndpoint Unable to open file!");
        throw UnableToOpenFileException();
    }
}

bool ReceiverApplication::isShutdownStarted() const
{
    IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
    return m_shutdownStarted;
}

bool ReceiverApplication::isStopRequested() const
{
    return interruptRequested().load() || isShutdownStarted();
}

Ice::CommunicatorPtr ReceiverApplication::getCommunicator() const
{
    return m_communicator;
}

void ReceiverApplication::stop()
{
    IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
    if (m_shutdownStarted || m_eventLoopEnded) {
        QX_LOG_DEBUG("ReceiverApplication::stop: shutdown already in progress");
        return;
    }
    // Before anything waits for the GUI thread: threads that wait for it
    // give up from now on, so the GUI thread's own waits cannot close a circle.
    Utilities::CustomEventObject::setShutdownStarted(true);
    ProgramEnd::begin();
    IceUtil::ThreadPtr thread = new TheDestroyer(this);
    m_shutdownThread = thread->start();
    m_hasShutdownThread = true;
    m_shutdownStarted = true;
    lock.release();
    // A start-up that still waits for an automation client's Start ends.
    AutomationControls::releaseCurrentStartWait();
}

void ReceiverApplication::emitExitSignalOnce()
{
    if (!m_exitSignalEmitted.exchange(true))
        exitSignal.emit();
}

void ReceiverApplication::exit()
{
    emitExitSignalOnce();
    bool shutdownRunning = false;
    {
        IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
        shutdownRunning = m_shutdownStarted;
    }
    if (!shutdownRunning)
        requestEventLoopQuit();
}

void ReceiverApplication::endRouterSession()
{
    try {
        m_subsystems.endRouterSession();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverApplication::endRouterSession: " << e.what());
    }
}

void ReceiverApplication::endAutomation()
{
    if (!AutomationControls::instance())
        return;
    Utilities::CustomEventObject::setShutdownStarted(true);
    AutomationControls::destroyInstance();
}

void ReceiverApplication::shutdownOnInterruptCallback(int signal)
{
    // The peers' calls take no more work from here on (before the line
    // below is logged): a flood still in the connections' buffers does not
    // hold up the end.
    ProgramEnd::begin();
    QX_LOG_DEBUG("ReceiverApplication::shutdownOnInterruptCallback, signal: " << signal);
    interruptRequested().store(true);
    // The calls the start-up or the exit waits for (the directory's) end at
    // once, before the event loops are told to end.
    InterruptCuts::cutAll();
    AutomationControls::releaseCurrentStartWait();
    requestEventLoopQuit();
}

void ReceiverApplication::customEvent(QEvent* event)
{
    try {
        if (DisconnectAllEvent::isA(event)) {
            if (m_uiDirector)
                m_uiDirector->disconnectAll();
        } else if (StopIceEvent::isA(event)) {
            if (m_communicator) {
                // The sessions disconnected in the stage before.
                ProgramEnd::closeRefused();
                m_communicator->shutdown();
                m_communicator->waitForShutdown();
            }
        } else if (StopHandlersEvent::isA(event)) {
            if (m_uiDirector)
                m_uiDirector->deactivate();
        } else if (StopQtEvent::isA(event)) {
            QCoreApplication::exit(0);
        } else {
            return;
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverApplication::customEvent: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("ReceiverApplication::customEvent: unknown exception");
    }
    IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
    ++m_handledStopEvents;
    m_monitor.notifyAll();
}

void ReceiverApplication::runShutdownStages()
{
    // The sessions disconnect next: through a gateway, the router session
    // ends first (see runSteps).
    endRouterSession();
    if (!postAndWait(new DisconnectAllEvent()) || !postAndWait(new StopIceEvent()) ||
        !postAndWait(new StopHandlersEvent())) {
        QX_LOG_DEBUG("ReceiverApplication::runShutdownStages: the event loop has ended");
        return;
    }
    try {
        if (AutomationControls* automation = AutomationControls::instance())
            automation->disableReceiverApp();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ReceiverApplication::runShutdownStages: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("ReceiverApplication::runShutdownStages: unknown exception");
    }
    AutomationControls::destroyInstance();
    postAndWait(new StopQtEvent());
}

bool ReceiverApplication::postAndWait(QEvent* event)
{
    IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
    if (m_eventLoopEnded) {
        delete event;
        return false;
    }
    const unsigned handled = m_handledStopEvents;
    QCoreApplication::postEvent(this, event);
    while (m_handledStopEvents == handled && !m_eventLoopEnded)
        m_monitor.timedWait(IceUtil::Time::milliSeconds(80));
    return m_handledStopEvents != handled;
}

void ReceiverApplication::endShutdownThread()
{
    IceUtil::ThreadControl thread;
    bool hasThread = false;
    {
        IceUtil::Monitor<IceUtil::Mutex>::Lock lock(m_monitor);
        m_eventLoopEnded = true;
        m_monitor.notifyAll();
        hasThread = m_hasShutdownThread;
        thread = m_shutdownThread;
        m_hasShutdownThread = false;
    }
    if (hasThread)
        thread.join();
}

} // namespace Receiver

#include "moc_ReceiverApplication.cpp"
