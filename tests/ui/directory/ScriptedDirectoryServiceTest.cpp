// The scripted enterprise directory service and the test certificates, seen
// from a plain Ice client that verifies the server as the receiver does.
#include "support/ScriptedDirectoryService.h"
#include "support/IceTestSupport.h"
#include "support/TestCertificates.h"

#include <KvrEs/EnterpriseService.h>
#include <KvrEs/EnterpriseServiceSession.h>

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using QxTest::ScriptedDirectoryService;
using QxTest::TestCertificates;

namespace {

// Tells whether `openssl verify` accepts the certificate with only the authority given.
bool opensslVerifies(const std::string& authority, const std::string& certificate)
{
    // Both output streams are merged but never read; the verdict comes from how the process ends.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), {"verify", "-CAfile", QString::fromStdString(authority),
                                              QString::fromStdString(certificate)});
    process.waitForFinished(60000);
    // An exit code means something only after a normal exit, so a crashed openssl counts as a
    // refusal whatever code it left.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TEST(TestCertificatesTest, EachServerCertificateVerifiesOnlyAgainstItsOwnAuthority)
{
    TestCertificates certificates;
    ASSERT_TRUE(certificates.valid()) << certificates.error();
    struct Case
    {
        std::string authority;
        std::string certificate;
        bool verifies;
    };
    // Two certificates are crossed with two authorities. The mixed pairs must fail, which shows
    // that the matching pairs pass because of their issuer and not because openssl accepts
    // whatever it is given.
    const Case cases[] = {
        {certificates.caFile(), certificates.serverCertFile(), true},
        {certificates.otherCaFile(), certificates.otherServerCertFile(), true},
        {certificates.caFile(), certificates.otherServerCertFile(), false},
        {certificates.otherCaFile(), certificates.serverCertFile(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.verifies, opensslVerifies(c.authority, c.certificate))
            << c.authority << " " << c.certificate;
    }
}

// A client communicator that trusts only the test authority and checks that
// the server's certificate names the address it dialled.
class EsDirectoryScriptedServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failure here ends SetUp before the communicator exists and skips the test body.
        // TearDown still runs, which is why it checks m_client for null.
        ASSERT_TRUE(m_certificates.valid()) << m_certificates.error();
        // The IceSSL plug-in has to be loaded before an ssl endpoint can be used. The invocation
        // timeout is in milliseconds, so a call that gets no reply fails after 20 seconds instead
        // of blocking the run.
        m_client = QxTest::makeIceCommunicator({{"Ice.Plugin.IceSSL", "IceSSL:createIceSSL"},
                                                {"IceSSL.CAs", m_certificates.caFile()},
                                                {"IceSSL.VerifyPeer", "2"},
                                                {"IceSSL.CheckCertName", "1"},
                                                {"Ice.Default.InvocationTimeout", "20000"}});
    }

    void TearDown() override
    {
        if (m_client) {
            // An Ice communicator must be destroyed explicitly before its last reference goes;
            // releasing the pointer alone is not enough.
            m_client->destroy();
        }
    }

    std::unique_ptr<ScriptedDirectoryService>
    start(ScriptedDirectoryService::Certificate certificate = ScriptedDirectoryService::Certificate::Trusted,
          int port = ScriptedDirectoryService::defaultPort)
    {
        auto service =
            std::make_unique<ScriptedDirectoryService>(m_certificates, certificate, "127.0.0.1", port);
        EXPECT_TRUE(service->listening()) << service->error();
        return service;
    }

    KvrEs::EnterpriseServicePrx directory(const ScriptedDirectoryService& service) const
    {
        // An unchecked cast sends nothing. A checked one would ask the server for its type first,
        // so a refused connection would already throw here and not in the call under test.
        return KvrEs::EnterpriseServicePrx::uncheckedCast(m_client->stringToProxy(service.directoryProxy()));
    }

    KvrEs::EnterpriseServiceSessionPrx sessionProxy(const ScriptedDirectoryService& service,
                                                    const std::string& name) const
    {
        // Joins an identity and the service's endpoint into a proxy string, so a session can be
        // addressed by name even when createSession never returned one.
        return KvrEs::EnterpriseServiceSessionPrx::uncheckedCast(
            m_client->stringToProxy(name + ":" + service.endpoint()));
    }

    // Created with the fixture and destroyed after the test body, so the certificates outlive the
    // services that the tests hold as locals.
    TestCertificates m_certificates;
    Ice::CommunicatorPtr m_client;
};

TEST_F(EsDirectoryScriptedServiceTest, SessionAuthenticatesListsSystemsAndKeepsSettings)
{
    auto service = start();
    ASSERT_TRUE(service->listening());
    service->addAccount("CORP", "alice", "secret");
    service->setSystems({"127.0.0.1:50123", "sender b"});
    service->setSettings({{"ImageCodec.Quality", "80"}});

    KvrEs::EnterpriseServiceSessionPrx session = directory(*service)->createSession();
    ASSERT_TRUE(session);
    EXPECT_EQ("session-1", session->ice_getIdentity().name);
    // One wrong password, one unknown domain, then the exact account: domain, user and password
    // must all match once an account has been added.
    EXPECT_FALSE(session->authenticate("CORP", "alice", "wrong"));
    EXPECT_FALSE(session->authenticate("OTHER", "alice", "secret"));
    EXPECT_TRUE(session->authenticate("CORP", "alice", "secret"));
    EXPECT_EQ((Ice::StringSeq{"127.0.0.1:50123", "sender b"}), session->lookupMySystems());

    // This adds to what setSettings stored and does not replace it: the quality of 80 must still
    // be there in the answer below.
    session->setUserSettings({{"Display.Zoom", "2"}});
    // Each value sent is a fallback for its key. Quality 50 gives way to the stored 80 and zoom 1
    // to the stored 2, while volume has no stored value and comes back as 7.
    const KvrEs::SettingsDict answer = session->getUserSettings(
        {{"ImageCodec.Quality", "50"}, {"Display.Zoom", "1"}, {"Audio.Volume", "7"}});
    EXPECT_EQ(
        (KvrEs::SettingsDict{{"ImageCodec.Quality", "80"}, {"Display.Zoom", "2"}, {"Audio.Volume", "7"}}),
        answer)
        << "stored values, else the value sent";
    // Asking for a setting does not store it, so the volume is absent here.
    EXPECT_EQ((std::map<std::string, std::string>{{"ImageCodec.Quality", "80"}, {"Display.Zoom", "2"}}),
              service->storedSettings());

    const auto authentications = service->authentications();
    // The size is asserted fatally because the lines below index into the list. Refused attempts
    // are recorded as well, in call order, so entry 0 is the wrong password and entry 2 the
    // accepted login.
    ASSERT_EQ(3u, authentications.size());
    EXPECT_EQ("session-1", authentications[2].session);
    EXPECT_EQ("CORP", authentications[2].domain);
    EXPECT_EQ("alice", authentications[2].user);
    EXPECT_EQ("secret", authentications[2].password);
    EXPECT_EQ("wrong", authentications[0].password);
    EXPECT_EQ((std::vector<std::string>{"enterpriseservice.createSession", "session-1.authenticate",
                                        "session-1.authenticate", "session-1.authenticate",
                                        "session-1.lookupMySystems", "session-1.setUserSettings",
                                        "session-1.getUserSettings"}),
              service->log().operations());

    // Destroying the session takes its object off the server, so the proxy the client still holds
    // now fails with ObjectNotExistException.
    directory(*service)->destroySession(session);
    EXPECT_TRUE(service->sessions().empty());
    EXPECT_THROW(session->lookupMySystems(), Ice::ObjectNotExistException);
}

TEST_F(EsDirectoryScriptedServiceTest, SessionScriptsApplyToEverySessionUntilTheyAreDropped)
{
    auto service = start();
    ASSERT_TRUE(service->listening());
    service->setSystems({"a"});
    // Scripts filed under sessionScripts are set before any session exists and must still reach
    // both sessions created below. The scripted list also wins over the systems set just above.
    service->script(ScriptedDirectoryService::sessionScripts, "lookupMySystems",
                    QxTest::OperationScript().answer(Ice::StringSeq{"scripted"}));
    service->script(ScriptedDirectoryService::sessionScripts, "authenticate",
                    QxTest::OperationScript().onCall([](const Ice::Current&) {
                        throw Ice::ConnectionLostException(__FILE__, __LINE__, 0);
                    }));

    KvrEs::EnterpriseServiceSessionPrx first = directory(*service)->createSession();
    KvrEs::EnterpriseServiceSessionPrx second = directory(*service)->createSession();
    ASSERT_TRUE(first && second);
    EXPECT_EQ("session-2", second->ice_getIdentity().name);
    EXPECT_EQ(Ice::StringSeq{"scripted"}, first->lookupMySystems());
    EXPECT_EQ(Ice::StringSeq{"scripted"}, second->lookupMySystems());
    // Ice does not carry a local exception across the wire as itself. The connection loss thrown
    // in the servant arrives as UnknownLocalException.
    EXPECT_THROW(first->authenticate("", "bob", "x"), Ice::UnknownLocalException)
        << "a scripted Ice failure reaches the client";

    service->script(ScriptedDirectoryService::directoryName, "createSession",
                    QxTest::OperationScript().answer(KvrEs::EnterpriseServiceSessionPrx()));
    EXPECT_FALSE(directory(*service)->createSession()) << "a scripted null session";

    // The scripted null answer took the place of the real createSession, so no third session was
    // made.
    EXPECT_EQ((std::vector<std::string>{"session-1", "session-2"}), service->sessions());
    service->dropSessions();
    EXPECT_TRUE(service->sessions().empty());
    EXPECT_THROW(first->lookupMySystems(), Ice::ObjectNotExistException);
    EXPECT_THROW(second->ice_ping(), Ice::ObjectNotExistException);
}

TEST_F(EsDirectoryScriptedServiceTest, OtherAuthorityCertificateIsRefusedBeforeAnyRequest)
{
    // On a port of the system's choice, beside a service on the usual one.
    auto trusted = start();
    auto service = start(ScriptedDirectoryService::Certificate::OtherAuthority, 0);
    ASSERT_TRUE(trusted->listening() && service->listening());
    ASSERT_NE(service->endpoint(), trusted->endpoint());
    // The same client succeeds against the trusted service, so the refusals below come from the
    // certificate and not from the client's setup.
    EXPECT_TRUE(directory(*trusted)->createSession());
    // Built directly and not through start(), which would report the expected failure to listen as
    // a test failure.
    ScriptedDirectoryService taken(m_certificates, ScriptedDirectoryService::Certificate::Trusted, "127.0.0.1",
                                   ScriptedDirectoryService::defaultPort, std::chrono::seconds(0));
    EXPECT_FALSE(taken.listening()) << "the usual port is taken";
    EXPECT_NE(std::string::npos, taken.error().find(trusted->endpoint())) << taken.error();
    EXPECT_THROW(directory(*service)->createSession(), Ice::SecurityException);
    // No session could be created here, so the proxy is made from a name. The exception comes from
    // the handshake, before the server could look for that object.
    EXPECT_THROW(sessionProxy(*service, "session-1")->authenticate("CORP", "alice", "secret"),
                 Ice::SecurityException);
    // The empty log shows that neither call got as far as a request.
    EXPECT_EQ(0u, service->log().calls().size());
    EXPECT_TRUE(service->authentications().empty());
}

TEST_F(EsDirectoryScriptedServiceTest, RawRepliesReachTheClientAsSent)
{
    auto service = start();
    ASSERT_TRUE(service->listening());
    KvrEs::EnterpriseServiceSessionPrx session = directory(*service)->createSession();
    ASSERT_TRUE(session);

    // A sequence of one string "ab", then a count of 0x7fffffff with nothing behind it.
    service->answerRaw("lookupMySystems", {1, 2, 'a', 'b'});
    // In Ice's encoding the first byte is the number of strings and the second the length of the
    // string, followed by its bytes.
    EXPECT_EQ(Ice::StringSeq{"ab"}, session->lookupMySystems());
    // A first byte of 0xff announces that the size follows as four little-endian bytes. The client
    // must reject the count when it decodes the reply, since no data backs it.
    service->answerRaw("lookupMySystems", {0xff, 0xff, 0xff, 0xff, 0x7f});
    EXPECT_THROW(session->lookupMySystems(), Ice::MarshalException);
    EXPECT_TRUE(session->authenticate("", "bob", "x")) << "other operations keep their servant";
}

} // namespace
