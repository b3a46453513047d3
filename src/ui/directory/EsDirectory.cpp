/*
 * Logs in to an enterprise service over Ice with TLS and uses the session to fetch host names and
 * to load and save user settings. Each of these requests first goes through createSessionProxy(),
 * which returns a session that still answers or walks the server list: communicator, directory
 * proxy, session, login dialog. The communicator, the proxies and the credentials are members that
 * later requests reuse, and the methods take no lock on them. Remote calls go through m_calls, so
 * cutCalls() can end them.
 */
#include "ui/directory/EsDirectory.h"

#include "app/CreateDirectoryProxyException.h"
#include "app/CreateSessionProxyException.h"
#include "app/GetUserNameCancelException.h"
#include "app/GetUserNameException.h"
#include "app/GetUserSettingsException.h"
#include "app/IceEndpointEditor.h"
#include "app/IceMessageLogger.h"
#include "app/LookupMySystemsException.h"
#include "app/LookupMySystemsNoneException.h"
#include "app/ProgramEnd.h"
#include "app/ProgramPaths.h"
#include "app/PropertyAccessors.h"
#include "app/SessionAuthenticationException.h"
#include "app/SessionProxyInvalidException.h"
#include "app/SessionProxyNotExistException.h"
#include "app/SetDirectoryException.h"
#include "app/SetUserSettingsException.h"
#include "core/Log.h"
#include "prompts/UserDomainPasswordDialog.h"
#include "session/ReceiverSecurityContext.h"
#include "ui/CustomLineEdit.h"
#include "ui/ErrorHandler.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>

namespace Receiver {

namespace {

std::atomic<EsDirectory*> g_esDirectory{nullptr};
std::mutex g_esDirectoryMutex;

const int kAuthenticationAttempts = 3;
const int kFailedAttemptEventsMs = 1000;
const int kPopToTopIntervalMs = 500;
const char* const kClientCertFile = "c_rsa1024_pub.pem";
const char* const kClientKeyFile = "c_rsa1024_priv.pem";
std::string toUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Ice's connection and invocation time-outs both come from the error time-out;
// a value Ice cannot take falls back to the setting's default.
int networkTimeout()
{
    const int timeout = getIntProperty("Network.Timeout.Error");
    if (timeout > 0)
        return timeout;
    // For example, a setting of 0 with a default of 5000 gives 5000; if the default is 0 or less
    // too, 30000 is used.
    const int fallback = getDefaultIntProperty("Network.Timeout.Error");
    return fallback > 0 ? fallback : 30000;
}

// A server whose TLS handshake failed (its certificate refused, or the
// connection's protocol broken): the fallback configuration may help.
bool isHandshakeFailure(const Ice::Exception& e)
{
    return dynamic_cast<const Ice::ProtocolException*>(&e) != nullptr ||
           dynamic_cast<const Ice::SecurityException*>(&e) != nullptr;
}

} // namespace

EsDirectory* EsDirectory::instance()
{
    EsDirectory* directory = g_esDirectory.load();
    if (!directory) {
        std::lock_guard<std::mutex> lock(g_esDirectoryMutex);
        directory = g_esDirectory.load();
        if (!directory) {
            directory = new EsDirectory();
            g_esDirectory.store(directory);
        }
    }
    return directory;
}

void EsDirectory::deleteInstance()
{
    EsDirectory* directory = nullptr;
    {
        // The pointer is taken out first and the object deleted after the lock is released,
        // because the destructor can wait for the service. From the exchange on, instance() would
        // create a new object.
        std::lock_guard<std::mutex> lock(g_esDirectoryMutex);
        directory = g_esDirectory.exchange(nullptr);
    }
    delete directory;
}

EsDirectory::EsDirectory() : m_configurationFile(configurationFile()) {}

EsDirectory::~EsDirectory()
{
    {
        // Clears the global pointer only if it still names this object; after deleteInstance() it
        // is already null, or names a newer object that must stay. The exchange writes the value
        // it found into self, hence the local copy.
        EsDirectory* self = this;
        g_esDirectory.compare_exchange_strong(self, nullptr);
    }
    if (!m_communicator)
        return;
    try {
        // The session ends as the program does, also after the termination
        // signal that ended the run cut the calls then under way; the end
        // waits until the end's budget is spent at most (which the settings
        // save shared), and a cut since the end's calls began (a signal
        // during them) leaves it out.
        if (m_directoryProxy && m_sessionProxy) {
            m_calls.openForExit();
            m_calls.setDeadline(ProgramEnd::callsDeadline());
            const KvrEs::EnterpriseServicePrx directory = m_directoryProxy;
            const KvrEs::EnterpriseServiceSessionPrx session = m_sessionProxy;
            m_calls.through().call(
                directory,
                [&](const Ice::CallbackPtr& done) { return directory->begin_destroySession(session, done); },
                [&](const Ice::AsyncResultPtr& call) { directory->end_destroySession(call); });
        }
    } catch (const Ice::InvocationCanceledException&) {
        QX_LOG_DEBUG("EsDirectory::~EsDirectory: cut; the session is left to the service");
    } catch (const Ice::InvocationTimeoutException&) {
        QX_LOG_DEBUG("EsDirectory::~EsDirectory: the end's time is spent; the session is left to the service");
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("EsDirectory::~EsDirectory: Unhandled ice exception: " << e);
    } catch (...) {
        QX_LOG_ERROR("EsDirectory::~EsDirectory: unknown exception");
    }
    // Destroyed whatever became of the session's end, and after it, since that call needs the
    // communicator. Nothing may escape from a destructor, so each failure is only logged.
    try {
        m_communicator->destroy();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("EsDirectory::~EsDirectory: Unhandled ice exception: " << e);
    } catch (...) {
        QX_LOG_ERROR("EsDirectory::~EsDirectory: unknown exception");
    }
    m_sessionProxy = nullptr;
    m_directoryProxy = nullptr;
    m_communicator = nullptr;
}

QString EsDirectory::certificateFolder()
{
    return QDir(QString::fromStdString(ProgramPaths::getUserConfigFolder()))
        .filePath(QStringLiteral("certs"));
}

QString EsDirectory::configurationFile()
{
    return QDir(QString::fromStdString(ProgramPaths::getUserConfigFolder()))
        .filePath(QStringLiteral("esconfig"));
}

std::string EsDirectory::proxyText(const QString& host)
{
    // An empty host and localhost give the same text, without -h, which leaves the host to Ice's
    // default.
    std::string text = "enterpriseservice:ssl -p " + std::to_string(basePort + 1);
    // An address with colons (IPv6) is quoted; a host with a blank or a quote
    // is refused, so that it never adds endpoint options.
    if (!host.isEmpty() && host != QLatin1String("localhost"))
        text += " -h " + Utilities::IceEndpointEditor::quoteOptionValue(toUtf8(host));
    return text;
}

bool EsDirectory::splitUserName(const QString& text, QString& domain, QString& user)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    if (parts.size() >= 2) {
        domain = parts.at(0);
        user = parts.at(1);
    } else {
        domain.clear();
        user = parts.at(0);
    }
    return true;
}

void EsDirectory::setDirectory(QStringList directories)
{
    // Emptied first, so that a failed login leaves no list behind; the new list is stored only
    // once a session exists.
    m_directories.clear();
    if (directories.isEmpty()) {
        QX_LOG_DEBUG("EsDirectory::setDirectory: no directory location was set!");
        throw KvrEs::SetDirectoryException();
    }
    try {
        createSessionProxy(directories);
        m_directories = directories;
    } catch (const KvrEs::CreateSessionProxyException& e) {
        QX_LOG_ERROR("EsDirectory::setDirectory " << e);
        throw KvrEs::SetDirectoryException();
    }
}

QString EsDirectory::getDirectory()
{
    return m_currentDirectory;
}

QStringList EsDirectory::getDirectories()
{
    return m_directories;
}

std::vector<std::string> EsDirectory::getHostNames()
{
    Ice::StringSeq names;
    try {
        // The session is checked or made anew for this lookup, which can bring up the login
        // dialog, so the method may take as long as the user does.
        KvrEs::EnterpriseServiceSessionPrx session = createSessionProxy(getDirectories());
        names = m_calls.through().call(
            session, [&](const Ice::CallbackPtr& done) { return session->begin_lookupMySystems(done); },
            [&](const Ice::AsyncResultPtr& call) { return session->end_lookupMySystems(call); });
    } catch (const KvrEs::CreateSessionProxyException& e) {
        QX_LOG_ERROR("EsDirectory::getHostNames " << e);
        throw KvrEs::LookupMySystemsException();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("EsDirectory::getHostNames: Ice::Exception:    " << e);
        QX_LOG_ERROR("    Ice Exception looking up host names for user " << toUtf8(m_domain) << "\\"
                                                                         << toUtf8(m_user) << " in directory "
                                                                         << toUtf8(m_currentDirectory));
        throw KvrEs::LookupMySystemsException();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("EsDirectory::getHostNames: " << e.what());
        throw KvrEs::LookupMySystemsException();
    }
    // An empty answer has its own exception, thrown outside the try block so that the handlers
    // above do not turn it into the general lookup failure.
    if (names.empty()) {
        QX_LOG_ERROR("EsDirectory::getHostNames: retreiving hostnames failed!");
        throw KvrEs::LookupMySystemsNoneException();
    }
    return names;
}

void EsDirectory::invalidateProxy()
{
    if (m_sessionProxy) {
        KvrEs::EnterpriseServiceSessionPrx session = m_sessionProxy;
        // Forgotten before the remote call, so that a failure below cannot leave the old session
        // in use, and so that createSessionProxy() finds none and logs in again.
        m_sessionProxy = nullptr;
        try {
            if (const KvrEs::EnterpriseServicePrx directory = m_directoryProxy)
                m_calls.through().call(
                    directory,
                    [&](const Ice::CallbackPtr& done) { return directory->begin_destroySession(session, done); },
                    [&](const Ice::AsyncResultPtr& call) { directory->end_destroySession(call); });
        } catch (const Ice::Exception& e) {
            QX_LOG_ERROR("EsDirectory::invalidateProxy: Unhandled ice exception: " << e);
            // When ending the old session fails, no new one is opened here; the next request that
            // calls createSessionProxy() does it.
            return;
        }
    }
    createSessionProxy(getDirectories());
}

// Stores what was entered in the dialog in m_domain, m_user and m_password, and returns true or
// throws. A cancel and an empty user name have different exceptions, because
// authenticateSessionProxy() gives up at the first and lets the user try again after the second.
bool EsDirectory::getUserName()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QX_LOG_ERROR("EsDirectory::getUserName: the credential dialog needs the GUI thread");
        throw KvrEs::GetUserNameException();
    }
    QDialog dialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    UserDomainPasswordDialog form;
    form.setupUi(&dialog);
    dialog.setWindowTitle(tr("Authenticate Enterprise Service ") + m_currentDirectory);
    // A name still stored is shown locked, and only the password is asked for. After a refusal
    // clearCredentials() has emptied it, so the next dialog asks for both.
    const bool userStored = !m_user.isEmpty();
    if (userStored) {
        form.editUserName->setText(m_domain + QLatin1Char('\\') + m_user);
        form.editUserName->setEnabled(false);
        form.userNameLabel->setEnabled(false);
        form.editPassword->setFocus();
    }
    form.editUserName->setFocusPolicy(Qt::StrongFocus);
    auto* timer = new QTimer(&dialog);
    connect(timer, &QTimer::timeout, this, &EsDirectory::slotPopToTop);
    timer->start(kPopToTopIntervalMs);
    connect(form.buttonOk, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(form.buttonCancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // slotPopToTop() runs from the timer inside exec(), so the pointer is set just for that time;
    // afterwards the dialog is about to be destroyed.
    m_dialog = &dialog;
    const int result = dialog.exec();
    m_dialog = nullptr;
    timer->stop();
    // Closing the window also ends as rejected. Nothing has been stored yet, so a cancel leaves
    // the members as they were.
    if (result != QDialog::Accepted)
        throw KvrEs::GetUserNameCancelException();
    if (!userStored) {
        QString domain;
        QString user;
        if (!splitUserName(form.editUserName->text(), domain, user)) {
            QX_LOG_ERROR("EsDirectory::getUserName: No user name was entered!");
            throw KvrEs::GetUserNameException();
        }
        m_domain = domain;
        m_user = user;
    }
    m_password = form.editPassword->text();
    return true;
}

void EsDirectory::slotPopToTop()
{
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
    }
}

void EsDirectory::clearCredentials()
{
    m_domain.clear();
    m_user.clear();
    m_password.clear();
    SecurityNS::ReceiverSecurityContext::clearGlobalCredentials();
}

void EsDirectory::reportFailedAttempt()
{
    clearCredentials();
    QX_LOG_ERROR("EsDirectory::authenticateSessionProxy: Incorrect user name or password was entered!");
    ErrorHandler::reportError(14, nullptr, true);
    // Handles pending events for at most 1000 ms and returns earlier when none are left.
    QCoreApplication::processEvents(QEventLoop::AllEvents, kFailedAttemptEventsMs);
}

// Returns true or throws, never false. A refused login and a missing user name each use up one of
// the three attempts; a cancelled dialog and a failed call end the login at once. For example, no
// name, then a wrong password, then the right one is accepted in the last round, with attempt
// equal to 2. Each SessionAuthenticationException thrown here leaves the credentials cleared.
bool EsDirectory::authenticateSessionProxy(const KvrEs::EnterpriseServiceSessionPrx& session)
{
    for (int attempt = 0; attempt < kAuthenticationAttempts; ++attempt) {
        try {
            getUserName();
        } catch (const KvrEs::GetUserNameCancelException& e) {
            QX_LOG_DEBUG("EsDirectory::authenticateSessionProxy: " << e);
            clearCredentials();
            throw KvrEs::SessionAuthenticationException();
        } catch (const KvrEs::GetUserNameException& e) {
            QX_LOG_DEBUG("EsDirectory::authenticateSessionProxy: " << e);
            reportFailedAttempt();
            continue;
        }
        bool accepted = false;
        try {
            const std::string domain = toUtf8(m_domain);
            const std::string user = toUtf8(m_user);
            const std::string password = toUtf8(m_password);
            accepted = m_calls.through().call(
                session,
                [&](const Ice::CallbackPtr& done) { return session->begin_authenticate(domain, user, password, done); },
                [&](const Ice::AsyncResultPtr& call) { return session->end_authenticate(call); });
        } catch (const Ice::Exception& e) {
            QX_LOG_ERROR("EsDirectory::authenticateSessionProxy: Ice::Exception: " << e);
            clearCredentials();
            throw KvrEs::SessionAuthenticationException();
        } catch (...) {
            QX_LOG_ERROR("EsDirectory::authenticateSessionProxy: UnknownException exception!");
            clearCredentials();
            throw KvrEs::SessionAuthenticationException();
        }
        if (accepted) {
            SecurityNS::ReceiverSecurityContext::setGlobalCredentials(toUtf8(m_domain), toUtf8(m_user),
                                                                      toUtf8(m_password));
            return true;
        }
        reportFailedAttempt();
    }
    clearCredentials();
    QX_LOG_INFO("EsDirectory::authenticateSessionProxy: " << kAuthenticationAttempts
                                                          << " attempts to authenticate the session failed!");
    throw KvrEs::SessionAuthenticationException();
}

// Never returns false: it throws one exception for a missing session and another for one that does
// not answer, and createSessionProxy() catches both and makes a new one. A ping that was cut or
// ran past the deadline counts as no answer as well.
bool EsDirectory::isSessionProxyAlive(const KvrEs::EnterpriseServiceSessionPrx& session)
{
    if (!session)
        throw KvrEs::SessionProxyNotExistException();
    try {
        ping(session);
    } catch (const Ice::Exception&) {
        QX_LOG_INFO("EsDirectory::isSessionProxyAlive: Ice::Exception - Enterprise Session is not alive!");
        throw KvrEs::SessionProxyInvalidException();
    } catch (...) {
        QX_LOG_INFO("EsDirectory::isSessionProxyAlive: UnknownException - Enterprise Session is not alive!");
        throw KvrEs::SessionProxyInvalidException();
    }
    return true;
}

// Tries the directories in order until one gives an accepted login, and returns a session or
// throws, never null. A server that fails with an Ice error or gives no directory proxy is
// skipped, while a failed login ends the search. With A, B and C, where A is unreachable and the
// login at B is refused three times, C is not asked.
KvrEs::EnterpriseServiceSessionPrx EsDirectory::createSessionProxy(const QStringList& directories)
{
    try {
        // A session that still answers is returned as it is, without a look at the directories
        // passed in.
        if (isSessionProxyAlive(m_sessionProxy))
            return m_sessionProxy;
    } catch (const KvrEs::SessionProxyNotExistException& e) {
        QX_LOG_DEBUG("EsDirectory::createSessionProxy: " << e);
    } catch (const KvrEs::SessionProxyInvalidException& e) {
        QX_LOG_ERROR("EsDirectory::createSessionProxy: " << e);
    }
    m_sessionProxy = nullptr;

    KvrEs::EnterpriseServiceSessionPrx session;
    for (const QString& server : directories) {
        try {
            // Each server gets a new communicator, and the previous one is destroyed with its
            // proxies. If the fallback configuration was used, the next line makes the first
            // contact with it.
            initCommunicator(server);
            if (!createDirectoryProxy(server, false))
                throw Ice::ObjectNotExistException(__FILE__, __LINE__);
            const KvrEs::EnterpriseServicePrx directory = m_directoryProxy;
            KvrEs::EnterpriseServiceSessionPrx created = m_calls.through().call(
                directory, [&](const Ice::CallbackPtr& done) { return directory->begin_createSession(done); },
                [&](const Ice::AsyncResultPtr& call) { return directory->end_createSession(call); });
            if (!created)
                throw Ice::ObjectNotExistException(__FILE__, __LINE__);
            // Whatever the service names, the session is reached over verified
            // TLS only, within the time-out, and answers before any
            // credentials go to it.
            const int timeout = networkTimeout();
            created = KvrEs::EnterpriseServiceSessionPrx::uncheckedCast(
                created->ice_twoway()->ice_secure(true)->ice_timeout(timeout)->ice_invocationTimeout(
                    timeout));
            ping(created);
            // Set before the login, because the dialog shows it in its title.
            m_currentDirectory = server;
            if (authenticateSessionProxy(created)) {
                session = created;
                break;
            }
        } catch (const Ice::Exception& e) {
            // Goes on with the next server. After a cut, calls to the remaining servers fail at
            // once, so the loop still ends quickly.
            QX_LOG_DEBUG("EsDirectory::createSessionProxy: Ice::Exception: " << e);
            QX_LOG_DEBUG("    Ice Exception obtaining ES Session proxy of directory " << toUtf8(server));
        } catch (const KvrEs::CreateDirectoryProxyException& e) {
            QX_LOG_DEBUG("EsDirectory::createSessionProxy " << e);
            QX_LOG_DEBUG("EsDirectory::createSessionProxy: Failed to obtain ES Directory proxy to "
                         << toUtf8(server));
        } catch (const KvrEs::SessionAuthenticationException& e) {
            QX_LOG_DEBUG("EsDirectory::createSessionProxy " << e);
            QX_LOG_DEBUG("EsDirectory::createSessionProxy: Failed to authenticate the ES Session!");
            throw KvrEs::CreateSessionProxyException();
        } catch (...) {
            QX_LOG_ERROR("EsDirectory::createSessionProxy: Unknown exception!");
            throw KvrEs::CreateSessionProxyException();
        }
    }
    if (!session) {
        m_currentDirectory.clear();
        QX_LOG_ERROR("EsDirectory::createSessionProxy: Could not obtain an ES Session proxy");
        throw KvrEs::CreateSessionProxyException();
    }
    // Stored only after the login, so the other methods do not see a session that has not been
    // accepted.
    m_sessionProxy = session;
    QX_LOG_INFO("EsDirectory::createSessionProxy: Obtained ES Session proxy to directory "
                << toUtf8(m_currentDirectory));
    return m_sessionProxy;
}

// Makes a proxy for host and asks the server for its type. Returns null when the server answers
// that it is something else. With rethrowProtocolErrors a failed handshake passes through
// unchanged, which createCommunicator() needs in order to report it for the fallback; other Ice
// errors become CreateDirectoryProxyException.
KvrEs::EnterpriseServicePrx EsDirectory::createDirectoryProxy(const QString& host, bool rethrowProtocolErrors)
{
    try {
        if (!m_communicator)
            throw Ice::CommunicatorDestroyedException(__FILE__, __LINE__);
        Ice::PropertiesPtr properties = m_communicator->getProperties();
        properties->setProperty("EnterpriseService.Proxy", proxyText(host));
        // Loaded after the property was set, so an EnterpriseService.Proxy entry in the file
        // replaces the text built from host.
        if (QFileInfo::exists(m_configurationFile))
            properties->load(toUtf8(m_configurationFile));
        const int timeout = networkTimeout();
        Ice::ObjectPrx base =
            m_communicator->stringToProxy(properties->getProperty("EnterpriseService.Proxy"));
        if (base)
            base = base->ice_twoway()->ice_secure(true)->ice_timeout(timeout)->ice_invocationTimeout(timeout);
        KvrEs::EnterpriseServicePrx proxy;
        // The type is asked through m_calls and the cast is unchecked, because checkedCast would
        // make its own blocking call, out of reach of the cut and the deadline.
        if (base && isEnterpriseService(base))
            proxy = KvrEs::EnterpriseServicePrx::uncheckedCast(base);
        if (!proxy)
            QX_LOG_ERROR("EsDirectory::createDirectoryProxy: invalid Enterprise Service Directory proxy");
        m_directoryProxy = proxy;
        return m_directoryProxy;
    } catch (const Ice::Exception& e) {
        if (rethrowProtocolErrors && isHandshakeFailure(e))
            throw;
        m_directoryProxy = nullptr;
        QX_LOG_ERROR("EsDirectory::createDirectoryProxy: Ice::Exception:    " << e);
        throw KvrEs::CreateDirectoryProxyException();
    }
}

void EsDirectory::ping(const Ice::ObjectPrx& proxy)
{
    m_calls.through().call(
        proxy, [&](const Ice::CallbackPtr& done) { return proxy->begin_ice_ping(done); },
        [&](const Ice::AsyncResultPtr& call) { proxy->end_ice_ping(call); });
}

bool EsDirectory::isEnterpriseService(const Ice::ObjectPrx& proxy)
{
    const std::string& type = KvrEs::EnterpriseService::ice_staticId();
    return m_calls.through().call(
        proxy, [&](const Ice::CallbackPtr& done) { return proxy->begin_ice_isA(type, done); },
        [&](const Ice::AsyncResultPtr& call) { return proxy->end_ice_isA(call); });
}

void EsDirectory::cutCalls()
{
    m_calls.cut();
}

// Replaces the communicator. The first one is tested against the server; when the handshake fails,
// a second one, with the client certificate if there is one, is made without a test. Other
// failures of the first try, such as a refused connection, are passed on and the fallback is not
// tried.
void EsDirectory::initCommunicator(const QString& host)
{
    try {
        if (m_communicator)
            destroyCommunicator();
        if (createCommunicator(host, true, true)) {
            QX_LOG_DEBUG(
                "EsDirectory::initCommunicator: communicator created with the verified configuration");
            return;
        }
        QX_LOG_DEBUG("EsDirectory::initCommunicator: the handshake failed, using the fallback configuration");
        createCommunicator(host, false, false);
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("EsDirectory::initCommunicator: Caught exception: " << e);
        throw;
    } catch (...) {
        QX_LOG_ERROR("EsDirectory::initCommunicator: Caught unhandled exception");
        throw;
    }
}

Ice::PropertiesPtr EsDirectory::communicatorProperties(bool first, const QString& configurationFile)
{
    Ice::PropertiesPtr properties = Ice::createProperties();
    properties->setProperty("Ice.Plugin.IceSSL", "IceSSL:createIceSSL");
    properties->setProperty("Ice.Default.EncodingVersion", "1.0");
    // The receiver's bound for one message: long lists of systems fit.
    properties->setProperty("Ice.MessageSizeMax", "2048");
    // IceSSL resolves the bare certificate file names below against this folder.
    const QString certificates = certificateFolder();
    properties->setProperty("IceSSL.DefaultDir", toUtf8(certificates));
    properties->setProperty("IceSSL.CAs", "cacert.pem");
    // With 2, IceSSL refuses a server that shows no valid certificate, and the next line also
    // requires the certificate to match the host asked for.
    properties->setProperty("IceSSL.VerifyPeer", "2");
    properties->setProperty("IceSSL.CheckCertName", "1");
    if (!first) {
        // A client certificate only when the installation made its own.
        const QDir folder(certificates);
        if (QFileInfo::exists(folder.filePath(QLatin1String(kClientCertFile))) &&
            QFileInfo::exists(folder.filePath(QLatin1String(kClientKeyFile)))) {
            properties->setProperty("IceSSL.CertFile", kClientCertFile);
            properties->setProperty("IceSSL.KeyFile", kClientKeyFile);
        }
    }
    // Loaded last, so an entry in the file replaces the value set above for the same name.
    if (QFileInfo::exists(configurationFile))
        properties->load(toUtf8(configurationFile));
    return properties;
}

// Returns false only for a failed handshake, with the communicator and the directory proxy gone by
// then. Other errors are thrown on and may leave m_communicator set, for the next
// initCommunicator() to destroy.
bool EsDirectory::createCommunicator(const QString& host, bool first, bool testProxy)
{
    try {
        Ice::InitializationData data;
        data.properties = communicatorProperties(first, m_configurationFile);
        data.logger = new Utilities::IceMessageLogger();
        m_communicator = Ice::initialize(data);
        if (testProxy)
            createDirectoryProxy(host, true);
        return true;
    } catch (const Ice::Exception& e) {
        if (!isHandshakeFailure(e))
            throw;
        QX_LOG_DEBUG("EsDirectory::initCommunicator: " << e);
        if (m_communicator) {
            try {
                m_communicator->destroy();
            } catch (const Ice::Exception& destroyFailure) {
                QX_LOG_ERROR("EsDirectory::destroyCommunicator: " << destroyFailure);
            }
            m_communicator = nullptr;
            m_calls.forgetConnections();
        }
        m_directoryProxy = nullptr;
        return false;
    }
}

void EsDirectory::destroyCommunicator()
{
    if (!m_communicator)
        return;
    // The members are emptied before destroy(), which may throw, so that no proxy of the old
    // communicator stays in use either way; the local handle keeps it alive until then.
    Ice::CommunicatorPtr communicator = m_communicator;
    m_communicator = nullptr;
    m_directoryProxy = nullptr;
    m_sessionProxy = nullptr;
    try {
        communicator->destroy();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("EsDirectory::destroyCommunicator: " << e);
        m_calls.forgetConnections();
        throw;
    }
    m_calls.forgetConnections();
}

// The argument names what is asked for and receives the answer: the service's dictionary replaces
// it whole, so a key missing from the answer is gone afterwards. On failure it stays as it was.
EsDirectory::SettingsMap EsDirectory::getSettings(SettingsMap& settings)
{
    try {
        KvrEs::EnterpriseServiceSessionPrx session = createSessionProxy(getDirectories());
        const KvrEs::SettingsDict asked = settings;
        KvrEs::SettingsDict answer = m_calls.through().call(
            session, [&](const Ice::CallbackPtr& done) { return session->begin_getUserSettings(asked, done); },
            [&](const Ice::AsyncResultPtr& call) { return session->end_getUserSettings(call); });
        settings = answer;
        return answer;
    } catch (const KvrEs::CreateSessionProxyException& e) {
        QX_LOG_ERROR("EsDirectory::getSettings " << e);
        throw KvrEs::GetUserSettingsException();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("EsDirectory::getSettings: Ice::Exception: " << e);
        QX_LOG_ERROR("    Ice Exception getting user settings " << toUtf8(m_domain) << "\\" << toUtf8(m_user)
                                                                << " in directory "
                                                                << toUtf8(m_currentDirectory));
        throw KvrEs::GetUserSettingsException();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("EsDirectory::getSettings: " << e.what());
        throw KvrEs::GetUserSettingsException();
    }
}

void EsDirectory::setSettings(const SettingsMap& settings)
{
    // The settings go to the service as the program ends: the whole save
    // waits until the end's budget is spent at most (counted from the
    // termination signal, and shared with the router session's end before
    // and the directory session's end after). It goes out also after the
    // signal that ended the run cut the calls then under way; one that comes
    // during the save cuts it, and the session's end after it.
    struct Bound
    {
        // The destructor clears the deadline on each way out, exceptions included; left set, it
        // would make later calls fail at once when it has passed.
        DirectoryCalls& calls;
        ~Bound() { calls.clearDeadline(); }
    } bound{m_calls};
    // Both calls must come before createSessionProxy(), whose ping already goes through m_calls:
    // with the old cut still in force it would fail, and the session would count as dead.
    m_calls.openForExit();
    m_calls.setDeadline(ProgramEnd::callsDeadline());
    try {
        KvrEs::EnterpriseServiceSessionPrx session = createSessionProxy(getDirectories());
        m_calls.through().call(
            session, [&](const Ice::CallbackPtr& done) { return session->begin_setUserSettings(settings, done); },
            [&](const Ice::AsyncResultPtr& call) { session->end_setUserSettings(call); });
    } catch (const KvrEs::CreateSessionProxyException& e) {
        QX_LOG_ERROR("EsDirectory::setSettings " << e);
        throw KvrEs::SetUserSettingsException();
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR("EsDirectory::setSettings: Ice::Exception:    " << e);
        QX_LOG_ERROR("    Ice Exception saving user settings " << toUtf8(m_domain) << "\\" << toUtf8(m_user)
                                                               << " in directory "
                                                               << toUtf8(m_currentDirectory));
        throw KvrEs::SetUserSettingsException();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("EsDirectory::setSettings: " << e.what());
        throw KvrEs::SetUserSettingsException();
    }
}

} // namespace Receiver

#include "moc_EsDirectory.cpp"
