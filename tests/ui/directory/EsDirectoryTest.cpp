// The enterprise directory client against the scripted directory service on
// loopback, over verified TLS, with its credential dialog answered on the GUI
// thread.
#include "ui/directory/EsDirectory.h"
#include "app/CreateSessionProxyException.h"
#include "app/EsPropertiesArchive.h"
#include "app/GetUserSettingsException.h"
#include "app/LookupMySystemsException.h"
#include "app/LookupMySystemsNoneException.h"
#include "app/ProgramEnd.h"
#include "app/ProgramPaths.h"
#include "app/PropertyAccessors.h"
#include "app/SetDirectoryException.h"
#include "app/SetUserSettingsException.h"
#include "app/UserProperties.h"
#include "core/LogCapture.h"
#include "core/QProperty.h"
#include "core/Singleton.h"
#include "session/ReceiverSecurityContext.h"
#include "support/Gate.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedDirectoryService.h"
#include "support/TestCertificates.h"
#include "ui/ErrorHandler.h"
#include "ui/directory/CredentialDialogWaiter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using QxDirectoryTest::CredentialDialogWaiter;
using QxTest::ScriptedDirectoryService;
using QxTest::TestCertificates;
using Receiver::EsDirectory;
using SecurityNS::ReceiverSecurityContext;

namespace {

// The service's object names (its own constants live in another file, whose
// statics may not be made yet when this file's are).
const char* const kSession = "session";
// Operations are scripted and counted per object: createSession and destroySession belong to this
// one, while authenticate, lookupMySystems and the settings calls belong to the session object.
const char* const kDirectory = "enterpriseservice";

// A session object reachable in clear (plain tcp) that answers every call,
// authenticate with true, and records which operations reached it.
class ClearSessionListener
{
public:
    ClearSessionListener()
    {
        m_communicator = QxTest::makeIceCommunicator({{"Ice.Default.EncodingVersion", "1.0"}});
        // The endpoint names no port, so the system picks a free one and proxyText() reads it back
        // from the adapter.
        m_adapter = m_communicator->createObjectAdapterWithEndpoints("ClearSession", "tcp -h 127.0.0.1");
        // The servant is added before the adapter is activated, so no request can arrive while
        // session-1 is still unknown.
        m_adapter->add(new Servant(*this), Ice::stringToIdentity("session-1"));
        m_adapter->activate();
    }
    // The servant holds a reference to this object. Destroying the communicator waits for the
    // dispatches in progress, so no ice_invoke can still use the mutex or the list when the
    // members go.
    ~ClearSessionListener() { m_communicator->destroy(); }

    std::string proxyText() const { return "session-1:" + m_adapter->getEndpoints().front()->toString(); }
    std::vector<std::string> operations() const
    {
        // Ice's dispatch threads append to the list while the test thread reads it, so the caller
        // gets a copy made under the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_operations;
    }

private:
    // A Blobject receives the request undecoded, whatever the operation's name, so calls can be
    // recorded without a generated skeleton for the session interface.
    class Servant : public Ice::Blobject
    {
    public:
        explicit Servant(ClearSessionListener& owner) : m_owner(owner) {}
        bool ice_invoke(const std::vector<Ice::Byte>&, std::vector<Ice::Byte>& reply,
                        const Ice::Current& current) override
        {
            {
                std::lock_guard<std::mutex> lock(m_owner.m_mutex);
                m_owner.m_operations.push_back(current.operation);
            }
            Ice::OutputStream out(current.adapter->getCommunicator(), current.encoding);
            // A Blobject has to build the result encapsulation itself. For authenticate it holds
            // one true; for other operations it stays empty, which is a complete reply for a call
            // without results.
            out.startEncapsulation(current.encoding, Ice::DefaultFormat);
            if (current.operation == "authenticate")
                out.write(true);
            out.endEncapsulation();
            out.finished(reply);
            // True means the operation completed normally; false would tell Ice that the reply
            // holds a user exception.
            return true;
        }

    private:
        ClearSessionListener& m_owner;
    };

    Ice::CommunicatorPtr m_communicator;
    Ice::ObjectAdapterPtr m_adapter;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_operations;
};

// Points the user's configuration folder at a fresh folder for one test and
// gives the client the test authority there, as an installation would.
class EsDirectoryServiceTest : public ::testing::Test
{
protected:
    // Static, because gtest calls it before a fixture object exists. EsDirectoryEndTest inherits
    // the pair and runs as a suite of its own, so the certificates are made and freed once for
    // each of the two suites.
    static void SetUpTestSuite() { s_certificates = new TestCertificates(); }
    static void TearDownTestSuite()
    {
        delete s_certificates;
        s_certificates = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_certificates->valid()) << s_certificates->error();
        ASSERT_TRUE(m_home.isValid());
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        // Remembered apart from the value, so that TearDown can tell a variable that was unset
        // from one that was set to nothing. The value itself is copied into a string, because
        // setenv may invalidate the pointer from getenv.
        m_hadHome = previous != nullptr;
        if (previous)
            m_previousHome = previous;
        // Has to come before getUserConfigFolder() below, or the test authority would be installed
        // in the real user's folder.
        setenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit().constData(), 1);
        m_configFolder = QString::fromStdString(Receiver::ProgramPaths::getUserConfigFolder());
        ASSERT_TRUE(QDir().mkpath(m_configFolder));
        ASSERT_TRUE(s_certificates->installCa(m_configFolder));
        // Milliseconds. The tests with held calls lean on these 20 s: a call that ends well before
        // them was ended by something other than this time-out.
        Receiver::setIntProperty("Network.Timeout.Error", 20000);
        // The global credentials belong to the process, so what an earlier test left there would
        // falsify the hasGlobalCredentials() checks.
        ReceiverSecurityContext::clearGlobalCredentials();
        // The sink captures this fixture, so TearDown has to remove it before the fixture dies.
        // One synchronous report turns m_allAsynchronous false for the rest of the test.
        Receiver::ErrorHandler::setSink([this](int code, QWidget*, bool asynchronous) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_reports.push_back(code);
            m_allAsynchronous = m_allAsynchronous && asynchronous;
        });
        // Made last, so that the client finds the folder, the authority and the time-out in place
        // whenever it reads them.
        m_directory = std::make_unique<EsDirectory>();
    }

    void TearDown() override
    {
        // The client goes before the service, so that the end of its session still finds a server
        // to answer. In the other order the client would be ending its session against a closed
        // port.
        m_directory.reset();
        m_service.reset();
        Receiver::ErrorHandler::setSink(nullptr);
        ReceiverSecurityContext::clearGlobalCredentials();
        Receiver::setIntProperty("Network.Timeout.Error",
                                 Receiver::getDefaultIntProperty("Network.Timeout.Error"));
        if (m_hadHome)
            setenv("XDG_CONFIG_HOME", m_previousHome.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    ScriptedDirectoryService&
    start(ScriptedDirectoryService::Certificate certificate = ScriptedDirectoryService::Certificate::Trusted)
    {
        // The new service is built before the assignment releases the old one. A test that calls
        // start() again therefore has to reset m_service first, or two services would want the
        // port the client dials.
        m_service = std::make_unique<ScriptedDirectoryService>(*s_certificates, certificate);
        EXPECT_TRUE(m_service->listening()) << m_service->error();
        // The account matches what alice() types by default, so a test gets a refusal just by
        // passing another password.
        m_service->addAccount("CORP", "alice", "secret");
        // One Sender is listed because an empty list makes getHostNames() throw
        // LookupMySystemsNoneException.
        m_service->setSystems({"127.0.0.1:50123"});
        return *m_service;
    }

    std::vector<int> reports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

    static CredentialDialogWaiter::Answer alice(const QString& password = QStringLiteral("secret"))
    {
        return {QStringLiteral("CORP\\alice"), password, true};
    }

    static TestCertificates* s_certificates;
    QTemporaryDir m_home;
    bool m_hadHome = false;
    std::string m_previousHome;
    QString m_configFolder;
    std::unique_ptr<ScriptedDirectoryService> m_service;
    std::unique_ptr<EsDirectory> m_directory;
    mutable std::mutex m_mutex;
    std::vector<int> m_reports;
    bool m_allAsynchronous = true;
};

TestCertificates* EsDirectoryServiceTest::s_certificates = nullptr;

// The cases fit one rule: trim the text, split it at backslashes and drop empty parts. A single
// part is the user; with two or more, the first is the domain and the second the user. So
// CORP\alice\x gives CORP and alice, and the x is dropped.
TEST(EsDirectoryTextTest, TypedUserNameSplitsAtBackslashes)
{
    struct Case
    {
        QString typed;
        bool hasUser;
        QString domain;
        QString user;
    };
    const Case cases[] = {
        {"CORP\\alice", true, "CORP", "alice"},
        {"alice", true, "", "alice"},
        {"\\alice", true, "", "alice"},
        {"  corp\\Alice  ", true, "corp", "Alice"},
        {"CORP\\alice\\x", true, "CORP", "alice"},
        {"CORP\\\\alice", true, "CORP", "alice"},
        {"\\", false, "", ""},
        {"   ", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        // Filled in beforehand so that an empty domain in the result is proved to be written by
        // the call and not merely left alone. After a false return the two outputs are not
        // checked, so callers should not rely on them.
        QString domain = "stale";
        QString user = "stale";
        EXPECT_EQ(c.hasUser, EsDirectory::splitUserName(c.typed, domain, user)) << c.typed.toStdString();
        if (c.hasUser) {
            EXPECT_EQ(c.domain, domain) << c.typed.toStdString();
            EXPECT_EQ(c.user, user) << c.typed.toStdString();
        }
    }
}

TEST(EsDirectoryTextTest, ProxyTextNamesTheHostUnlessLocal)
{
    // The -h option is left out just for an empty name and for localhost in lower case; LOCALHOST
    // is passed on as a host name. The IPv6 address needs quotes because a colon separates
    // endpoints in Ice's proxy text.
    const std::pair<QString, std::string> cases[] = {
        {"localhost", "enterpriseservice:ssl -p 42964"},
        {"", "enterpriseservice:ssl -p 42964"},
        {"LOCALHOST", "enterpriseservice:ssl -p 42964 -h LOCALHOST"},
        {"127.0.0.1", "enterpriseservice:ssl -p 42964 -h 127.0.0.1"},
        {"dir.corp.example", "enterpriseservice:ssl -p 42964 -h dir.corp.example"},
        {"::1", "enterpriseservice:ssl -p 42964 -h \"::1\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, EsDirectory::proxyText(c.first)) << c.first.toStdString();
    // A blank or a quote inside the name could end the -h value and start further endpoint
    // options: dir -p 1 would bring a second port. Such names are refused with an exception, which
    // setDirectory() treats like a dead server.
    for (const char* host : {"dir -p 1", "dir\t-t 5", "dir\"x"})
        EXPECT_THROW(EsDirectory::proxyText(host), Ice::EndpointParseException) << host;
}

TEST(EsDirectoryTextTest, FilesComeFromTheUserConfigurationFolder)
{
    // This test has no fixture and runs with the environment as it is, so the expected paths are
    // built from whatever folder ProgramPaths reports.
    const QString folder = QString::fromStdString(Receiver::ProgramPaths::getUserConfigFolder());
    EXPECT_EQ(QDir(folder).filePath("certs"), EsDirectory::certificateFolder());
    EXPECT_EQ(QDir(folder).filePath("esconfig"), EsDirectory::configurationFile());
    EXPECT_TRUE(QDir::isAbsolutePath(EsDirectory::configurationFile()))
        << "never a file of the working directory";
}

// Both attempts verify the server; only the fallback may present a client
// certificate, and only the installation's own pair; a configuration file of
// the user's folder has the last word.
TEST(EsDirectoryTextTest, CommunicatorSettingsVerifyTheServerAndShareNoKey)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    // Asked separately because qgetenv gives an empty array both for an unset variable and for one
    // set to nothing, and the two are restored differently at the end.
    const bool hadPrevious = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const QDir certs(EsDirectory::certificateFolder());
    ASSERT_TRUE(QDir().mkpath(certs.path()));
    // The files stay empty, since the settings depend on which names exist and no communicator is
    // made here that would load them. A failed ASSERT in the lambda leaves just the lambda, not
    // the test.
    auto touch = [&](const char* name) {
        QFile file(certs.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    struct Case
    {
        const char* name;
        std::vector<const char*> files;
        bool first;
        bool clientCertificate;
    };
    // With the pair present, the first attempt still offers no client certificate. The fallback
    // offers one when both halves exist; with one half alone it sets neither file property.
    const Case cases[] = {
        {"first attempt, installation key present", {"c_rsa1024_pub.pem", "c_rsa1024_priv.pem"}, true, false},
        {"fallback without files", {}, false, false},
        {"fallback with the certificate only", {"c_rsa1024_pub.pem"}, false, false},
        {"fallback with the key only", {"c_rsa1024_priv.pem"}, false, false},
        {"fallback with the installation's pair", {"c_rsa1024_pub.pem", "c_rsa1024_priv.pem"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the preceding case would otherwise complete a pair: the key-only case follows
        // the certificate-only case, and together they would turn the client certificate on.
        for (const char* name : {"c_rsa1024_pub.pem", "c_rsa1024_priv.pem"})
            QFile::remove(certs.filePath(name));
        for (const char* name : c.files)
            touch(name);
        const Ice::PropertiesPtr properties =
            EsDirectory::communicatorProperties(c.first, EsDirectory::configurationFile());
        EXPECT_EQ("IceSSL:createIceSSL", properties->getProperty("Ice.Plugin.IceSSL"));
        EXPECT_EQ(certs.path().toStdString(), properties->getProperty("IceSSL.DefaultDir"));
        EXPECT_EQ("cacert.pem", properties->getProperty("IceSSL.CAs"));
        // IceSSL then rejects a server that shows no valid certificate, and the CheckCertName
        // setting below adds that the certificate has to match the host being dialled.
        // Verification of the chain alone would accept a certificate issued to another host.
        EXPECT_EQ("2", properties->getProperty("IceSSL.VerifyPeer"));
        EXPECT_EQ("1", properties->getProperty("IceSSL.CheckCertName"));
        EXPECT_EQ("1.0", properties->getProperty("Ice.Default.EncodingVersion"));
        EXPECT_EQ("", properties->getProperty("IceSSL.Ciphers")) << "no anonymous suites";
        EXPECT_EQ("", properties->getProperty("IceSSL.DH.1024"));
        EXPECT_EQ("", properties->getProperty("IceSSL.CertAuthFile"));
        EXPECT_EQ(c.clientCertificate ? "c_rsa1024_pub.pem" : "", properties->getProperty("IceSSL.CertFile"));
        EXPECT_EQ(c.clientCertificate ? "c_rsa1024_priv.pem" : "", properties->getProperty("IceSSL.KeyFile"));
    }

    // Written after the loop, so that the cases above see the built-in settings. The client names
    // cacert.pem itself, so reading corporate-ca.pem back proves that the file is applied on top
    // of the client's own values.
    QFile file(EsDirectory::configurationFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("IceSSL.CAs=corporate-ca.pem\n");
    // QFile buffers its writes, so the line has to be flushed by closing before
    // communicatorProperties() reads the file.
    file.close();
    EXPECT_EQ("corporate-ca.pem", EsDirectory::communicatorProperties(true, EsDirectory::configurationFile())
                                      ->getProperty("IceSSL.CAs"));
    if (hadPrevious)
        qputenv("XDG_CONFIG_HOME", previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(EsDirectoryServiceTest, DeadOrMisnamedServersAreSkippedAndTheNextGivesTheSession)
{
    ScriptedDirectoryService& service = start();
    ASSERT_TRUE(service.listening());
    QxTest::LogCapture log;
    // Has to exist before setDirectory(), which does not return until the dialog's own event loop
    // ends; the waiter's timer runs inside that loop. One answer is enough, because the two
    // servers that fail first show no dialog.
    CredentialDialogWaiter waiter({alice()});
    // Nothing listens at the first address, and the second name holds blanks, so proxyText()
    // throws for it. Both failures move on to the third entry, where the service runs.
    m_directory->setDirectory({"127.0.0.2", "dir -h 127.0.0.1", "127.0.0.1"});

    EXPECT_EQ("127.0.0.1", m_directory->getDirectory());
    // The full list is kept, including the servers that failed, while getDirectory() names the one
    // that gave the session.
    EXPECT_EQ((QStringList{"127.0.0.2", "dir -h 127.0.0.1", "127.0.0.1"}), m_directory->getDirectories());
    EXPECT_GE(log.count("127.0.0.2"), 1u) << "DEBUG lines for the dead server";
    ASSERT_EQ(1u, waiter.shown().size());
    const CredentialDialogWaiter::Shown& shown = waiter.shown().front();
    EXPECT_EQ("Authenticate Enterprise Service 127.0.0.1", shown.title);
    EXPECT_FALSE(shown.hadParent);
    EXPECT_TRUE(shown.modal);
    EXPECT_TRUE(shown.stayOnTop);
    EXPECT_TRUE(shown.userNameEnabled);
    const auto authentications = service.authentications();
    ASSERT_EQ(1u, authentications.size());
    EXPECT_EQ("CORP", authentications[0].domain);
    EXPECT_EQ("alice", authentications[0].user);
    EXPECT_EQ("secret", authentications[0].password);
    // The waiter has no answer left, so this lookup has to run on the session that setDirectory()
    // opened.
    EXPECT_EQ(std::vector<std::string>{"127.0.0.1:50123"}, m_directory->getHostNames());
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(0, waiter.unexpected());
}

// Refused and abandoned attempts: how many dialogs and code-14 reports, and
// that the credentials are gone afterwards and the second server never tried.
TEST_F(EsDirectoryServiceTest, RefusedOrCancelledCredentialsEndTheAttemptOnThatServer)
{
    struct Case
    {
        const char* name;
        std::vector<CredentialDialogWaiter::Answer> answers;
        size_t dialogs;
        std::vector<int> reports;
        size_t authentications;
    };
    // The three counts differ by design. A wrong password followed by a cancel gives two dialogs,
    // one report and one authentication, because a cancel is not reported. An answer without a
    // user name is reported as a failure and uses up one of the three tries, but does not reach
    // the service.
    const Case cases[] = {
        {"three wrong passwords", {alice("wrong"), alice("wrong"), alice("wrong")}, 3, {14, 14, 14}, 3},
        {"cancel at the first attempt", {{"", "", false}}, 1, {}, 0},
        {"wrong password, then cancel", {alice("wrong"), {"", "", false}}, 2, {14}, 1},
        {"no user name three times",
         {{"\\", "x", true}, {"  ", "x", true}, {"", "x", true}},
         3,
         {14, 14, 14},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new client, so no user name or session kept by an earlier one can
        // change its dialogs. The first pass replaces the client made in SetUp.
        m_directory = std::make_unique<EsDirectory>();
        ScriptedDirectoryService& service = start();
        ASSERT_TRUE(service.listening());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The sink belongs to the fixture and keeps collecting across cases, so the codes of
            // the preceding case have to go.
            m_reports.clear();
        }
        QxTest::LogCapture log;
        CredentialDialogWaiter waiter(c.answers);
        EXPECT_THROW(m_directory->setDirectory({"127.0.0.1", "127.0.0.2"}), KvrEs::SetDirectoryException);
        EXPECT_EQ(c.dialogs, waiter.shown().size());
        for (const CredentialDialogWaiter::Shown& shown : waiter.shown()) {
            EXPECT_TRUE(shown.userNameEnabled) << "the user name is asked again after a failure";
            EXPECT_TRUE(shown.userName.isEmpty());
        }
        EXPECT_EQ(c.reports, reports());
        EXPECT_TRUE(m_allAsynchronous);
        EXPECT_EQ(c.authentications, service.authentications().size());
        EXPECT_EQ(0u, log.count("127.0.0.2")) << "the second server is not tried";
        EXPECT_TRUE(m_directory->getDirectories().isEmpty());
        EXPECT_FALSE(ReceiverSecurityContext::hasGlobalCredentials());
        EXPECT_EQ(0, waiter.unexpected());
        // The client goes first, as in TearDown, and the service is released so that the next pass
        // can listen on the same port.
        m_directory.reset();
        m_service.reset();
    }
}

// The credentials reach the session layer only once the service accepted
// them, a refusal in between leaves none there, and no line of the log
// carries a password, even at DEBUG.
TEST_F(EsDirectoryServiceTest, CredentialsReachTheSessionLayerOnlyAfterAcceptance)
{
    ScriptedDirectoryService& service = start();
    ASSERT_TRUE(service.listening());
    std::mutex mutex;
    std::vector<bool> setWhenAsked;
    // The callback runs on a service thread while the client still waits for its reply, so it
    // samples the credentials before the client can know the verdict. It just observes: the normal
    // answer follows, as the right password still opens the session.
    service.script(kSession, "authenticate", QxTest::OperationScript().onCall([&](const Ice::Current&) {
        std::lock_guard<std::mutex> lock(mutex);
        setWhenAsked.push_back(ReceiverSecurityContext::hasGlobalCredentials());
    }));
    QxTest::LogCapture log;
    CredentialDialogWaiter waiter({alice("first-wrong-pw"), alice()});
    m_directory->setDirectory({"127.0.0.1"});

    EXPECT_TRUE(ReceiverSecurityContext::hasGlobalCredentials());
    {
        std::lock_guard<std::mutex> lock(mutex);
        // One entry for each authenticate call. The first false shows that nothing is stored ahead
        // of the verdict, the second that the refused password was not left behind.
        EXPECT_EQ((std::vector<bool>{false, false}), setWhenAsked);
    }
    EXPECT_EQ(std::vector<int>{14}, reports());
    ASSERT_EQ(2u, waiter.shown().size());
    EXPECT_TRUE(waiter.shown()[1].userNameEnabled) << "a failure clears the user name too";

    // A renewed session that is refused takes the stored ones away.
    CredentialDialogWaiter refusals({alice("x1-wrong"), alice("x2-wrong"), alice("x3-wrong")});
    // The new session is opened inside invalidateProxy(), so a failed login surfaces from this
    // call, as CreateSessionProxyException; the same failure in setDirectory() becomes
    // SetDirectoryException.
    EXPECT_THROW(m_directory->invalidateProxy(), KvrEs::CreateSessionProxyException);
    EXPECT_FALSE(ReceiverSecurityContext::hasGlobalCredentials());

    // With an empty log the zero counts below would prove nothing.
    EXPECT_FALSE(log.lines().empty());
    for (const char* password : {"first-wrong-pw", "secret", "x1-wrong", "x2-wrong", "x3-wrong"})
        EXPECT_EQ(0u, log.count(password)) << password;
}

// Once open, the session serves every call without a dialog; a renewal, or a
// session the service dropped, asks only for the password.
TEST_F(EsDirectoryServiceTest, SessionIsReusedAndARenewalAsksOnlyForThePassword)
{
    ScriptedDirectoryService& service = start();
    ASSERT_TRUE(service.listening());
    service.setSettings({{"Qxreceiver.ImageCodec.Quality", "80"}});
    // The second answer carries another user name, but the waiter leaves a disabled field alone,
    // so that text should not arrive anywhere. The authentications checked at the end show alice
    // for all three sessions.
    CredentialDialogWaiter waiter({alice(), {"ignored\\typed", "secret", true}, {"", "secret", true}});
    m_directory->setDirectory({"127.0.0.1"});
    ASSERT_EQ(1u, waiter.shown().size());

    EXPECT_EQ(std::vector<std::string>{"127.0.0.1:50123"}, m_directory->getHostNames());
    Receiver::IDirectorySettings::SettingsMap settings{{"Qxreceiver.ImageCodec.Quality", "65"}};
    // The map is both input and output: its keys say what to ask for, and the value 65 that went
    // in is replaced by the service's 80. The returned map holds the same value.
    EXPECT_EQ("80", m_directory->getSettings(settings).at("Qxreceiver.ImageCodec.Quality"));
    EXPECT_EQ("80", settings.at("Qxreceiver.ImageCodec.Quality"));
    m_directory->setSettings({{"Qxreceiver.Display.Zoom", "2"}});
    EXPECT_EQ("2", service.storedSettings().at("Qxreceiver.Display.Zoom"));
    EXPECT_EQ(1u, waiter.shown().size()) << "no dialog while the session lives";
    EXPECT_EQ(1u, service.log().count(kDirectory, "createSession"));

    // Ends the present session and opens the next within the call, which accounts for the one
    // destroySession counted below and the second dialog. The user name is shown from memory in a
    // disabled field.
    m_directory->invalidateProxy();
    ASSERT_EQ(2u, waiter.shown().size());
    EXPECT_EQ("CORP\\alice", waiter.shown()[1].userName);
    EXPECT_FALSE(waiter.shown()[1].userNameEnabled);
    EXPECT_FALSE(waiter.shown()[1].userNameLabelEnabled);
    EXPECT_EQ(1u, service.log().count(kDirectory, "destroySession"));

    // The service forgets the session without telling the client. The next lookup finds it gone,
    // opens another with a password dialog and still returns the list, so the caller sees no
    // failure.
    service.dropSessions();
    EXPECT_EQ(std::vector<std::string>{"127.0.0.1:50123"}, m_directory->getHostNames());
    ASSERT_EQ(3u, waiter.shown().size());
    EXPECT_FALSE(waiter.shown()[2].userNameEnabled);
    EXPECT_EQ(3u, service.log().count(kDirectory, "createSession"));

    const auto authentications = service.authentications();
    ASSERT_EQ(3u, authentications.size());
    for (const auto& authentication : authentications) {
        EXPECT_EQ("CORP", authentication.domain);
        EXPECT_EQ("alice", authentication.user);
    }
    // Sessions are numbered as they are created: session-1 by setDirectory(), session-2 by
    // invalidateProxy() and session-3 by the lookup after the drop.
    EXPECT_EQ("session-3", authentications[2].session);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(0, waiter.unexpected());

    // Deleted here, ahead of TearDown, while the service is still up to be asked about its
    // sessions.
    m_directory.reset();
    EXPECT_TRUE(service.sessions().empty()) << "the client's end ends its session";
}

// "esconfig" of the user's configuration folder may replace the proxy; one in
// the working directory is never read.
TEST_F(EsDirectoryServiceTest, ProxyOverrideComesOnlyFromTheConfigurationFolder)
{
    ScriptedDirectoryService& service = start();
    ASSERT_TRUE(service.listening());
    const QByteArray overrideText = "EnterpriseService.Proxy=enterpriseservice:ssl -h 127.0.0.1 -p 42964\n";
    QTemporaryDir workingDirectory;
    ASSERT_TRUE(workingDirectory.isValid());
    const QString previousDirectory = QDir::currentPath();
    struct Case
    {
        const char* name;
        QString folder;
        bool session;
    };
    // The order matters: the file in the configuration folder stays once written, so the working
    // directory has to be tried first or that case would succeed through the other file.
    const Case cases[] = {
        {"working directory", workingDirectory.path(), false},
        {"configuration folder", m_configFolder, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(QDir(c.folder).filePath("esconfig"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(overrideText);
        file.close();
        // Done in both cases, so the second one also runs with an esconfig lying in the working
        // directory.
        ASSERT_TRUE(QDir::setCurrent(workingDirectory.path()));
        m_directory = std::make_unique<EsDirectory>();
        CredentialDialogWaiter waiter({alice()});
        // The named server does not listen; only the override reaches the service.
        if (c.session) {
            EXPECT_NO_THROW(m_directory->setDirectory({"127.0.0.2"}));
            // getDirectory() reports the name that was asked for, not the address the override led
            // to.
            EXPECT_EQ("127.0.0.2", m_directory->getDirectory());
        } else {
            EXPECT_THROW(m_directory->setDirectory({"127.0.0.2"}), KvrEs::SetDirectoryException);
        }
        EXPECT_EQ(c.session ? 1u : 0u, waiter.shown().size());
        m_directory.reset();
        ASSERT_TRUE(QDir::setCurrent(previousDirectory));
    }
    // Counted over both cases: the single login is the one made through the configuration folder's
    // file.
    EXPECT_EQ(1u, service.authentications().size());
}

TEST_F(EsDirectoryServiceTest, ServerWithAnUnverifiableCertificateNeverSeesTheCredentials)
{
    ScriptedDirectoryService& service = start(ScriptedDirectoryService::Certificate::OtherAuthority);
    ASSERT_TRUE(service.listening());
    // The right answer is held ready, so a client that asked too early would log in and be caught
    // both by the dialog count and by the service's list of authentications.
    CredentialDialogWaiter waiter({alice()});
    EXPECT_THROW(m_directory->setDirectory({"127.0.0.1"}), KvrEs::SetDirectoryException);
    EXPECT_TRUE(waiter.shown().empty()) << "no password is asked for an unverified server";
    // The handshake fails before a request can be sent, so not even createSession arrives.
    EXPECT_TRUE(service.log().calls().empty());
    EXPECT_TRUE(service.authentications().empty());
    EXPECT_FALSE(ReceiverSecurityContext::hasGlobalCredentials());
}

// The session proxy the service names is network input: one that is null,
// reachable only in clear, or served under another authority's certificate
// makes that server fail before any credentials are asked or sent.
TEST_F(EsDirectoryServiceTest, UnusableSessionProxyFailsTheServerBeforeAuthentication)
{
    ClearSessionListener clear;
    // A complete directory service of its own, running beside the one from start() and reached
    // through its endpoint() text. It would accept a call, so its empty log below shows that the
    // client turned away because of the certificate.
    ScriptedDirectoryService other(*s_certificates, ScriptedDirectoryService::Certificate::OtherAuthority,
                                   "127.0.0.1", 0);
    ASSERT_TRUE(other.listening()) << other.error();
    ScriptedDirectoryService& service = start();
    ASSERT_TRUE(service.listening());
    // The service sends these proxies in its reply, so they are made with the service's own
    // communicator.
    const Ice::CommunicatorPtr& ice = service.communicator();
    struct Case
    {
        const char* name;
        KvrEs::EnterpriseServiceSessionPrx answer;
    };
    // uncheckedCast makes no remote call. A checkedCast would contact the listeners to ask for
    // their type and leave a call in the very logs that have to stay empty.
    const Case cases[] = {
        {"null", KvrEs::EnterpriseServiceSessionPrx()},
        {"clear tcp",
         KvrEs::EnterpriseServiceSessionPrx::uncheckedCast(ice->stringToProxy(clear.proxyText()))},
        {"other authority", KvrEs::EnterpriseServiceSessionPrx::uncheckedCast(
                                ice->stringToProxy("session-1:" + other.endpoint()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.script(kDirectory, "createSession", QxTest::OperationScript().answer(c.answer));
        // A new client for each case, so that the outcome depends on the proxy just scripted and
        // not on anything the preceding attempt left.
        m_directory = std::make_unique<EsDirectory>();
        CredentialDialogWaiter waiter({alice()});
        EXPECT_THROW(m_directory->setDirectory({"127.0.0.1"}), KvrEs::SetDirectoryException);
        EXPECT_TRUE(waiter.shown().empty());
        m_directory.reset();
    }
    // The service and both listeners outlive the loop, so these checks cover the three cases
    // together.
    EXPECT_TRUE(service.authentications().empty());
    EXPECT_TRUE(clear.operations().empty()) << "nothing goes out in clear";
    EXPECT_TRUE(other.log().calls().empty());
    EXPECT_TRUE(other.authentications().empty());
}

// Names from the service are passed on exactly as they came, whatever they hold.
TEST_F(EsDirectoryServiceTest, HostNamesFromTheServiceArePassedOnUnchanged)
{
    ScriptedDirectoryService& service = start();
    ASSERT_TRUE(service.listening());
    std::vector<std::string> many;
    many.reserve(100000);
    // The names hold 1,188,890 characters, and each takes one more byte for its length. The reply
    // is thus larger than 1 MiB, Ice's default message limit, and the client has to accept more
    // than that.
    for (int i = 0; i < 100000; ++i)
        many.push_back("sender-" + std::to_string(i));
    // Besides the long list: names of 64 KiB, which need the longer form of Ice's length field;
    // control characters and an escape sequence; and text that looks like endpoint options. The
    // last list ends in an empty name, which has to come through as an entry too.
    const std::vector<std::vector<std::string>> cases = {
        many,
        {std::string(64 * 1024, 'h'), std::string(64 * 1024, 'i')},
        {std::string("bell\a\x01\x1b[2J\nline", 15), std::string("tab\there")},
        {"lab host", "127.0.0.1:50123", "host -p 1 -t 5:tcp -h evil", "[::1]:7000", ""},
    };
    CredentialDialogWaiter waiter({alice()});
    m_directory->setDirectory({"127.0.0.1"});
    for (const std::vector<std::string>& systems : cases) {
        service.setSystems(systems);
        // The message uses the first name, cut to 40 characters, so each list in the table needs
        // at least one entry. The empty list is checked separately below.
        EXPECT_EQ(systems, m_directory->getHostNames()) << systems.front().substr(0, 40);
    }
    // An empty answer is not returned as an empty vector but raised as an exception of its own,
    // distinct from the one for a failed lookup.
    service.setSystems({});
    EXPECT_THROW(m_directory->getHostNames(), KvrEs::LookupMySystemsNoneException);
}

// Broken or stalled answers end the call with the client's own exception.
TEST_F(EsDirectoryServiceTest, BrokenOrStalledAnswersBecomeLookupAndSettingsFailures)
{
    ScriptedDirectoryService& service = start();
    ASSERT_TRUE(service.listening());
    // The first answer opens the session; the second, with a password alone, serves the renewal
    // further down.
    CredentialDialogWaiter waiter({alice(), {"", "secret", true}});
    m_directory->setDirectory({"127.0.0.1"});

    // A count of 0x7fffffff strings with nothing behind it, then a count of
    // 0x7ffffffe after one string.
    const std::vector<std::vector<Ice::Byte>> forged = {
        {0xff, 0xff, 0xff, 0xff, 0x7f},
        {0xff, 0xfe, 0xff, 0xff, 0x7f, 1, 'a'},
    };
    // Ice writes a large count as 0xff followed by four bytes, lowest first, so fe ff ff 7f reads
    // as 0x7ffffffe. The decoding has to fail with an exception that the client turns into its
    // own, not try to provide for two thousand million strings.
    for (const std::vector<Ice::Byte>& reply : forged) {
        service.answerRaw("lookupMySystems", reply);
        EXPECT_THROW(m_directory->getHostNames(), KvrEs::LookupMySystemsException);
    }
    service.answerRaw("getUserSettings", {0xff, 0xff, 0xff, 0xff, 0x7f});
    Receiver::IDirectorySettings::SettingsMap settings{{"Qxreceiver.ImageCodec.Quality", "65"}};
    EXPECT_THROW(m_directory->getSettings(settings), KvrEs::GetUserSettingsException);

    // A call that never answers ends at the error time-out.
    Receiver::setIntProperty("Network.Timeout.Error", 2000);
    // The present session was opened under the 20 s time-out; the renewal opens one after the
    // change to 2000 ms.
    m_directory->invalidateProxy();
    // Ten minutes lie far beyond the 2 s time-out, so the reply cannot arrive first and the lookup
    // has to end through the client's own limit.
    service.script(kSession, "lookupMySystems", QxTest::OperationScript().delay(std::chrono::minutes(10)));
    EXPECT_THROW(m_directory->getHostNames(), KvrEs::LookupMySystemsException);
    service.shutdown();
}

// Settings from the service pass through the settings archive: keys that name
// files, folders or programs, keys never asked and values that do not convert
// never reach the store.
TEST_F(EsDirectoryServiceTest, RemoteSettingsNeverSetLocalPathsOrPrograms)
{
    ScriptedDirectoryService& service = start();
    ASSERT_TRUE(service.listening());
    service.script(kSession, "getUserSettings",
                   QxTest::OperationScript().answer(KvrEs::SettingsDict{
                       {"Qxreceiver.ImageCodec.Quality", "77"},
                       {"Qxreceiver.Log.Filename", "/tmp/remote-chosen.log"},
                       {"Qxreceiver.Plugins.Directory", "/tmp/remote-plugins"},
                       {"Qxreceiver.Browser.Name", "/tmp/remote-browser"},
                       {"Qxreceiver.Directory", "/tmp/remote-directory.txt"},
                       {"Qxreceiver.Never.Asked.Setting", "1"},
                       {"Qxreceiver.Network.Port", "not a number"},
                   }));
    CredentialDialogWaiter waiter({alice()});
    m_directory->setDirectory({"127.0.0.1"});
    // The present values are read before the restore and compared afterwards, so the test does not
    // depend on particular defaults. The service's keys carry the prefix Qxreceiver, which the
    // local property names leave out.
    const std::string logFile = Receiver::getStringProperty("Log.Filename");
    const std::string plugins = Receiver::getStringProperty("Plugins.Directory");
    const std::string browser = Receiver::getStringProperty("Browser.Name");
    const std::string directory = Receiver::getStringProperty("Directory");
    const int port = Receiver::getIntProperty("Network.Port");
    // Kept to be put back at the end: the store is a singleton, and the restored 77 would
    // otherwise stay for later tests.
    const int quality = Receiver::getIntProperty("ImageCodec.Quality");

    Receiver::UserProperties* store = Utilities::Singleton<Receiver::UserProperties>::instance();
    Receiver::EsPropertiesArchive<Utilities::QProperty> archive("Qxview Receiver", true, std::string(),
                                                                *m_directory);
    // Asks the directory for the stored keys and takes over the values that pass the archive's
    // checks, so the scripted reply meets the same filter as a real one.
    archive.restoreAllFromArchive(*store);

    EXPECT_EQ(77, Receiver::getIntProperty("ImageCodec.Quality")) << "the path through the archive works";
    EXPECT_EQ(logFile, Receiver::getStringProperty("Log.Filename"));
    EXPECT_EQ(plugins, Receiver::getStringProperty("Plugins.Directory"));
    EXPECT_EQ(browser, Receiver::getStringProperty("Browser.Name"));
    EXPECT_EQ(directory, Receiver::getStringProperty("Directory"));
    // The reply held text that is no number. The port keeps its old value and does not fall to 0,
    // as an unchecked conversion could make it.
    EXPECT_EQ(port, Receiver::getIntProperty("Network.Port"));
    EXPECT_FALSE(store->containsKey("Qxreceiver.Never.Asked.Setting"));
    // The log is asked by the identity of the first session. A count of one shows that the whole
    // store is fetched with a single request, not one for each key.
    EXPECT_EQ(1u, service.log().count("session-1", "getUserSettings"));
    Receiver::setIntProperty("ImageCodec.Quality", quality);
}

} // namespace

// A call the service holds never holds the GUI thread: its events go on
// being handled meanwhile. A cut from another thread ends the call at once,
// and every later call fails at once without reaching the service; the
// settings save waits 2 s at most.
TEST_F(EsDirectoryServiceTest, HeldCallsKeepTheGuiTurningAndACutOrTheSaveBoundEndsThem)
{
    ScriptedDirectoryService& service = start();
    ASSERT_TRUE(service.listening());
    CredentialDialogWaiter waiter({alice()});
    m_directory->setDirectory({"127.0.0.1"});

    // The callbacks copy these shared pointers, because a service thread may still be waiting on a
    // gate after the test's own locals are gone.
    const auto release = std::make_shared<QxTest::Gate>();
    const auto held = std::make_shared<QxTest::Gate>();
    // The first gate proves that the call arrived; the second holds it. The 60 s limit lets the
    // service thread go even if the test ends without opening the gate.
    const QxTest::OperationScript holding = QxTest::OperationScript().onCall([release, held](const Ice::Current&) {
        held->open();
        release->wait(std::chrono::seconds(60));
    });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // At 20 ms a wait of 2 s leaves room for about 100 ticks, so the check for more than 10
    // tolerates a slow machine yet fails if the GUI thread is blocked.
    ticker.start(20);

    // The save's bound: the service holds setUserSettings past the error
    // time-out (20 s).
    service.script(kSession, "setUserSettings", holding);
    const auto msSince = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(m_directory->setSettings({{"Qxreceiver.ImageCodec.Quality", "65"}}),
                 KvrEs::SetUserSettingsException);
    long long took = msSince(start);
    EXPECT_TRUE(held->isOpen());
    // The bound is 2000 ms, and 100 ms are allowed for timer inaccuracy. The upper limit of 10 s
    // lies well below the 20 s error time-out, so passing both shows that the save's own bound
    // ended the wait.
    EXPECT_GE(took, 1900) << "ms: the save gave up before its bound";
    EXPECT_LT(took, 10000) << "ms: the save waited past its bound";
    EXPECT_GT(ticks, 10) << "the GUI thread's timer did not tick while the save waited";

    // A cut while lookupMySystems is held.
    const auto lookupHeld = std::make_shared<QxTest::Gate>();
    service.script(kSession, "lookupMySystems", QxTest::OperationScript().onCall([release, lookupHeld](const Ice::Current&) {
        lookupHeld->open();
        release->wait(std::chrono::seconds(60));
    }));
    // The cut comes once the GUI thread's timer has ticked during the hold.
    const auto tickedWhileHeld = std::make_shared<QxTest::Gate>();
    // A second slot on the same ticker. It runs on the GUI thread, so the gate can open during the
    // hold only if getHostNames() keeps the event loop turning.
    QObject::connect(&ticker, &QTimer::timeout, [lookupHeld, tickedWhileHeld] {
        if (lookupHeld->isOpen())
            tickedWhileHeld->open();
    });
    // The cut has to come from another thread, since the GUI thread is inside getHostNames().
    // Without a tick the wait ends after 30 s with no cut made, so join() below cannot hang and
    // the gate checks name the cause.
    std::thread cutter([&] {
        if (tickedWhileHeld->wait(std::chrono::seconds(30)))
            m_directory->cutCalls();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_THROW(m_directory->getHostNames(), KvrEs::LookupMySystemsException);
    // Taken before join(), so that the time the thread needs to finish is not counted.
    took = msSince(start);
    cutter.join();
    EXPECT_TRUE(lookupHeld->isOpen()) << "the service never got lookupMySystems";
    EXPECT_TRUE(tickedWhileHeld->isOpen()) << "the GUI thread's timer did not tick while lookupMySystems waited";
    // Below the 20 s time-out, so a call that merely ran into that limit would fail here.
    EXPECT_LT(took, 15000) << "ms: the cut did not end the held call";

    // Cut: nothing more reaches the service.
    const size_t callsBefore = service.log().calls().size();
    Receiver::IDirectorySettings::SettingsMap settings{{"Qxreceiver.ImageCodec.Quality", "65"}};
    EXPECT_THROW(m_directory->getSettings(settings), KvrEs::GetUserSettingsException);
    EXPECT_THROW(m_directory->getHostNames(), KvrEs::LookupMySystemsException);
    // The service's own log is compared, because the exceptions alone would not tell a call
    // refused in the client from one that was sent and then abandoned.
    EXPECT_EQ(callsBefore, service.log().calls().size());
    // Frees the service threads still held in both scripts, so that stopping the service in
    // TearDown need not wait out their 60 s.
    release->open();
}

// The program's end (ProgramEnd begun, as a termination signal begins it)
// with a service that holds the settings save and the session's end: the
// two share the end's one budget (2 s from its start), and a cut during the
// save (a second signal) is for good. Either way the session's end is not
// begun after the save, and the client is gone soon after the save's end:
// the budget's, or the cut's.
class EsDirectoryEndTest : public EsDirectoryServiceTest, public ::testing::WithParamInterface<bool>
{
protected:
    void TearDown() override
    {
        // Opened before the base class stops the service, whose threads may still be held on it.
        // The program's end is process-wide state, and is cleared so that later tests do not run
        // under a spent budget.
        m_release->open();
        Receiver::ProgramEnd::clear();
        EsDirectoryServiceTest::TearDown();
    }

    // A member and not a local of the test, so that TearDown can open it even when a failed ASSERT
    // leaves the body early.
    const std::shared_ptr<QxTest::Gate> m_release = std::make_shared<QxTest::Gate>();
};

TEST_P(EsDirectoryEndTest, TheSaveAndTheSessionsEndShareTheEndsBudgetAndACutDuringThemIsForGood)
{
    const bool cutDuringTheSave = GetParam();
    ScriptedDirectoryService& service = start();
    ASSERT_TRUE(service.listening());
    CredentialDialogWaiter waiter({alice()});
    m_directory->setDirectory({"127.0.0.1"});
    // A local copy for the lambdas to capture by value, so the service's threads share ownership
    // of the gate and need no pointer to the fixture.
    const auto release = m_release;
    const auto saving = std::make_shared<QxTest::Gate>();
    service.script(kSession, "setUserSettings", QxTest::OperationScript().onCall([saving, release](const Ice::Current&) {
        saving->open();
        release->wait(std::chrono::seconds(60));
    }));
    // Held as well, so a client that did begin the session's end would have to wait for it, and
    // would show in both the call count and the time measured below.
    service.script(kDirectory, "destroySession", QxTest::OperationScript().onCall([release](const Ice::Current&) {
        release->wait(std::chrono::seconds(60));
    }));

    // Read before begin(), so the measured time covers the whole budget, which runs from the start
    // of the end and not from the start of the save.
    const auto began = std::chrono::steady_clock::now();
    Receiver::ProgramEnd::begin();
    // Without a cut the condition fails at its first half and the thread ends at once. With one,
    // it waits until the service has the save, so the cut falls during the call and not before it.
    std::thread cutter([&] {
        if (cutDuringTheSave && saving->wait(std::chrono::seconds(30)))
            m_directory->cutCalls();
    });
    EXPECT_THROW(m_directory->setSettings({{"Qxreceiver.Display.Zoom", "2"}}), KvrEs::SetUserSettingsException);
    // The thread uses m_directory, so it has to be finished before the client is reset below.
    cutter.join();
    const auto saveEnded = std::chrono::steady_clock::now();
    EXPECT_TRUE(saving->isOpen()) << "the save never reached the service";
    // Destroying the client is where the session's end would be sent. By now the budget is spent
    // or the calls are cut, so it has to be skipped, not waited for.
    m_directory.reset();
    const auto msBetween = [](std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    };
    const long long end = msBetween(saveEnded, std::chrono::steady_clock::now());
    EXPECT_EQ(0u, service.log().count(kDirectory, "destroySession")) << "the session's end was begun after the save";
    // The session's end, had it waited, would have taken 2 s more.
    EXPECT_LT(end, 1000) << "ms from the save's end to the client's";
    // Checked just for the save that runs into the budget; with the cut, the wait ends through
    // cutCalls(). The limit of 10 s lies above the 2 s budget and below the 20 s time-out, so it
    // tells the two apart.
    if (!cutDuringTheSave)
        EXPECT_LT(msBetween(began, saveEnded), 10000) << "ms: the save waited past the end's budget";
}

// The two values run the same body, first with the save held until the budget is spent, then with
// the cut, and the generator gives each a readable name in place of an index.
INSTANTIATE_TEST_SUITE_P(Exit, EsDirectoryEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ACutDuringTheSave" : "TheSaveHeldPastTheBudget");
                         });
