// What one client connection may hold, and what goes when it closes: the
// sessions and control panels a client made live only as long as its
// connection, and one connection holds at most the per-client number of each,
// all connections together at most the per-process number.
#include "IceSessionFixture.h"

#include "automation/IceQxreceiverApp.h"
#include "automation/IceQxreceiverSession.h"

#include <string>

namespace QxAutomationTest {
namespace {

using KvrQxreceiver::IceQxreceiverApp;
using KvrQxreceiver::IIceAppPrx;
using KvrQxreceiver::IIceControlPanelPrx;
using KvrQxreceiver::IIceSessionPrx;

class IceClientConnectionTest : public IceSessionFixture
{
protected:
    ~IceClientConnectionTest() override
    {
        if (other)
            other->destroy();
    }

    // The application object as a second client (a connection of its own) sees it.
    IIceAppPrx otherApp()
    {
        if (!other)
            other = QxTest::makeIceCommunicator(clientProperties());
        return IIceAppPrx::uncheckedCast(
            other->stringToProxy(server->getProxyString())->ice_context(tokenContext(token->value())));
    }

    IIceSessionPrx createSessionOn(const IIceAppPrx& target)
    {
        IIceSessionPrx session;
        callWhileGuiRuns([&] { target->CreateReceiverSession(session); });
        return withToken(session);
    }

    IIceControlPanelPrx createPanelOn(const IIceAppPrx& target)
    {
        IIceControlPanelPrx panel;
        target->CreateControlPanel(panel);
        return withToken(panel);
    }

    // The object as the first client addresses it.
    template <class Prx> Prx seenByFirstClient(const Prx& proxy) const
    {
        return withToken(Prx::uncheckedCast(client->stringToProxy(proxy->ice_toString())));
    }

    Ice::CommunicatorPtr other;
};

TEST_F(IceClientConnectionTest, AConnectionPastItsCapIsRefusedWhileOthersAreServed)
{
    std::vector<IIceSessionPrx> sessions;
    for (int i = 0; i < IceQxreceiverApp::kMaxSessionsPerClient; ++i)
        sessions.push_back(createSession());
    std::vector<IIceControlPanelPrx> panels;
    for (int i = 0; i < IceQxreceiverApp::kMaxControlPanelsPerClient; ++i)
        panels.push_back(createPanelOn(app()));

    const std::size_t made = director.log.texts("createSession").size();
    EXPECT_THROW(createSession(), KvrQxreceiver::IIceFailedException);
    EXPECT_THROW(createPanelOn(app()), KvrQxreceiver::IIceFailedException);
    // Refused before any session was made.
    EXPECT_EQ(director.log.texts("createSession").size(), made);
    EXPECT_TRUE(log.contains("WARN  - IceQxreceiverApp::CreateReceiverSession: refused"));

    // Another connection has a cap of its own.
    EXPECT_NO_THROW(createSessionOn(otherApp()));
    EXPECT_NO_THROW(createPanelOn(otherApp()));

    // One given back makes room for one more.
    callWhileGuiRuns([&] { sessions.back()->Destroy(); });
    panels.back()->Destroy();
    EXPECT_NO_THROW(createSession());
    EXPECT_NO_THROW(createPanelOn(app()));
    EXPECT_THROW(createSession(), KvrQxreceiver::IIceFailedException);
    EXPECT_THROW(createPanelOn(app()), KvrQxreceiver::IIceFailedException);
}

// One client opening connection after connection (each its own cap) still
// holds no more than the whole process allows; a connection that closes
// makes room again.
TEST_F(IceClientConnectionTest, ManyConnectionsOfOneClientTogetherStayWithinTheProcessCap)
{
    const auto connection = [this](int i) {
        return IIceAppPrx::uncheckedCast(app()->ice_connectionId("connection-" + std::to_string(i)));
    };
    const int connections = IceQxreceiverApp::kMaxSessionsPerProcess / IceQxreceiverApp::kMaxSessionsPerClient + 2;
    int sessions = 0;
    int panels = 0;
    for (int c = 0; c < connections; ++c) {
        for (int i = 0; i < IceQxreceiverApp::kMaxSessionsPerClient; ++i) {
            try {
                createSessionOn(connection(c));
                ++sessions;
            } catch (const KvrQxreceiver::IIceFailedException&) {
            }
            try {
                createPanelOn(connection(c));
                ++panels;
            } catch (const KvrQxreceiver::IIceFailedException&) {
            }
        }
    }
    EXPECT_EQ(sessions, IceQxreceiverApp::kMaxSessionsPerProcess);
    EXPECT_EQ(panels, IceQxreceiverApp::kMaxControlPanelsPerProcess);
    EXPECT_EQ(director.log.texts("createSession").size(),
              static_cast<std::size_t>(IceQxreceiverApp::kMaxSessionsPerProcess));
    // A fresh connection, and another client, are refused too.
    EXPECT_THROW(createSessionOn(connection(connections)), KvrQxreceiver::IIceFailedException);
    EXPECT_THROW(createPanelOn(connection(connections)), KvrQxreceiver::IIceFailedException);
    EXPECT_THROW(createSessionOn(otherApp()), KvrQxreceiver::IIceFailedException);

    // The first connection (a full share of each) closes.
    connection(0)->ice_getConnection()->close(Ice::ConnectionCloseGracefullyWithWait);
    ASSERT_TRUE(pumpUntil([&] {
        return director.log.texts("destroySession").size() ==
               static_cast<std::size_t>(IceQxreceiverApp::kMaxSessionsPerClient);
    })) << "the sessions of the closed connection are still there";
    EXPECT_NO_THROW(createSessionOn(connection(connections)));
    EXPECT_NO_THROW(createPanelOn(connection(connections)));
    EXPECT_NO_THROW(createSessionOn(otherApp()));
}

// Virtual displays have the same caps, whichever of the connection's
// sessions makes them, and go when their connection closes.
TEST_F(IceClientConnectionTest, VirtualDisplaysStopAtTheClientsCapsAndGoWithTheirConnection)
{
    using KvrQxreceiver::IceQxreceiverSession;
    const auto connectionId = [](int i) { return "connection-" + std::to_string(i); };
    const auto connection = [&](int i) {
        return IIceAppPrx::uncheckedCast(app()->ice_connectionId(connectionId(i)));
    };
    // The displays the session makes over the connection, asked 100 times.
    const auto displaysMade = [&](const IIceSessionPrx& session, int i) {
        const IIceSessionPrx over = IIceSessionPrx::uncheckedCast(session->ice_connectionId(connectionId(i)));
        int made = 0;
        for (int asked = 0; asked < 100; ++asked) {
            try {
                KvrQxreceiver::IIceVirtualDisplayPrx display;
                over->CreateVirtualDisplay(display);
                ++made;
            } catch (const KvrQxreceiver::IIceFailedException&) {
            }
        }
        return made;
    };
    EXPECT_EQ(displaysMade(createSessionOn(connection(0)), 0) + displaysMade(createSessionOn(connection(0)), 0),
              IceQxreceiverSession::kMaxVirtualDisplaysPerClient);
    EXPECT_TRUE(log.contains("WARN  - IceQxreceiverSession::CreateVirtualDisplay: refused"));
    // Other connections have caps of their own, up to the process's.
    int all = IceQxreceiverSession::kMaxVirtualDisplaysPerClient;
    const int connections = IceQxreceiverSession::kMaxVirtualDisplaysPerProcess /
                                IceQxreceiverSession::kMaxVirtualDisplaysPerClient + 1;
    for (int c = 1; c <= connections; ++c)
        all += displaysMade(createSessionOn(connection(c)), c);
    EXPECT_EQ(all, IceQxreceiverSession::kMaxVirtualDisplaysPerProcess);

    // The first connection closes: its displays go, and make room.
    connection(0)->ice_getConnection()->close(Ice::ConnectionCloseGracefullyWithWait);
    const IIceSessionPrx later = createSessionOn(connection(connections + 1));
    EXPECT_TRUE(pumpUntil([&] { return displaysMade(later, connections + 1) > 0; }));
}

TEST_F(IceClientConnectionTest, AClientsSessionsAndPanelsEndWhenItsConnectionCloses)
{
    IIceSessionPrx kept = createSession();
    IIceControlPanelPrx keptPanel = createPanelOn(app());
    const IIceSessionPrx first = seenByFirstClient(createSessionOn(otherApp()));
    const IIceSessionPrx second = seenByFirstClient(createSessionOn(otherApp()));
    const IIceControlPanelPrx panel = seenByFirstClient(createPanelOn(otherApp()));
    ASSERT_NO_THROW(first->ice_ping());
    ASSERT_NO_THROW(panel->ice_ping());

    // The second client goes without destroying anything.
    other->destroy();
    other = nullptr;

    ASSERT_TRUE(pumpUntil([&] { return director.log.texts("destroySession").size() == 2; }))
        << "the sessions of the closed connection are still there";
    EXPECT_TRUE(pumpUntil([&] { return director.log.texts("session deleted").size() == 2; }));
    for (const Ice::ObjectPrx& gone : {Ice::ObjectPrx(first), Ice::ObjectPrx(second), Ice::ObjectPrx(panel)})
        EXPECT_THROW(gone->ice_ping(), Ice::ObjectNotExistException) << gone->ice_toString();

    // The first client's objects stay.
    EXPECT_NO_THROW(kept->ice_ping());
    EXPECT_NO_THROW(keptPanel->Show());
    EXPECT_EQ(director.sessionCount(), 1u);
}

} // namespace
} // namespace QxAutomationTest
