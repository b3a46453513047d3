// A hostile Sender against the receiver's clipboard servant: forged counts,
// fields that do not match the data, odd names, long lists, floods, storms,
// calls at a closed gate and after close. Nothing crashes, nothing is
// allocated from the fields, and every request is passed on or answered.
#include "ClipboardSessionFixture.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"

#include <Ice/OutputStream.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace QxClipboardTest {
namespace {

using QxAppTest::LogCapture;
using QxTest::ScriptedClipboardSession;
using QxTest::ScriptedSender;

class ClipboardHostileTest : public ClipboardSessionFixture
{
protected:
    ClipboardHostileTest() : ClipboardSessionFixture({{"Ice.ThreadPool.Server.Serialize", "1"}}) {}

    KvrClipboard::ClipboardDeviceSessionIceIntfPrx receiver() { return senderClipboard().receiver(); }
    // Every oneway call sent before it has been dispatched: the receiver's
    // adapter dispatches one call at a time.
    void drain() { EXPECT_EQ(1, senderClipboard().askInterfaceVersion()); }
};

TEST_F(ClipboardHostileTest, AForgedByteCountIsRefusedAndTheServantGoesOn)
{
    pairReady();
    Ice::OutputStream out(sender.communicator(), Ice::Encoding_1_0);
    out.startEncapsulation();
    out.write(Ice::Int(5));
    out.writeSize(1000000); // data announces a million bytes, carries four
    for (Ice::Byte b = 0; b < 4; ++b)
        out.write(b);
    out.endEncapsulation();
    Ice::ByteSeq request;
    out.finished(request);
    Ice::ByteSeq reply;
    EXPECT_THROW(receiver()->ice_twoway()->ice_invoke("setClipboardData", Ice::Normal, request, reply),
                 Ice::UnknownLocalException);
    drain();
    EXPECT_TRUE(recorder->lines().empty());
}

TEST_F(ClipboardHostileTest, FieldsThatDoNotMatchTheDataArePassedOnUnchanged)
{
    pairReady();
    const ClipboardData cases[] = {
        clipboardRecord(-1, {1}, 0),           clipboardRecord(INT_MAX, {1, 2}, 0),
        clipboardRecord(10, {1, 2, 3}, 0),     clipboardRecord(0, {9, 9}, 0),
        clipboardRecord(1, {1}, -1),           clipboardRecord(1, {1}, INT_MAX),
        clipboardRecord(INT_MIN, {}, INT_MIN),
    };
    Strings expected;
    for (const ClipboardData& data : cases) {
        ASSERT_TRUE(senderClipboard().sendData(data));
        expected.push_back("data " + ScriptedClipboardSession::recordText(data));
    }
    for (int chunk : {0, -1, INT_MAX}) {
        receiver()->setClipboardChunkSize(chunk);
        expected.push_back("chunk " + std::to_string(chunk));
    }
    for (int id : {-1, INT_MAX}) {
        KvrClipboard::ClipboardTypeInfo type;
        type.name = "13";
        type.value = id;
        receiver()->selectClipboardType(type);
        expected.push_back("select 13");
    }
    drain();
    EXPECT_EQ(expected, recorder->lines());
}

TEST_F(ClipboardHostileTest, OddNamesAndListsNearTheMessageLimitPassUnchanged)
{
    pairReady();
    const std::string nul("a\0b", 3);
    const std::string notUtf8("\xff\xfe\xc3", 3);
    const std::string big(64 * 1024, 'n');
    // Just under Ice.MessageSizeMax (1 MB by default).
    const Strings longList(1000, std::string(1000, 'x'));
    const Strings cases[] = {{""}, {big}, {nul}, {notUtf8}, {"", nul, notUtf8}, longList};
    Strings expected;
    for (const Strings& list : cases) {
        ASSERT_TRUE(senderClipboard().announce(list));
        expected.push_back("types " + joined(list));
    }
    for (const std::string& filter : {std::string(), big, nul, notUtf8}) {
        receiver()->setClipboardFormatFilterString(filter);
        expected.push_back("filter " + filter);
    }
    drain();
    // Compared line by line: the lines are long.
    const Strings lines = recorder->lines();
    ASSERT_EQ(expected.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(expected[i] == lines[i]) << "line " << i << " of " << lines[i].size() << " bytes";
}

TEST_F(ClipboardHostileTest, TenThousandCallsOfEachOperationAllArrive)
{
    pairReady();
    const int calls = 10000;
    auto oneway = KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(receiver()->ice_oneway());
    KvrClipboard::ClipboardTypeInfo type;
    type.name = "1";
    type.value = 0;
    const ClipboardData piece = clipboardBytes("p");
    for (int i = 0; i < calls; ++i) {
        oneway->setClipboardTypes({"1"});
        oneway->selectClipboardType(type);
        oneway->setClipboardFormatFilterString("|1|");
        oneway->setClipboardChunkSize(i);
        oneway->setClipboardData(piece);
    }
    drain();
    int version = 0;
    for (int i = 0; i < calls; ++i)
        receiver()->getInterfaceVersion(version);
    EXPECT_EQ(1, version);
    const Strings lines = recorder->lines();
    EXPECT_EQ(static_cast<std::size_t>(5 * calls), lines.size());
    for (const char* kind : {"types ", "select ", "filter ", "chunk ", "data "})
        EXPECT_EQ(calls, static_cast<int>(std::count_if(
                             lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(kind, 0) == 0; })))
            << kind;
}

TEST_F(ClipboardHostileTest, RequestsAtAClosedGateAreEachAnsweredOnceWithTheEmptyRecord)
{
    pair(); // connected, not enabled
    for (int i = 0; i < 1000; ++i) {
        const ClipboardData answer = senderClipboard().getData();
        ASSERT_EQ(0, answer.size) << i;
        ASSERT_TRUE(answer.data.empty()) << i;
        ASSERT_EQ(0, answer.remaining) << i;
    }
    EXPECT_TRUE(recorder->lines().empty());
    // A kept callback that is answered twice is the keeper's fault; a
    // dropped one is answered by the session exactly once.
    IceUtil::Handle<CountingClipboardCallback> callback = new CountingClipboardCallback;
    for (int i = 0; i < 3; ++i)
        session->doGetClipboardData(callback);
    EXPECT_EQ(3u, callback->answers().size());
    EXPECT_EQ(0, callback->exceptions());
}

// Past an open gate a request is answered once whoever holds it: with the
// empty record when no slot keeps it (the remote end has gone and the gate is
// still open), or when the session closes while a slot still keeps it; an
// answer after that goes nowhere. A request left open would hold the
// communicator's destroy for ever.
TEST_F(ClipboardHostileTest, RequestsPastTheGateNobodyAnswersAreAnsweredOnceWithTheEmptyRecord)
{
    pairReady();
    // Each answer as size/bytes/remaining.
    auto answersOf = [](const CountingClipboardCallback& callback) {
        std::string text;
        for (const ClipboardData& answer : callback.answers())
            text += (text.empty() ? "" : " ") + std::to_string(answer.size) + "/" +
                    std::to_string(answer.data.size()) + "/" + std::to_string(answer.remaining);
        return text;
    };
    IceUtil::Handle<CountingClipboardCallback> kept = new CountingClipboardCallback;
    session->doGetClipboardData(kept);
    ASSERT_EQ((Strings{"get"}), recorder->lines());
    EXPECT_EQ("", answersOf(*kept));

    IceUtil::Handle<CountingClipboardCallback> unkept = new CountingClipboardCallback;
    const std::vector<AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr> keeping = recorder->takeCallbacks();
    ASSERT_EQ(1u, keeping.size());
    recorder.reset();
    ASSERT_TRUE(session->isRemoteSessionConnected() && session->isEnabled() && session->isConnected());
    session->doGetClipboardData(unkept);
    EXPECT_EQ("0/0/0", answersOf(*unkept));

    EXPECT_EQ("", answersOf(*kept));
    session->shutdown();
    EXPECT_EQ("0/0/0", answersOf(*kept));
    keeping[0]->ice_response(clipboardBytes("late"));
    EXPECT_EQ("0/0/0", answersOf(*kept));
    EXPECT_EQ("0/0/0", answersOf(*unkept));
    EXPECT_EQ(0, kept->exceptions() + unkept->exceptions());
}

// The Sender's disable closes the gate: each request past it that a slot
// still keeps is answered then, once, with the empty record, however long
// the slot would take; the slot's later answer goes nowhere.
TEST_F(ClipboardHostileTest, RequestsPastTheGateAreAnsweredOnceWithTheEmptyRecordWhenTheSenderDisables)
{
    pairReady();
    std::vector<IceUtil::Handle<CountingClipboardCallback>> callbacks;
    for (int i = 0; i < 3; ++i) {
        callbacks.push_back(new CountingClipboardCallback);
        session->doGetClipboardData(callbacks.back());
    }
    const std::vector<AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr> keeping = recorder->takeCallbacks();
    ASSERT_EQ(3u, keeping.size());
    for (const auto& callback : callbacks)
        EXPECT_TRUE(callback->answers().empty());
    session->disable();
    ASSERT_FALSE(session->isEnabled());
    keeping[0]->ice_response(clipboardBytes("late"));
    for (const auto& callback : callbacks) {
        const std::vector<ClipboardData> answers = callback->answers();
        ASSERT_EQ(1u, answers.size());
        EXPECT_EQ(0, answers[0].size);
        EXPECT_TRUE(answers[0].data.empty());
        EXPECT_EQ(0, answers[0].remaining);
        EXPECT_EQ(0, callback->exceptions());
    }
}

TEST_F(ClipboardHostileTest, EnableAndDisableStormsFromTheSenderLeaveAConsistentSession)
{
    pairReady();
    auto oneway = KvrCore::SessionIceIntfPrx::uncheckedCast(receiver()->ice_oneway());
    for (int i = 0; i < 500; ++i) {
        oneway->disable();
        oneway->enable();
        oneway->enable();
        oneway->disable();
    }
    oneway->enable();
    drain();
    // Enabled and disabled alternate, each told while the session was on
    // (the Sender's mirroring of the switches may still be under way).
    const Strings lines = recorder->lines();
    ASSERT_GE(lines.size(), 2u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(i % 2 == 0 ? "disabled own id while on" : "enabled while on", lines[i]) << i;
}

TEST_F(ClipboardHostileTest, CallsAfterCloseAndAnUnknownPeerIdentityCrashNothing)
{
    pairReady();
    auto target = receiver();
    LogCapture log(TRACE_DEBUG);
    // The Sender points the receiver's session at an object it does not
    // serve: the next call fails once, with one ERROR line, and closes the gate.
    Ice::Identity unknown;
    unknown.name = "NoSuchObject";
    target->connectRemoteSession(unknown);
    session->setClipboardChunkSize(1);
    ClipboardData asked = clipboardRecord(77, {}, 7);
    session->getClipboardData(asked);
    session->getClipboardData(asked);
    EXPECT_EQ(77, asked.size);
    EXPECT_EQ(1, log.count("ERROR - ClipboardDeviceSessionIce::getClipboardData(): Exception - "));
    EXPECT_FALSE(session->isRemoteSessionConnected());

    session->shutdown();
    EXPECT_THROW(target->setClipboardTypes({"13"}), Ice::Exception);
    EXPECT_THROW(senderClipboard().getData(), Ice::Exception);
    EXPECT_EQ((Strings{"closing own id connected"}), recorder->lines());
}

} // namespace
} // namespace QxClipboardTest
