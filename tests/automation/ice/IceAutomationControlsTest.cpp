// The Ice automation server's start-up wait, its withdrawal, and the
// endpoints file that a client reads to find it.
#include "IceAutomationFixture.h"

#include "app/IStartupSubsystems.h"
#include "app/ReceiverApplication.h"

#include <QFile>

#include <fstream>

namespace QxAutomationTest {
namespace {

class IceAutomationControlsTest : public IceAutomationFixture
{
};

TEST_F(IceAutomationControlsTest, TheStartUpWaitEndsWithStartOrARelease)
{
    enable();
    const struct
    {
        const char* name;
        bool beforeTheWait;
        // The Start rows call app() when they run, not when the table is built. It reads the
        // current server and token members, so the call reaches the server made for that row.
        std::function<void()> end;
        bool started;
    } rows[] = {
        {"Start before the wait", true, [this] { app()->Start(); }, true},
        {"Start during the wait", false, [this] { app()->Start(); }, true},
        {"stop before the wait", true, [] { Receiver::AutomationControls::releaseCurrentStartWait(); }, false},
        {"stop during the wait", false, [] { Receiver::AutomationControls::releaseCurrentStartWait(); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh server for each row: the started flag and the release are per server.
        token = std::make_shared<KvrQxreceiver::IceAutomationToken>();
        // Factory and server must share the new token, which app() also sends with its calls.
        // Replacing just one of the three would leave the client's Start refused.
        KvrQxreceiver::IceAppFactory::setInstance(new KvrQxreceiver::IceQxreceiverAppFactory(token));
        server = new Receiver::IceAutomationControls(token);
        Receiver::AutomationControls::setInstance(server);
        EXPECT_FALSE(Receiver::AutomationControls::isStarted()) << "a new server starts unstarted";
        enable();
        if (row.beforeTheWait) {
            // Nobody is waiting yet, so the server has to remember the Start or the release;
            // otherwise the wait on the next line would not end.
            row.end();
            server->waitForStart();
        } else {
            // The thread may act before or after waitForStart blocks, and the wait has to end in
            // either case. The join keeps row.end from running on into the next row, where the
            // members are replaced.
            std::thread ender(row.end);
            server->waitForStart();
            ender.join();
        }
        // Both endings wake the wait, but a release must leave the flag false, which is how the
        // two are told apart afterwards.
        EXPECT_EQ(row.started, Receiver::AutomationControls::isStarted());
        server->waitForStart(); // a later wait returns at once as well
    }
    Receiver::AutomationControls::destroyInstance();
    // The second call finds no instance left and must do nothing. The server member is not used
    // after this point, as its object belonged to AutomationControls.
    Receiver::AutomationControls::destroyInstance();
    EXPECT_EQ(nullptr, Receiver::AutomationControls::instance());
    EXPECT_FALSE(Receiver::AutomationControls::isStarted());
}

TEST_F(IceAutomationControlsTest, AWithdrawnServerTakesNoRequestsAndLogsNoProxy)
{
    EXPECT_EQ("", server->getProxyString()) << "no proxy before the server is enabled";
    enable();
    const std::string proxy = server->getProxyString();
    // The proxy is made while the server is enabled, because app() builds it from the server's
    // current proxy string.
    const KvrQxreceiver::IIceAppPrx before = app();
    std::string version;
    // This call succeeds first, so the failure of the same call below can be put down to the
    // withdrawal.
    before->GetVersion(version);
    server->disableReceiverApp();
    // LocalException is the base of Ice's run-time errors, so the check holds whether the
    // connection or the object is what the client finds gone.
    EXPECT_THROW(before->GetVersion(version), Ice::LocalException);
    // The text before the first blank is the proxy's identity. Searching for that part also finds
    // a log line that gives the identity without the same endpoints.
    EXPECT_EQ(0, log.count(proxy.substr(0, proxy.find(' '))));
    EXPECT_EQ(0, log.count(token->value()));
}

// The start-up's services, none of which the endpoints file needs.
class NoSubsystems : public Receiver::IStartupSubsystems
{
public:
    void setCommunicator(const Ice::CommunicatorPtr&) override {}
    void createRouterSession(const std::string&, const std::string&) override {}
    std::shared_ptr<Receiver::IDirectory> createDirectory() override { return nullptr; }
    std::shared_ptr<Receiver::IUiDirector> createUiDirector(int, Receiver::IReceiverApplication*, bool) override
    {
        return nullptr;
    }
    void reportError(int, bool) override {}
};

// "QxreceiverAutomation.Proxy" and "QxreceiverAutomation.Token" as a client reads them.
std::map<std::string, std::string> readEndpointsFile(const std::string& name)
{
    std::map<std::string, std::string> entries;
    std::ifstream in(name);
    std::string line;
    while (std::getline(in, line)) {
        const std::string::size_type equals = line.find('=');
        // The length check asks for two separate quotes: A="" has 4 characters with equals at 1
        // and passes, while A=" has 3 and is skipped, as its one quote would count as both the
        // opening and the closing one.
        if (equals == std::string::npos || line.size() < equals + 3 || line[equals + 1] != '"' || line.back() != '"')
            continue;
        // For A="xy" equals is 1 and the size is 6, so the value is the 6 - 1 - 3 = 2 characters
        // from index 3. A repeated key keeps its last value, and a file that cannot be opened
        // gives an empty map.
        entries[line.substr(0, equals)] = line.substr(equals + 2, line.size() - equals - 3);
    }
    return entries;
}

TEST_F(IceAutomationControlsTest, TwoServersWriteFilesThatLeadEachClientToItsOwnServer)
{
    enable();
    NoSubsystems subsystems;
    Receiver::ReceiverApplication writer(subsystems);
    const std::string firstFile = home.path().toStdString() + "/first";
    // Written before the second factory is installed, while the fixture's server and factory are
    // the current ones.
    writer.writeEndpoint(firstFile);

    // A second server in its own right, as a second receiver would have.
    const auto secondToken = std::make_shared<KvrQxreceiver::IceAutomationToken>();
    KvrQxreceiver::IceAppFactory::setInstance(new KvrQxreceiver::IceQxreceiverAppFactory(secondToken));
    // Held here and not passed to setInstance, which would replace the fixture's server; both have
    // to be alive at once for the comparison.
    std::unique_ptr<Receiver::IceAutomationControls> second(new Receiver::IceAutomationControls(secondToken));
    StandInApplication secondApplication;
    second->enableReceiverApp(&secondApplication);

    const std::map<std::string, std::string> first = readEndpointsFile(firstFile);
    // Fatal on failure, because at() below throws for a key that is not there.
    ASSERT_EQ(2u, first.size());
    EXPECT_EQ(server->getProxyString(), first.at("QxreceiverAutomation.Proxy"));
    EXPECT_EQ(token->value(), first.at("QxreceiverAutomation.Token"));
    EXPECT_EQ(64u, token->value().size());
    EXPECT_EQ(std::string::npos, token->value().find_first_not_of("0123456789abcdef"));

    const Ice::ObjectPrx one = client->stringToProxy(first.at("QxreceiverAutomation.Proxy"));
    const Ice::ObjectPrx two = client->stringToProxy(second->getProxyString());
    EXPECT_NE(one->ice_getIdentity(), two->ice_getIdentity());
    EXPECT_NE(one->ice_getEndpoints()[0]->toString(), two->ice_getEndpoints()[0]->toString());
    EXPECT_NE(token->value(), secondToken->value());
    // Each token opens its own server only.
    EXPECT_NO_THROW(one->ice_context(tokenContext(first.at("QxreceiverAutomation.Token")))->ice_ping());
    EXPECT_NO_THROW(two->ice_context(tokenContext(secondToken->value()))->ice_ping());
    // A wrong token gets the same answer as an object that does not exist, so the caller cannot
    // tell the two cases apart.
    EXPECT_THROW(two->ice_context(tokenContext(token->value()))->ice_ping(), Ice::ObjectNotExistException);
    // Both start and stop each their own application.
    KvrQxreceiver::IIceAppPrx::uncheckedCast(two->ice_context(tokenContext(secondToken->value())))->Start();
    EXPECT_TRUE(Receiver::AutomationControls::isStarted()) << "the started flag is the process's";
}

} // namespace
} // namespace QxAutomationTest
