// Connections to the automation server that never send a request with the
// token are closed once idle, so that local programs cannot hold the
// process's descriptors; a client's connection, once it has sent one, stays.
#include "IceAutomationFixture.h"

#include <Ice/Connection.h>

namespace QxAutomationTest {
namespace {

class IceAutomationIdleConnectionTest : public IceAutomationFixture
{
};

// Records the close of a client-side connection.
class ClosedGate : public Ice::CloseCallback
{
public:
    void closed(const Ice::ConnectionPtr&) override { gate.open(); }
    QxTest::Gate gate;
};
typedef IceUtil::Handle<ClosedGate> ClosedGatePtr;

TEST_F(IceAutomationIdleConnectionTest, TheServersConnectionsCloseWhenIdleUnlessTheyCarriedTheToken)
{
    const Ice::PropertiesPtr properties = Receiver::IceAutomationControls::makeProperties();
    const struct
    {
        const char* key;
        const char* value;
    } rows[] = {
        {"Ice.ACM.Server.Timeout", "10"},
        {"Ice.ACM.Server.Close", "4"},     // forcefully, once nothing came for the time-out
        {"Ice.ACM.Server.Heartbeat", "0"}, // a heartbeat counts as traffic
        {"Ice.Override.ConnectTimeout", "10000"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.value, properties->getProperty(row.key)) << row.key;
}

// The silent and refused connections come from a client that never closes a
// connection itself, so only the server can have closed them. The client's
// own connection comes from a client that closes a connection idle for 12 s;
// the server's heartbeats keep it busy.
TEST_F(IceAutomationIdleConnectionTest, AConnectionThatSendsNothingValidIsClosedWhileAClientsStays)
{
    enable();
    QxTest::IceProperties patient = clientProperties();
    patient["Ice.ACM.Client.Close"] = "0";
    const Ice::CommunicatorPtr stranger = QxTest::makeIceCommunicator(patient);
    QxTest::IceProperties idleClosing = clientProperties();
    idleClosing["Ice.ACM.Client.Timeout"] = "12";
    const Ice::CommunicatorPtr owner = QxTest::makeIceCommunicator(idleClosing);
    const auto appOf = [this](const Ice::CommunicatorPtr& communicator, bool withToken) {
        Ice::ObjectPrx proxy = communicator->stringToProxy(server->getProxyString());
        if (withToken)
            proxy = proxy->ice_context(tokenContext(token->value()));
        return KvrQxreceiver::IIceAppPrx::uncheckedCast(proxy);
    };

    // The client's connection carries one request with the token first.
    const Ice::ConnectionPtr kept = appOf(owner, true)->ice_getConnection();
    const KvrQxreceiver::IIceAppPrx client = KvrQxreceiver::IIceAppPrx::uncheckedCast(appOf(owner, true)->ice_fixed(kept));
    bool installed = true;
    client->IsEventHandlerInstalled(installed);
    // Then a connection that never sends a request, and one whose requests
    // lack the token.
    const Ice::ConnectionPtr silent = appOf(stranger, false)->ice_connectionId("silent")->ice_getConnection();
    const Ice::ConnectionPtr refused = appOf(stranger, false)->ice_connectionId("refused")->ice_getConnection();
    EXPECT_THROW(KvrQxreceiver::IIceAppPrx::uncheckedCast(appOf(stranger, false)->ice_fixed(refused))->Start(),
                 Ice::ObjectNotExistException);
    ClosedGatePtr silentClosed = new ClosedGate;
    ClosedGatePtr refusedClosed = new ClosedGate;
    silent->setCloseCallback(silentClosed);
    refused->setCloseCallback(refusedClosed);
    EXPECT_TRUE(silentClosed->gate.wait(std::chrono::seconds(90))) << "the silent connection stays open";
    EXPECT_TRUE(refusedClosed->gate.wait(std::chrono::seconds(90))) << "the refused connection stays open";

    // One more silent connection closed: the client's connection has now
    // been idle for longer than its own idle time-out.
    const Ice::ConnectionPtr later = appOf(stranger, false)->ice_connectionId("later")->ice_getConnection();
    ClosedGatePtr laterClosed = new ClosedGate;
    later->setCloseCallback(laterClosed);
    EXPECT_TRUE(laterClosed->gate.wait(std::chrono::seconds(90))) << "the later silent connection stays open";
    // A fixed proxy never opens another connection.
    EXPECT_NO_THROW(client->IsEventHandlerInstalled(installed));

    owner->destroy();
    stranger->destroy();
}

} // namespace
} // namespace QxAutomationTest
