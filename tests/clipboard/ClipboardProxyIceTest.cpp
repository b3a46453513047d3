// The Ice side of a clipboard proxy end against raw peers over TLS on
// 127.0.0.1: who may register and how the client is reached, what is sent
// before and after a registration, and what a hostile peer's calls produce.
#include "clipboard/ClipboardProxyFixture.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace ClipboardProxyTesting {
namespace {

using KvrClipboard::ClipboardProxyCommunicator;
using KvrClipboard::ClipboardProxyIce;
using KvrClipboard::ClipboardProxyIcePtr;
using QxAppTest::LogCapture;

const char* const kRefusedSecond = "WARN  - ClipboardProxyIce::doRegisterClient(): a second client refused";
// Has no method name in it, so one count covers the lines for update, setData, render and
// setFilter alike.
const char* const kNotRegistered = "a call from a peer that is not the registered client dropped";

// One proxy servant on its own communicator with a recorder on its signals, without the clipboard
// end and its worker around it. Signals are therefore emitted during the dispatch, and a test can
// read the recorder as soon as a peer's call has returned.
class ClipboardProxyIceTest : public ::testing::Test
{
protected:
    // Each member is built from the one declared before it, so the declaration order below has to
    // stay communicator, ice, recorder.
    ClipboardProxyIceTest()
        : communicator(ClipboardProxyCommunicator::create()),
          ice(new ClipboardProxyIce(communicator, ClipboardProxyCommunicator::createAdapter(communicator))),
          recorder(new IceSignalRecorder(*ice))
    {
    }
    // Takes things down in reverse: first the recorder whose slots hang on the signals, then the
    // servant, and last the communicator that its adapter belongs to.
    ~ClipboardProxyIceTest() override
    {
        recorder.reset();
        ice->destroy();
        ice = nullptr;
        communicator->destroy();
    }

    // Registration has been handled when this returns, so calls made next through `ice` find their
    // client. The peer comes back normally even when it was refused, and a test has to look in the
    // log to tell.
    std::unique_ptr<RawProxyPeer> registeredPeer(const std::string& servantName = IceUtil::generateUUID())
    {
        std::unique_ptr<RawProxyPeer> peer(new RawProxyPeer(ice->getProxyString(), servantName));
        peer->registerOwnServant();
        return peer;
    }

    Ice::CommunicatorPtr communicator;
    ClipboardProxyIcePtr ice;
    std::unique_ptr<IceSignalRecorder> recorder;
};

TEST_F(ClipboardProxyIceTest, TheProxyStringNamesAUuidIdentityOnALoopbackSslPort)
{
    const std::string text = ice->getProxyString();
    Ice::ObjectPrx parsed = communicator->stringToProxy(text);
    EXPECT_EQ(ice->getIdentity(), parsed->ice_getIdentity());
    // 36 characters is the length of a UUID in text form, with its four hyphens.
    EXPECT_EQ(36u, ice->getIdentity().name.size());
    EXPECT_TRUE(ice->getIdentity().category.empty());
    EXPECT_NE(std::string::npos, text.find(":ssl -h 127.0.0.1 -p ")) << text;
    // Port 0 would mean that the string shows the request for a free port and not the port that
    // was really bound, and no peer could connect with it.
    EXPECT_EQ(std::string::npos, text.find(" -p 0 ")) << text;
    ClipboardProxyIcePtr other =
        new ClipboardProxyIce(communicator, ClipboardProxyCommunicator::createAdapter(communicator));
    EXPECT_NE(other->getIdentity(), ice->getIdentity());
    // The fixture destroys only its own servant, so the second one is ended here.
    other->destroy();
}

TEST_F(ClipboardProxyIceTest, BeforeARegistrationOnlyTheFilterIsKeptAndItGoesOutOnRegistration)
{
    LogCapture log(TRACE_DEBUG);
    // None of these four calls throws to the caller when there is no client. The three that lose
    // their content log an error; the filter, which is kept, logs at debug level.
    ice->update({"13"});
    ice->setClipboardData(makeRecord(3, 3, 0));
    ice->render("13");
    ice->setClipboardFormatFilterString("|1|13|");
    EXPECT_EQ(1, log.count("ERROR - ClipboardProxyIce::update(): Exception - "));
    EXPECT_EQ(1, log.count("ERROR - ClipboardProxyIce::setClipboardData(): Exception - "));
    EXPECT_EQ(1, log.count("ERROR - ClipboardProxyIce::render(): Exception - "));
    EXPECT_EQ(1, log.count("DEBUG - ClipboardProxyIce::setClipboardFormatFilterString(): Exception - "));
    std::unique_ptr<RawProxyPeer> peer = registeredPeer();
    ice->update({"13", "1"});
    ASSERT_TRUE(peer->received.waitForCount(2));
    // The filter comes first because it is sent by the registration itself. The update made before
    // the registration is not repeated, only the one made after it arrives.
    EXPECT_EQ((Strings{"filter |1|13|", "update [13,1]"}), peer->received.entries());
}

TEST_F(ClipboardProxyIceTest, AnIdentityThatHoldsAnotherEndpointIsCalledBackOverItsOwnConnection)
{
    // A decoy serves the same identity elsewhere; the registering identity's
    // name is the decoy's whole proxy string.
    Ice::CommunicatorPtr decoyCommunicator = ClipboardProxyCommunicator::create();
    WaitingLog decoyReceived;
    Ice::ObjectAdapterPtr decoyAdapter = ClipboardProxyCommunicator::createAdapter(decoyCommunicator);
    Ice::ObjectPrx decoy = decoyAdapter->add(new RecordingProxyServant(decoyReceived),
                                             Ice::stringToIdentity(IceUtil::generateUUID()));
    decoyAdapter->activate();
    const std::string decoyString = decoyCommunicator->proxyToString(decoy);

    // The peer registers under a name that could be parsed as a proxy to the decoy. If the name
    // were parsed, the callbacks would go there and not back over the peer's connection.
    std::unique_ptr<RawProxyPeer> peer = registeredPeer(decoyString);
    ice->update({"7"});
    ice->render("7");
    ASSERT_TRUE(peer->received.waitForCount(2));
    EXPECT_EQ((Strings{"update [7]", "render 7"}), peer->received.entries());
    // Both calls went over the peer's one connection; the decoy got none.
    EXPECT_EQ(0u, decoyReceived.entries().size());
    // Done while the decoy's log still exists, since its servant writes to it by reference.
    decoyCommunicator->destroy();
}

TEST_F(ClipboardProxyIceTest, ASecondClientIsRefusedWhileTheFirstClientsConnectionLives)
{
    LogCapture log(TRACE_DEBUG);
    std::unique_ptr<RawProxyPeer> first = registeredPeer();
    // This registration returns without an exception; the refusal is seen in the log line alone.
    std::unique_ptr<RawProxyPeer> second = registeredPeer();
    EXPECT_EQ(1, log.count(kRefusedSecond));
    // The refused peer's calls are not taken either.
    second->end->update({"13"});
    second->end->setData(makeRecord(1, 1, 0));
    // One line for the update and one for the setData of the refused peer.
    EXPECT_EQ(2, log.count(kNotRegistered));
    first->end->update({"1"});
    // No wait is needed, as the call returned after its signal was emitted. The refused peer's
    // update [13] would stand before this entry had it been taken.
    EXPECT_EQ((Strings{"update [1]"}), recorder->emitted.entries());
    ice->render("1");
    ASSERT_TRUE(first->received.waitForCount(1));
    EXPECT_EQ((Strings{"render 1"}), first->received.entries());

    // The same client may register again over its own connection.
    first->registerOwnServant();
    EXPECT_EQ(1, log.count(kRefusedSecond));

    // Once the first client's connection is gone, the next one registers.
    first.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Starts at the one refusal already logged above.
    int refusals = 1;
    for (;;) {
        second->registerOwnServant();
        // An attempt that is refused adds a line, say from 1 to 2, and the new total is kept for
        // the next round. An attempt that leaves the total unchanged was accepted.
        if (log.count(kRefusedSecond) == refusals)
            break;
        refusals = log.count(kRefusedSecond);
        // Bounds the loop, so a connection that is never given up fails the test instead of
        // hanging it.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first connection never closed";
        std::this_thread::yield();
    }
    ice->render("13");
    ASSERT_TRUE(second->received.waitForCount(1));
    EXPECT_EQ((Strings{"render 13"}), second->received.entries());
}

TEST_F(ClipboardProxyIceTest, CallsOfAPeerThatDidNotRegisterAreDropped)
{
    LogCapture log(TRACE_DEBUG);
    RawProxyPeer stranger(ice->getProxyString());
    stranger.end->update({"13"});
    stranger.end->setData(makeRecord(3, 3, 0));
    stranger.end->render("13");
    stranger.end->setFilter("|.+|");
    // One line for each of the four calls. They return normally to the caller, so the stranger is
    // not told that they were dropped.
    EXPECT_EQ(4, log.count(kNotRegistered));
    EXPECT_TRUE(recorder->emitted.entries().empty());
    // A peer without the identity reaches nothing at all.
    Ice::ObjectPrx guessed = stranger.end->ice_identity(Ice::stringToIdentity("guessed"));
    EXPECT_THROW(
        KvrClipboard::ClipboardProxyIceIntfPrx::uncheckedCast(guessed)->registerClient(stranger.identity),
        Ice::ObjectNotExistException);
}

// A record sent by a registered peer and whether it is expected to be passed on unchanged.
struct RecordCase
{
    const char* name;
    ClipboardData record;
    bool passes;
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds the parameter to the existing fixture through WithParamInterface, since that fixture
// already derives from ::testing::Test.
class ClipboardProxyIceRecordTest : public ClipboardProxyIceTest,
                                    public ::testing::WithParamInterface<RecordCase>
{
};

TEST_P(ClipboardProxyIceRecordTest, ARecordFromTheClientIsPassedOnOnlyWhenItsCountsHold)
{
    LogCapture log(TRACE_DEBUG);
    std::unique_ptr<RawProxyPeer> peer = registeredPeer();
    const RecordCase& c = GetParam();
    peer->end->setData(c.record);
    // A refused record ends the transfer with the empty record.
    EXPECT_EQ((Strings{c.passes ? recordText(c.record) : "data 0/0/0"}), recorder->emitted.entries());
    EXPECT_EQ(c.passes ? 0 : 1, log.count("WARN  - ClipboardProxyIce::doSetData(): a record"));
}

// A record passes when its size equals the length of its data and neither size nor remaining is
// negative. Size 5 and size 2 with 3 bytes are both refused, while 4 bytes with 2147483647
// remaining pass, because the remaining count cannot be checked against the data at hand.
INSTANTIATE_TEST_SUITE_P(Hostile, ClipboardProxyIceRecordTest,
                         ::testing::Values(RecordCase{"Whole", makeRecord(5, 5, 0), true},
                                           RecordCase{"FirstOfMany", makeRecord(4, 4, 2147483647), true},
                                           RecordCase{"Empty", makeRecord(0, 0, 0), true},
                                           RecordCase{"NegativeSize", makeRecord(-1, 3, 0), false},
                                           RecordCase{"SizeAboveLength", makeRecord(5, 3, 0), false},
                                           RecordCase{"SizeBelowLength", makeRecord(2, 3, 0), false},
                                           RecordCase{"NegativeRemaining", makeRecord(3, 3, -1), false},
                                           RecordCase{"HugeSizeNoData", makeRecord(2147483647, 0, 0), false}),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

} // namespace
} // namespace ClipboardProxyTesting
