// The clipboard device session against the scripted Sender over loopback:
// the Sender's calls through the servant, twoway calls that the Sender
// answers late, never or after calling back, a Sender that goes away, and the
// interface version the Sender reports.
#include "ClipboardSessionFixture.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"

#include <future>

namespace QxClipboardTest {
namespace {

using QxAppTest::LogCapture;
using QxTest::OperationScript;
using QxTest::ScriptedClipboardSession;
using QxTest::ScriptedSender;

// One dispatch at a time on the Sender, so a twoway call to it orders it
// behind the oneway calls before it.
class ClipboardLoopbackTest : public ClipboardSessionFixture
{
protected:
    ClipboardLoopbackTest() : ClipboardSessionFixture({{"Ice.ThreadPool.Server.Serialize", "1"}}) {}
};

// Several dispatch threads on the Sender, so it can call the receiver back
// while one of its dispatches waits.
class ClipboardCallBackTest : public ClipboardSessionFixture
{
};

TEST_F(ClipboardLoopbackTest, TheSendersCallsReachTheSignalsThroughTheServantUnchanged)
{
    pairReady();
    ScriptedClipboardSession& remote = senderClipboard();
    auto receiver = remote.receiver();
    ASSERT_TRUE(remote.announce({"13", "1", "HTML Format"}));
    ASSERT_TRUE(remote.select("13"));
    receiver->setClipboardFormatFilterString("|13|");
    receiver->setClipboardChunkSize(65536);
    const ClipboardData forged = clipboardRecord(-1, {1, 2, 3}, 2147483647);
    ASSERT_TRUE(remote.sendData(forged));
    // The servant's adapter dispatches one call at a time: this twoway
    // answers after the oneways before it.
    EXPECT_EQ(1, remote.askInterfaceVersion());
    EXPECT_EQ((Strings{"types [13,1,HTML Format]", "select 13", "filter |13|", "chunk 65536",
                       "data " + ScriptedClipboardSession::recordText(forged)}),
              recorder->lines());
}

TEST_F(ClipboardLoopbackTest, AnAsynchronousRequestStaysOpenUntilItsKeeperAnswers)
{
    pairReady();
    ScriptedClipboardSession& remote = senderClipboard();
    std::future<ClipboardData> asked = std::async(std::launch::async, [&] { return remote.getData(); });
    ASSERT_TRUE(recorder->waitForLines(1));
    EXPECT_EQ((Strings{"get"}), recorder->lines());
    // The dispatch has returned: the servant's single dispatch thread
    // answers the next call while the request is still open.
    EXPECT_EQ(1, remote.askInterfaceVersion());
    EXPECT_EQ(std::future_status::timeout, asked.wait_for(std::chrono::milliseconds(0)));
    const ClipboardData piece = clipboardRecord(3, {7, 8, 9}, 10);
    for (const auto& kept : recorder->takeCallbacks())
        kept->ice_response(piece);
    const ClipboardData answer = asked.get();
    EXPECT_EQ(3, answer.size);
    EXPECT_EQ((Ice::ByteSeq{7, 8, 9}), answer.data);
    EXPECT_EQ(10, answer.remaining);
}

TEST_F(ClipboardLoopbackTest, ASenderThatNeverAnswersClosesTheGateWithOneError)
{
    pairReady(300);
    senderClipboard().setDelivery(ScriptedClipboardSession::Delivery::Hold);
    LogCapture log(TRACE_DEBUG);
    ClipboardData asked = clipboardRecord(77, {}, 7);
    session->getClipboardData(asked);
    EXPECT_EQ(77, asked.size);
    EXPECT_EQ(1, log.count("ERROR - ClipboardDeviceSessionIce::getClipboardData(): Exception - "));
    EXPECT_FALSE(session->isRemoteSessionConnected());
    session->setClipboardTypes({"13"});
    session->getClipboardData(asked);
    ASSERT_TRUE(senderClipboard().roundTrip());
    EXPECT_EQ((Strings{"twoway getClipboardData"}), senderClipboard().calls());
    EXPECT_EQ(1, log.count("ERROR - "));
    senderClipboard().answerHeld(clipboardRecord(0, {}, 0));
}

TEST_F(ClipboardLoopbackTest, ASenderThatIsGoneFailsTheFirstCallOnlyAndTheVersionFallsToZero)
{
    pairReady();
    sender.shutdown();
    LogCapture log(TRACE_DEBUG);
    int version = -1;
    session->getInterfaceVersion(version);
    EXPECT_EQ(0, version);
    EXPECT_TRUE(session->isRemoteSessionConnected()); // the version call leaves the flags alone
    ClipboardData asked = clipboardRecord(77, {}, 7);
    session->getClipboardData(asked);
    session->getClipboardData(asked);
    session->setClipboardData(clipboardBytes("x"));
    EXPECT_EQ(77, asked.size);
    EXPECT_EQ(1, log.count("ERROR - ClipboardDeviceSessionIce::getClipboardData(): Exception - "));
    EXPECT_EQ(1, log.count("ERROR - "));
    EXPECT_FALSE(session->isRemoteSessionConnected());
    session->getInterfaceVersion(version);
    EXPECT_EQ(1, version);
}

TEST_F(ClipboardLoopbackTest, TheInterfaceVersionIsTheSendersAnswerOrZeroWhenItFails)
{
    pairReady();
    struct Case
    {
        const char* name;
        OperationScript script;
        int expected;
    };
    const Case cases[] = {
        {"default", OperationScript(), 1},
        {"pull", OperationScript().answer(Ice::Int(0)), 0},
        {"newer", OperationScript().answer(Ice::Int(3)), 3},
        {"raises", OperationScript().raise(KvrCore::SessionConnectException()), 0},
    };
    LogCapture log(TRACE_DEBUG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sender.script(ScriptedSender::clipboardName, "getInterfaceVersion", c.script);
        int version = -1;
        session->getInterfaceVersion(version);
        EXPECT_EQ(c.expected, version);
        EXPECT_TRUE(session->isRemoteSessionConnected());
    }
    EXPECT_EQ(0, log.count("ERROR - "));
}

TEST_F(ClipboardLoopbackTest, PushedContentArrivesInPiecesAndIsReassembledWhole)
{
    pairReady();
    Ice::ByteSeq content(2 * ScriptedClipboardSession::pieceSize + 5);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<Ice::Byte>(i * 7);
    senderClipboard().offer("13", content);
    KvrClipboard::ClipboardTypeInfo type;
    type.name = "13";
    type.value = 0;
    session->selectClipboardType(type);
    ASSERT_TRUE(recorder->waitForLines(3));
    const Strings lines = recorder->lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("size=262144 remaining=262149 length=262144"));
    EXPECT_NE(std::string::npos, lines[2].find("size=5 remaining=0 length=5"));

    // And back: the receiver's pieces are put together by the Sender.
    session->setClipboardData(clipboardRecord(3, {1, 2, 3}, 2));
    session->setClipboardData(clipboardRecord(2, {4, 5}, 0));
    ASSERT_TRUE(senderClipboard().waitForReceived(1, 60s));
    EXPECT_EQ((std::vector<Ice::ByteSeq>{{1, 2, 3, 4, 5}}), senderClipboard().received());
}

TEST_F(ClipboardCallBackTest, ASenderThatCallsBeforeItAnswersGetsItsAnswerThrough)
{
    pairReady(5000);
    ScriptedClipboardSession& remote = senderClipboard();
    remote.setDelivery(ScriptedClipboardSession::Delivery::Pull);
    remote.offer("13", {4, 5, 6});
    KvrClipboard::ClipboardTypeInfo type;
    type.name = "13";
    type.value = 0;
    session->selectClipboardType(type);
    ASSERT_TRUE(remote.waitForCalls(1, 60s));
    // Before answering, the Sender announces a new list and waits for it.
    sender.script(ScriptedSender::clipboardName, "getClipboardData",
                  OperationScript().onCall([&](const Ice::Current&) { remote.announce({"1"}, true); }));
    LogCapture log(TRACE_DEBUG);
    ClipboardData asked = clipboardRecord(77, {}, 7);
    session->getClipboardData(asked);
    EXPECT_EQ(3, asked.size);
    EXPECT_EQ((Ice::ByteSeq{4, 5, 6}), asked.data);
    EXPECT_EQ((Strings{"types [1]"}), recorder->lines());
    EXPECT_EQ(0, log.count("ERROR - ")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(session->isRemoteSessionConnected());
}

} // namespace
} // namespace QxClipboardTest
