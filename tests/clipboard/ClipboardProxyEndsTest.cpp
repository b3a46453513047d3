// The two clipboard proxy ends in one process over TLS on 127.0.0.1: a
// loopback proxy that serves and a remote proxy that connects to it, what
// crosses between them, how data is cut, the filter kept for a client that
// registers later, and proxy strings that do not lead anywhere.
#include "clipboard/ClipboardProxyFixture.h"

#include "app/LogCapture.h"
#include "clipboard/ClipboardEndMakers.h"
#include "clipboard/ClipboardProxy.h"
#include "clipboard/RemoteClipboardProxy.h"
#include "core/TraceLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace ClipboardProxyTesting {
namespace {

using KvrClipboard::ClipboardProxy;
using KvrClipboard::ClipboardProxyPtr;
using KvrClipboard::RemoteClipboardProxy;
using KvrClipboard::RemoteClipboardProxyPtr;
using QxAppTest::LogCapture;

// Both ends with a recorder on each. The recorders are attached before a test can connect the
// ends, so the first signal of a connection is already recorded.
class ClipboardProxyEndsTest : public ::testing::Test
{
protected:
    // Members are initialised in the order of their declaration. The recorders dereference the two
    // ends, so the ends have to stay declared above them.
    ClipboardProxyEndsTest()
        : serving(new ClipboardProxy()), remote(new RemoteClipboardProxy()),
          servingEmitted(new EndSignalRecorder(*serving)), remoteEmitted(new EndSignalRecorder(*remote))
    {
    }
    // The recorders' slots are connected to signals that live in the ends, so the recorders go
    // while both ends still exist. The explicit resets keep that order even if the members are
    // rearranged.
    ~ClipboardProxyEndsTest() override
    {
        servingEmitted.reset();
        remoteEmitted.reset();
    }

    ClipboardProxyPtr serving;
    RemoteClipboardProxyPtr remote;
    std::unique_ptr<EndSignalRecorder> servingEmitted;
    std::unique_ptr<EndSignalRecorder> remoteEmitted;
};

// Follows one copy and paste in each direction. The logs are never cleared, so the counts waited
// for grow through the test: the fourth serving entry is the first of the second half.
TEST_F(ClipboardProxyEndsTest, WhatOneEndIsGivenComesOutOfTheOther)
{
    ASSERT_TRUE(serving->isEnabled());
    remote->setProxyString(serving->getProxyString());
    EXPECT_EQ(serving->getProxyString(), remote->getProxyString());
    // A copy on the remote side, a paste on the serving side.
    remote->update({"13", "1"});
    // Signals come out on other threads, so the test waits before it goes on. The arrival of this
    // update also proves that the remote end is registered, without which the render below would
    // have no client to go to.
    ASSERT_TRUE(servingEmitted->emitted.waitForCount(1));
    serving->render("13");
    ASSERT_TRUE(remoteEmitted->emitted.waitForCount(1));
    remote->setData(makeRecord(4, 4, 0, 'a'));
    remote->setFilter("|13|");
    // The three entries are the update from before plus the data and the filter just sent.
    ASSERT_TRUE(servingEmitted->emitted.waitForCount(3));
    // A single record gains the terminating byte on its way to the manager.
    EXPECT_EQ((Strings{"update [13,1]", "data 5/5/0", "filter |13| from Clipboard Proxy"}),
              servingEmitted->emitted.entries());
    // And the other way.
    serving->update({"8"});
    remote->render("8");
    ASSERT_TRUE(servingEmitted->emitted.waitForCount(4));
    EXPECT_EQ("render 8", servingEmitted->emitted.entries().back());
    // The remote log still holds "render 13" from the first half, so the new update is its second
    // entry.
    ASSERT_TRUE(remoteEmitted->emitted.waitForCount(2));
    EXPECT_EQ((Strings{"render 13", "update [8]"}), remoteEmitted->emitted.entries());
}

TEST_F(ClipboardProxyEndsTest, ContentOf262145BytesCrossesAsTwoRecords)
{
    remote->setProxyString(serving->getProxyString());
    // Calls from the remote end are taken once its registration is.
    remote->update({"13"});
    ASSERT_TRUE(servingEmitted->emitted.waitForCount(1));
    // One byte above the piece size of 262144, so the first record reports 1 byte remaining and
    // the second carries that byte with 0 remaining. Here no terminating byte is added, unlike for
    // a single record sent the other way.
    serving->setData(makeRecord(262145, 262145, 0, 'b'));
    ASSERT_TRUE(remoteEmitted->emitted.waitForCount(2));
    EXPECT_EQ((Strings{"data 262144/262144/1", "data 1/1/0"}), remoteEmitted->emitted.entries());
}

TEST_F(ClipboardProxyEndsTest, AFilterSetBeforeAnyClientGoesOutOnRegistration)
{
    LogCapture log(TRACE_DEBUG);
    serving->setFilter("|1|13|HTML Format|");
    // With no client yet the send fails inside the end. That is logged at debug level and not
    // thrown, and the filter is kept for the registration that follows.
    EXPECT_EQ(1, log.count("DEBUG - ClipboardProxyIce::setClipboardFormatFilterString(): Exception - "));
    remote->setProxyString(serving->getProxyString());
    ASSERT_TRUE(remoteEmitted->emitted.waitForCount(1));
    EXPECT_EQ((Strings{"filter |1|13|HTML Format| from Clipboard Proxy"}), remoteEmitted->emitted.entries());
}

// Here the test plays the serving side with a servant of its own, so it can see the exact identity
// that a remote end passes to registerClient.
TEST_F(ClipboardProxyEndsTest, TheRemoteEndRegistersItsServantsPlainIdentity)
{
    Ice::CommunicatorPtr peerCommunicator = KvrClipboard::ClipboardProxyCommunicator::create();
    WaitingLog peerReceived;
    Ice::ObjectAdapterPtr peerAdapter =
        KvrClipboard::ClipboardProxyCommunicator::createAdapter(peerCommunicator);
    // The servant writes into peerReceived by reference, so the log has to exist until the
    // communicator is destroyed at the end of the test.
    Ice::ObjectPrx peer = peerAdapter->add(new RecordingProxyServant(peerReceived),
                                           Ice::stringToIdentity(IceUtil::generateUUID()));
    peerAdapter->activate();
    remote->setProxyString(peerCommunicator->proxyToString(peer));
    ASSERT_TRUE(peerReceived.waitForCount(1));
    const std::string entry = peerReceived.entries().front();
    ASSERT_EQ(0u, entry.find("register "));
    // A UUID and nothing else: no endpoint for the peer to connect to.
    EXPECT_EQ(std::string("register ").size() + 36, entry.size()) << entry;
    // In a stringified Ice proxy a colon introduces an endpoint, so its absence shows that the
    // name is not a proxy string.
    EXPECT_EQ(std::string::npos, entry.find(':')) << entry;
    peerCommunicator->destroy();
}

// A record handed to the serving end and the texts of the pieces expected from it, in the form
// size/length/remaining.
struct CutCase
{
    const char* name;
    ClipboardData record;
    Strings pieces;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClipboardProxyCutTest : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(ClipboardProxyCutTest, DataLeavesInPiecesOf262144Bytes)
{
    ClipboardProxyPtr serving = new ClipboardProxy();
    // A raw peer takes the place of a remote end, so the pieces are seen as they cross the
    // connection, before an end has processed them.
    RawProxyPeer client(serving->getProxyString());
    // Registration returns after it has been handled, so the record sent next already has a client
    // to go to.
    client.registerOwnServant();
    serving->setData(GetParam().record);
    ASSERT_TRUE(client.received.waitForCount(GetParam().pieces.size()));
    EXPECT_EQ(GetParam().pieces, client.received.entries());
}

// Each piece reports what is left after it. For 600000 bytes that is 600000 - 262144 = 337856,
// then 337856 - 262144 = 75712, then 0. When the record itself announces 10 more bytes, they are
// added throughout: the first of two pieces reports 1 + 10 = 11 and the last 10.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ClipboardProxyCutTest,
    ::testing::Values(
        CutCase{"Exactly262144", makeRecord(262144, 262144, 0), {"data 262144/262144/0"}},
        CutCase{"OneMore", makeRecord(262145, 262145, 0), {"data 262144/262144/1", "data 1/1/0"}},
        CutCase{"ThreePieces",
                makeRecord(600000, 600000, 0),
                {"data 262144/262144/337856", "data 262144/262144/75712", "data 75712/75712/0"}},
        CutCase{"FirstOfALongerTransfer",
                makeRecord(262145, 262145, 10),
                {"data 262144/262144/11", "data 1/1/10"}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

TEST(ClipboardProxyEndTest, ADisabledEndOnlyPassesTheFilterOn)
{
    ClipboardProxyPtr serving = new ClipboardProxy();
    RawProxyPeer client(serving->getProxyString());
    client.registerOwnServant();
    LogCapture log(TRACE_DEBUG);
    // From here update, render and setData return early with a log line, while setFilter is still
    // sent to the client.
    serving->setEnabled(false);
    EXPECT_FALSE(serving->isEnabled());
    serving->update({"13"});
    serving->render("13");
    serving->setData(makeRecord(1, 1, 0));
    serving->setFilter("|13|");
    EXPECT_EQ(1, log.count("ClipboardProxy::update(): clipboard disabled - return"));
    EXPECT_EQ(1, log.count("ClipboardProxy::render(): clipboard disabled - return"));
    EXPECT_EQ(1, log.count("ClipboardProxy::setData(): clipboard disabled - return"));
    serving->setEnabled(true);
    // This update doubles as an end marker. It is sent last, so a call that had slipped through
    // while the end was disabled would stand before it in the client's log.
    serving->update({"1"});
    ASSERT_TRUE(client.received.waitForCount(2));
    EXPECT_EQ((Strings{"filter |13|", "update [1]"}), client.received.entries());
}

// Holds the worker inside the end's signalUpdate until released.
class HeldUpdate
{
public:
    HeldUpdate() : slot(this, &HeldUpdate::onUpdate) {}
    void onUpdate(const std::vector<std::string>&, KvrClipboard::IClipboard*)
    {
        // A promise can be set once, so an instance can take one update; a second would throw
        // std::future_error.
        entered.set_value();
        released.get_future().wait();
    }
    std::promise<void> entered;
    std::promise<void> released;
    // Declared after the promises, so they exist before the slot that leads to them.
    KvrUtils::CSlot<HeldUpdate, const std::vector<std::string>&, KvrClipboard::IClipboard*> slot;
};

// Lets a test wait for a connection to close. Ice calls closed() from a thread of its own, and the
// promise carries the event over.
class ClosedConnection : public Ice::CloseCallback
{
public:
    void closed(const Ice::ConnectionPtr&) override { done.set_value(); }
    std::promise<void> done;
};

TEST(ClipboardProxyEndTest, TheLastReleaseOnItsOwnWorkerEndsTheEnd)
{
    // Declared first so that it is destroyed last, after the end and the client that can lead to
    // its slot.
    HeldUpdate held;
    ClipboardProxyPtr serving = new ClipboardProxy();
    serving->signalUpdate.connect(&held.slot);
    RawProxyPeer client(serving->getProxyString());
    client.registerOwnServant();
    ClosedConnection* closedConnection = new ClosedConnection();
    // The handle keeps the reference-counted callback alive; the raw pointer is there to reach the
    // promise, whose future is taken before the callback is handed to Ice.
    Ice::CloseCallbackPtr callback = closedConnection;
    std::future<void> closed = closedConnection->done.get_future();
    client.end->ice_getConnection()->setCloseCallback(callback);
    // The call returns although the slot blocks, because the signal is emitted on the end's worker
    // and not inside the dispatch.
    client.end->update({"13"});
    // The worker must be inside the slot before the test drops its handle, or the last release
    // might not happen on the worker.
    held.entered.get_future().wait();
    // The queued operation now holds the end's last handle; it lets go of it
    // on the end's own worker, which must not wait for itself.
    serving = nullptr;
    held.released.set_value();
    // The client sees its connection close once the end has shut down. The time limit turns a
    // worker that waits for itself into a failed test instead of a hang.
    EXPECT_EQ(std::future_status::ready, closed.wait_for(std::chrono::seconds(60)));
}

TEST(ClipboardProxyEndTest, AnUnparsableProxyStringGivesTwoErrorLinesAndTheException)
{
    RemoteClipboardProxyPtr remote = new RemoteClipboardProxy();
    LogCapture log(TRACE_DEBUG);
    EXPECT_THROW(remote->setProxyString("not a proxy -x :: ssl -h"), Ice::ProxyParseException);
    EXPECT_EQ(1, log.count("ERROR - RemoteClipboardProxy::createClipboardProxies "));
    EXPECT_EQ(1, log.count("ERROR - RemoteClipboardProxy::setProxyString "));
    // The counts match parts of lines, so a total of 2 means that no error line exists besides the
    // two checked above.
    EXPECT_EQ(2, log.count("ERROR - "));
    // The string is kept even though it could not be used.
    EXPECT_EQ("not a proxy -x :: ssl -h", remote->getProxyString());
    EXPECT_THROW(remote->setProxyString(""), IceUtil::NullHandleException);
}

TEST(ClipboardProxyEndTest, TheDefaultMakersBuildTheTwoProxyEnds)
{
    KvrClipboard::IClipboardPtr loopback =
        KvrClipboard::ClipboardEndMakers::defaultClipboardProxyMaker()(nullptr);
    ASSERT_TRUE(dynamic_cast<ClipboardProxy*>(loopback.get()));
    // Checked as well because a dynamic_cast to ClipboardProxy would also succeed for a class
    // derived from it.
    EXPECT_FALSE(dynamic_cast<RemoteClipboardProxy*>(loopback.get()));
    EXPECT_EQ("Clipboard Proxy", loopback->getName());
    EXPECT_NE(std::string::npos, loopback->getProxyString().find("ssl -h 127.0.0.1"));
    KvrClipboard::IClipboardPtr remote =
        KvrClipboard::ClipboardEndMakers::defaultRemoteClipboardProxyMaker()(nullptr);
    ASSERT_TRUE(dynamic_cast<RemoteClipboardProxy*>(remote.get()));
    EXPECT_EQ("Clipboard Proxy", remote->getName());
    EXPECT_EQ("", remote->getProxyString());
}

} // namespace
} // namespace ClipboardProxyTesting
