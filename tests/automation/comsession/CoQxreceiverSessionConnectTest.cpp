// The component session object on a real receiver session against the
// scripted Sender (authentication stood in): the client hears the connect in
// order, reads and changes the Sender's display through a virtual display,
// disconnects, and lets go; the session then leaves the director and is
// deleted on the GUI thread.
#include "automation/CoQxreceiverSession.h"
#include "ComSessionDoubles.h"
#include "app/IAutomationDirector.h"
#include "platform/ComPtr.h"
#include "platform/ComServerProcess.h"
#include "session/ConnectTestSupport.h"
#include "support/EventLoop.h"
#include "support/Journal.h"
#include "support/WaitUntil.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Platform::ComPtr;
using QxComSessionTest::onClientThread;
using QxComSessionTest::RecordingSessionEvents;

// Adds a director, a journal and a recording sink to the connect fixture, which supplies the
// sessions and the scripted Sender.
class CoQxreceiverSessionConnectTest : public QxSessionTest::ConnectFixture
{
protected:
    // Makes the fixture's sessions and, as the director does, stops owning a
    // session once it has forgotten it.
    class FixtureDirector : public Receiver::IAutomationDirector
    {
    public:
        explicit FixtureDirector(CoQxreceiverSessionConnectTest& test) : m_test(test) {}

        Receiver::IReceiverSession* createSession() override
        {
            made = &m_test.makeSession();
            return made;
        }
        // Records the address that the object composed, but connects to the scripted Sender's own
        // port. The port the client asked for is thus never dialled.
        void connectToSender(Receiver::IReceiverSession* session, const std::string& address) override
        {
            m_test.journal.add("connectToSender " + address);
            auto* receiver = static_cast<Receiver::ReceiverSession*>(session);
            // The stood-in authentication is started before the connect, on the same host and
            // port, so that it is ready for the session.
            receiver->getAuthenticationProvider()->start("127.0.0.1", m_test.sender->port());
            receiver->connect("127.0.0.1", m_test.sender->port());
        }
        void destroySession(Receiver::IReceiverSession* session) override
        {
            // Noted before ownership ends, so the journal shows the call even if the deletion
            // comes later.
            m_test.journal.add("destroySession");
            QxComSessionTest::stopOwning(m_test.sessions, session);
        }
        void showControlPanel() override {}
        void hideControlPanel() override {}
        void showErrorDialogs() override {}
        void hideErrorDialogs() override {}

        // The latest session made. It is not cleared in destroySession, so after that it may point
        // to a deleted object; the test keeps a QPointer for this.
        Receiver::ReceiverSession* made = nullptr;

    private:
        CoQxreceiverSessionConnectTest& m_test;
    };

    QxComSessionTest::ComServerScope server;
    QxTest::Journal journal;
    FixtureDirector director{*this};
    RecordingSessionEvents sink;

    ~CoQxreceiverSessionConnectTest() override
    {
        // The sink is destroyed with this fixture, so whoever still holds a reference has to let
        // go first.
        EXPECT_TRUE(QxTest::waitUntil([&] { return sink.references.load() == 0; }, std::chrono::seconds(30)))
            << "the sink is still held";
    }

    void SetUp() override
    {
        ASSERT_EQ(Platform::ComServerProcess::count(), 0u) << "objects of an earlier test live";
    }
    void TearDown() override { EXPECT_EQ(Platform::ComServerProcess::count(), 0u) << "objects left behind"; }

    // Processes GUI events until the sink has recorded the event or 30 seconds are over. It
    // searches the whole history, so an earlier event of the same text satisfies it at once.
    bool sinkHeard(const std::string& event)
    {
        return QxTest::processEventsUntil(
            [&] {
                const std::vector<std::string> calls = sink.calls();
                return std::find(calls.begin(), calls.end(), event) != calls.end();
            },
            30000);
    }
};

// One client's whole visit. The calls come from a client thread, while the test's own thread
// processes the events that the connect and the deletion need.
TEST_F(CoQxreceiverSessionConnectTest, AClientConnectsUsesTheDisplayDisconnectsAndLetsGo)
{
    ComPtr<ICoQxreceiverSession> object(new Receiver::CoQxreceiverSession(&director));
    ASSERT_NE(director.made, nullptr);
    QPointer<Receiver::ReceiverSession> session(director.made);
    ASSERT_EQ(object->AddEventHandler(&sink), S_OK);
    BSTR host = Platform::bstrFromUtf8("127.0.0.1");
    EXPECT_EQ(onClientThread([&] { return object->Connect(host, 42966); }), S_OK);
    SysFreeString(host);
    // Waits for the receiver session first and for the client second: the event travels to the
    // sink on its own and may arrive later.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !session->isConnecting(); }, 30000));
    ASSERT_TRUE(sinkHeard("OnConnected"));
    const std::vector<std::string> calls = sink.calls();
    EXPECT_EQ(calls.front(), "OnConnecting");
    // The whole journal is compared, so a second connect request would fail here. The port given
    // is the default one and does not appear in the address.
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"connectToSender 127.0.0.1"});
    LONG connected = 0;
    EXPECT_EQ(object->IsConnected(&connected), S_OK);
    EXPECT_EQ(connected, 1);

    // The Sender's display: its size read, the sizes asked for passed on
    // unchanged.
    ComPtr<ICoQxreceiverVirtualDisplay> display;
    ASSERT_EQ(object->CreateVirtualDisplay(display.put()), S_OK);
    LONG width = 0;
    LONG height = 0;
    EXPECT_EQ(onClientThread([&] { return display->GetResolution(&width, &height); }), S_OK);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    // Zero, negative and largest values are among them to show that no range is enforced between
    // the client and the Sender.
    const std::vector<std::pair<int, int>> asked = {{1280, 800}, {0, 0}, {-1, -1}, {INT_MAX, INT_MAX}};
    for (const auto& size : asked)
        EXPECT_EQ(onClientThread([&] { return display->SetResolution(size.first, size.second); }), S_OK);
    // Compares values and order, so a size that was dropped, clamped or sent twice would show.
    EXPECT_EQ(sender->display().sizes(), asked);

    EXPECT_EQ(onClientThread([&] { return object->Disconnect(); }), S_OK);
    ASSERT_TRUE(sinkHeard("OnDisconnect(1)"));
    // The display object outlives the connection but has no Sender to ask, so it answers pending
    // and does not fail.
    EXPECT_EQ(onClientThread([&] { return display->GetResolution(&width, &height); }), E_PENDING);

    // Both references go on the client thread, the object before its display, since the display
    // too keeps the receiver session alive.
    onClientThread([&] {
        object.reset();
        display.reset();
        return S_OK;
    });
    // The director has already been called when the client's release returns; only the deletion is
    // left for the event loop.
    EXPECT_EQ(journal.entries().back(), "destroySession");
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return session.isNull(); }, 30000))
        << "the receiver session outlived its last holder";
}

} // namespace
