// The pull of the Sender's clipboard sends its fetches ahead of their waits,
// on the clipboard end's worker. A fetch the Sender holds ends at once at the
// session's disconnect or end, through the session's one call cut, also
// behind a router (a real glacier2router), whose connection every session
// shares and which the cut must not close: the worker returns, having handed
// over the empty record that ends the transfer and no data of the held
// fetch, and another session through the same router goes on.
#include "clipboard/ClipboardDeviceSessionIce.h"
#include "clipboard/RemoteGetDataRequest.h"
#include "core/CSlot.h"
#include "session/ConnectTestSupport.h"
#include "session/NullDeviceSessionFactory.h"
#include "session/ReceiverSessionIce.h"
#include "support/RouterProcess.h"

#include <Glacier2/Glacier2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using KvrClipboard::ClipboardData;
using QxTest::ScriptedClipboardSession;
using QxTest::ScriptedSender;
using Strings = std::vector<std::string>;

// The device sessions' stand-ins, with the real clipboard device session.
class ClipboardDevices : public KvrCore::NullDeviceSessionFactory
{
public:
    KvrCore::SessionIcePtr createClipboardDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                        const Ice::ObjectAdapterPtr& adapter) override
    {
        return KvrClipboard::ClipboardDeviceSessionIce::create(communicator, adapter);
    }
};

// The records the pull hands over to the session, as "size/remaining" with
// " data" when they carry bytes.
class HandedOver
{
public:
    explicit HandedOver(KvrClipboard::ClipboardDeviceSessionIce& session)
    {
        session.signalSetClipboardData.connect(&m_slot);
    }
    Strings records()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

private:
    void onData(const ClipboardData& data)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back(std::to_string(data.size) + "/" + std::to_string(data.remaining) +
                            (data.data.empty() ? "" : " data"));
    }
    std::mutex m_mutex;
    Strings m_records;
    KvrUtils::CSlot<HandedOver, const ClipboardData&> m_slot{this, &HandedOver::onData};
};

// Off a router (false) and through one (true).
class ClipboardFetchCutTest : public QxSessionTest::ConnectFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        devices = std::make_shared<ClipboardDevices>();
        sender->offerClipboard();
        if (!GetParam())
            return;
        // A fetch left uncut ends only at its invocation time-out.
        routeThroughARouter();
        if (routed)
            KvrCore::SessionIce::setRouterInUse();
    }

    void TearDown() override
    {
        if (routed)
            KvrCore::SessionIce::resetRouterInUse();
    }

    // The session's clipboard device session, paired and enabled.
    KvrClipboard::ClipboardDeviceSessionIcePtr clipboardOf(Receiver::ReceiverSession& session)
    {
        const KvrCore::ReceiverSessionIcePtr object = session.getReceiverSessionIce();
        if (!object)
            return nullptr;
        const KvrClipboard::ClipboardDeviceSessionIcePtr clipboard =
            KvrClipboard::ClipboardDeviceSessionIcePtr::dynamicCast(object->createClipboardDevice());
        if (!clipboard)
            return nullptr;
        clipboard->enable();
        if (!QxTest::processEventsUntil([&] { return clipboard->isRemoteSessionConnected(); }, 60000))
            return nullptr;
        return clipboard;
    }
};

TEST_P(ClipboardFetchCutTest, ADisconnectOrTheSessionsEndCutsAFetchTheSenderHoldsAndThePullReturnsEmpty)
{
    Receiver::ReceiverSession& staying = connectedSession();
    const Ice::ConnectionPtr routerConnection =
        routed ? communicator->getDefaultRouter()->ice_getCachedConnection() : nullptr;
    ScriptedClipboardSession& senderClipboard = sender->clipboard();
    senderClipboard.setDelivery(ScriptedClipboardSession::Delivery::Hold);
    for (const bool disconnectFirst : {true, false}) {
        SCOPED_TRACE(disconnectFirst ? "disconnect" : "end");
        Receiver::ReceiverSession& session = connectedSession();
        const KvrClipboard::ClipboardDeviceSessionIcePtr clipboard = clipboardOf(session);
        ASSERT_TRUE(clipboard);
        HandedOver handed(*clipboard);

        // The pull as the clipboard end's worker runs it.
        const std::size_t heldBefore = senderClipboard.heldRequests();
        std::future<void> pulling = std::async(
            std::launch::async, [clipboard] { KvrClipboard::RemoteGetDataRequest(clipboard).execute(); });
        ASSERT_TRUE(QxTest::processEventsUntil(
            [&] { return senderClipboard.heldRequests() == heldBefore + 1; }, 60000));

        const auto start = std::chrono::steady_clock::now();
        if (disconnectFirst)
            session.disconnect(Receiver::DisconnectLocal);
        else
            destroy(session);
        const bool cut = pulling.wait_for(5s) == std::future_status::ready;
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The Sender answers late, with data: it belongs to no transfer.
        ClipboardData late;
        late.size = 4;
        late.data = {'l', 'a', 't', 'e'};
        late.remaining = 0;
        senderClipboard.answerHeld(late);
        EXPECT_TRUE(cut) << "the fetch still waits for the Sender";
        ASSERT_EQ(std::future_status::ready, pulling.wait_for(60s));
        EXPECT_EQ((Strings{"0/0"}), handed.records());
        std::cout << "[ measured ] " << (disconnectFirst ? "disconnect" : "end")
                  << " and the held fetch's end took " << took.count() << " ms" << std::endl;
        if (disconnectFirst)
            destroy(session);

        // The other session goes on, on the router's same connection.
        EXPECT_TRUE(staying.isConnected());
        const auto main = sender->proxyOn<Sender::ISenderIntfPrx>(communicator, ScriptedSender::mainName);
        EXPECT_NO_THROW(main->getSyncTimeout());
        if (routed) {
            EXPECT_EQ(routerConnection, main->ice_getConnection());
        }
    }
}

// Fetches sent ahead, all held by the Sender: the cut ends the one waited
// for (whether its wait has begun or not) and every later one, each leaving
// its record as it was, and none is left in flight.
TEST_P(ClipboardFetchCutTest, TheCutEndsEveryFetchSentAheadAndLeavesTheirRecordsAsTheyWere)
{
    sender->clipboard().setDelivery(ScriptedClipboardSession::Delivery::Hold);
    Receiver::ReceiverSession& session = connectedSession();
    const KvrClipboard::ClipboardDeviceSessionIcePtr clipboard = clipboardOf(session);
    ASSERT_TRUE(clipboard);
    std::vector<Ice::AsyncResultPtr> fetches;
    for (int i = 0; i < 3; ++i)
        fetches.push_back(clipboard->beginGetClipboardData());
    ASSERT_TRUE(
        std::all_of(fetches.begin(), fetches.end(), [](const Ice::AsyncResultPtr& fetch) { return fetch; }));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return sender->clipboard().heldRequests() == 3; }, 60000));

    ClipboardData kept;
    kept.size = 7;
    kept.remaining = 7;
    std::vector<ClipboardData> records(fetches.size(), kept);
    std::future<void> first =
        std::async(std::launch::async, [&] { clipboard->endGetClipboardData(fetches[0], records[0]); });
    session.disconnect(Receiver::DisconnectLocal);
    const bool cut = first.wait_for(5s) == std::future_status::ready;
    if (!cut)
        sender->clipboard().answerHeld(ClipboardData());
    ASSERT_TRUE(cut) << "the fetch waited for still waits for the Sender";
    for (std::size_t i = 1; i < fetches.size(); ++i)
        clipboard->endGetClipboardData(fetches[i], records[i]);
    for (std::size_t i = 0; i < fetches.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(fetches[i]->isCompleted()) << "a fetch is still in flight";
        EXPECT_EQ("7/7", std::to_string(records[i].size) + "/" + std::to_string(records[i].remaining));
    }
    sender->clipboard().answerHeld(ClipboardData());
}

INSTANTIATE_TEST_SUITE_P(Roads, ClipboardFetchCutTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ThroughARouter" : "OffARouter";
                         });

} // namespace
