// A hostile Sender against the remote clipboard end, through the servant:
// forged sizes and remaining values, pulls that never end, floods of lists,
// fetches and selects, odd format names, a select never answered and a
// Sender gone mid-transfer. What the end keeps stays bounded and nothing
// crashes (run under ASan and UBSan).
#include "RemoteClipboardFixture.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"

#include <chrono>
#include <climits>
#include <future>
#include <iostream>
#include <string>
#include <vector>

namespace QxClipboardTest {
namespace {

using QxAppTest::LogCapture;
using QxTest::ScriptedClipboardSession;

const std::uint64_t hostileTrafficLimit = 1024 * 1024;

class RemoteClipboardHostileTest : public RemoteClipboardFixture
{
protected:
    explicit RemoteClipboardHostileTest(std::chrono::milliseconds answerWait = std::chrono::milliseconds(20))
        : RemoteClipboardFixture(answerWait, hostileTrafficLimit)
    {
    }

    // The Sender's oneway calls before it have been dispatched once this
    // twoway call returns: the receiver dispatches one call at a time.
    void syncWithReceiver() { ASSERT_EQ(1, senderClipboard().askInterfaceVersion()); }

    // Makes the worker wait in the local end's setData: the Sender pushes
    // the content, in pieces, for a paste of "13".
    void holdWorker(const Ice::ByteSeq& content = {'h', 0})
    {
        senderClipboard().offer("13", content);
        ASSERT_TRUE(senderClipboard().announce({"13"}));
        ASSERT_TRUE(local->waitFor("update:13"));
        local->hold();
        local->requestRender("13");
        ASSERT_TRUE(local->waitForArrivals(1));
    }
};

// Lets a held worker go as the test body ends: declared after the Sender's
// calls that wait on it, it goes first, so an assertion that fails while
// the worker is held does not leave those calls waiting out their bound.
struct ReleaseOnExit
{
    CollectingLocalEnd& end;
    ~ReleaseOnExit() { end.release(); }
};

// The program's own answer wait: each fetch waits for a piece this long,
// one after the other on the end's worker.
class RemoteClipboardDisableTest : public RemoteClipboardHostileTest
{
protected:
    RemoteClipboardDisableTest() : RemoteClipboardHostileTest(KvrClipboard::RemoteCpb::answerWait) {}
};

struct ForgedPush
{
    const char* name;
    ClipboardData piece;
};

class RemoteClipboardForgedPushTest : public RemoteClipboardFixture,
                                      public ::testing::WithParamInterface<ForgedPush>
{
};

// Forged fields pass to the local end as they came (it checks transfers):
// the remote end neither grows nor trims them, and does no arithmetic on
// them that could overflow.
TEST_P(RemoteClipboardForgedPushTest, ReachesTheLocalEndUnchanged)
{
    start(1);
    const ClipboardData forged = GetParam().piece;
    senderClipboard().setDelivery(ScriptedClipboardSession::Delivery::Hold);
    ASSERT_TRUE(senderClipboard().announce({"13"}));
    ASSERT_TRUE(local->waitFor("update:13"));
    local->requestRender("13");
    ASSERT_TRUE(senderClipboard().waitForCalls(2, 60s));
    ASSERT_TRUE(senderClipboard().sendData(forged));
    ASSERT_TRUE(local->waitForArrivals(1));
    const ClipboardData arrived = local->records().at(0);
    EXPECT_EQ(forged.size, arrived.size);
    EXPECT_EQ(forged.remaining, arrived.remaining);
    EXPECT_EQ(forged.data, arrived.data);
}

INSTANTIATE_TEST_SUITE_P(
    Forgeries, RemoteClipboardForgedPushTest,
    ::testing::Values(ForgedPush{"SizeMinusOne", clipboardRecord(-1, {'a', 'b'}, 0)},
                      ForgedPush{"SizeLargest", clipboardRecord(INT_MAX, {'a', 'b'}, 0)},
                      ForgedPush{"SizeAboveLength", clipboardRecord(3, {'a', 'b'}, 0)},
                      ForgedPush{"RemainingMinusOne", clipboardRecord(2, {'a', 'b'}, -1)},
                      ForgedPush{"RemainingLargest", clipboardRecord(2, {'a', 'b'}, INT_MAX)}),
    [](const ::testing::TestParamInfo<ForgedPush>& info) { return std::string(info.param.name); });

TEST_F(RemoteClipboardHostileTest, APullThatBreaksItsCountsEndsWithAnEmptyRecordAndAnEmptyList)
{
    start(0);
    struct Case
    {
        const char* name;
        ClipboardData answer;
        Strings pieces;
    };
    const Case cases[] = {
        {"remaining -1", clipboardRecord(1, {'a'}, -1), {"0/0"}},
        {"remaining 2^31-1", clipboardRecord(1, {'a'}, INT_MAX), {"0/0"}},
        {"over 256 MiB in all", clipboardRecord(1, {'a'}, 256 * 1024 * 1024), {"0/0"}},
        {"size -1", clipboardRecord(-1, {'a'}, 0), {"0/0"}},
        {"size above the bytes", clipboardRecord(5, {'a'}, 0), {"0/0"}},
        {"remaining that never falls", clipboardRecord(1, {'a'}, 5), {"1/5", "0/0"}},
    };
    senderClipboard().setDelivery(ScriptedClipboardSession::Delivery::Pull);
    std::size_t updates = 0;
    std::size_t emptyLists = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(TRACE_WARN);
        local->clearRecords();
        const ClipboardData answer = c.answer;
        senderClipboard().forgePieces([answer](ClipboardData& piece, std::size_t) { piece = answer; });
        ASSERT_TRUE(senderClipboard().announce({"13"}));
        ASSERT_TRUE(local->waitFor("update:13", ++updates));
        const std::size_t fetchesBefore = senderCalls("twoway getClipboardData");
        local->requestRender("13");
        ASSERT_TRUE(local->waitForArrivals(c.pieces.size()));
        ASSERT_TRUE(local->waitFor("update:", ++emptyLists));
        Strings pieces;
        for (const ClipboardData& record : local->records())
            pieces.push_back(pieceText(record));
        EXPECT_EQ(c.pieces, pieces);
        EXPECT_EQ(c.pieces.size(), senderCalls("twoway getClipboardData") - fetchesBefore);
        EXPECT_EQ(1, log.count("WARN  - RemoteGetDataRequest::execute(): "));
    }
}

TEST_F(RemoteClipboardHostileTest, TrafficOverTheBoundIsDroppedWithOneWarningUntilTheQueueDrains)
{
    start(1);
    LogCapture log(TRACE_WARN);
    // Twelve pieces of 262144 bytes: the first one holds the worker, three
    // more fit.
    holdWorker(patternBytes(12 * 262144, 'x'));
    ASSERT_TRUE(senderClipboard().floodAnnounce(10000, {"13", "1"}));
    syncWithReceiver();
    EXPECT_LE(remote->queuedTraffic(), hostileTrafficLimit);
    EXPECT_GT(remote->queuedTraffic(), hostileTrafficLimit / 2);
    EXPECT_EQ(1, log.count("WARN  - RemoteCpb: the Sender's clipboard traffic"));

    local->release();
    // The transfer that lost pieces ends with an empty record.
    ASSERT_TRUE(local->waitFor("setData:0/0"));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return remote->queuedTraffic() == 0; }, 60000));

    // Drained: the Sender is heard again.
    local->clearRecords();
    senderClipboard().offer("1", {'o', 'k', 0});
    ASSERT_TRUE(senderClipboard().announce({"1"}));
    ASSERT_TRUE(local->waitFor("update:1"));
    local->requestRender("1");
    ASSERT_TRUE(local->waitForArrivals(1));
    EXPECT_EQ((Ice::ByteSeq{'o', 'k', 0}), local->content());
    EXPECT_EQ(1, log.count("WARN  - "));
}

TEST_F(RemoteClipboardHostileTest, TenThousandFetchesKeepSixtyFourWaitingAndTheRestAreAnsweredEmptyAtOnce)
{
    start(1);
    holdWorker();
    LogCapture log(TRACE_DEBUG);
    // Hang guards: 10,000 calls take about 8 s in the sanitized build alone
    // and several times that in a loaded suite.
    std::future<std::vector<ClipboardData>> answers =
        std::async(std::launch::async, [this] { return senderClipboard().getDataMany(10000, 400000); });
    const ReleaseOnExit releaseAtEnd{*local};
    const std::string emptyAtOnce = "requests wait for an answer already; answered empty";
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return log.count(emptyAtOnce) >= 10000 - 64; }, 300000))
        << log.count(emptyAtOnce) << " of " << 10000 - 64 << " answered empty";
    EXPECT_EQ(10000 - 64, log.count(emptyAtOnce));
    local->release();
    const std::vector<ClipboardData> received = answers.get();
    ASSERT_EQ(10000u, received.size());
    std::size_t empty = 0;
    for (const ClipboardData& answer : received)
        empty += answer.size == 0 && answer.data.empty() && answer.remaining == 0 ? 1 : 0;
    EXPECT_EQ(10000u, empty);
    EXPECT_EQ(64, log.count("DEBUG - KvrClipboard::RemoteGetDataResponse::execute: timeout recovering data"));
}

TEST_F(RemoteClipboardHostileTest, FetchesStillQueuedWhenTheEndStopsAreEachAnsweredEmpty)
{
    start(1);
    holdWorker();
    LogCapture log(TRACE_DEBUG);
    // The bound only ends a fetch nobody answers, so the test fails
    // instead of hanging.
    std::future<std::vector<ClipboardData>> answers =
        std::async(std::launch::async, [this] { return senderClipboard().getDataMany(3, 30000); });
    const ReleaseOnExit releaseAtEnd{*local};
    ASSERT_TRUE(
        QxTest::processEventsUntil([&] { return log.count("DEBUG - RemoteCpb::slotGetData") >= 3; }, 60000));
    remote->stop();
    local->release();
    const std::vector<ClipboardData> received = answers.get();
    ASSERT_EQ(3u, received.size());
    for (const ClipboardData& answer : received)
        EXPECT_EQ("0/0", pieceText(answer) + (answer.data.empty() ? "" : " with bytes"));
}

// A Sender that sends each fetch again as soon as it is answered: 64 wait
// on the end's worker and the rest go round, answered empty at once, while
// the session goes. Every fetch in flight then is answered or fails as the
// session closes, none waits for its bound: one left open would hold the
// receiver's communicator's destroy for ever.
TEST_F(RemoteClipboardHostileTest, AHundredFetchesReissuedAsTheyAreAnsweredAllEndWhenTheSessionGoes)
{
    start(1);
    ScriptedClipboardSession& remoteSender = senderClipboard();
    const int bound = 600000;
    ASSERT_TRUE(remoteSender.keepFetching(100, bound));
    ASSERT_TRUE(remoteSender.waitForFetches(
        [](const ScriptedClipboardSession::Fetches& fetches) { return fetches.answered >= 1000; }, 60s));
    session->shutdown();
    EXPECT_TRUE(remoteSender.waitForFetches(
        [](const ScriptedClipboardSession::Fetches& fetches) { return fetches.inFlight == 0; }, 60s))
        << remoteSender.fetches().inFlight << " fetches still in flight";
    remoteSender.stopFetching();
}

// The Sender disables its clipboard with 20 fetches open, queued on the
// end's worker where each waits for a piece (4 s) after the one before:
// each is answered once, with the empty record, at the disable, not one
// after the other over 80 s. Enabled again, a new fetch waits its own
// answer wait, not behind the old fetches.
TEST_F(RemoteClipboardDisableTest, FetchesOpenAtTheSendersDisableAreAnsweredAtOnceAndTheNextIsServedInItsTime)
{
    start(1);
    LogCapture log(TRACE_DEBUG);
    ScriptedClipboardSession& remoteSender = senderClipboard();
    // Bounded far beyond the test's waits: a fetch nobody answers fails it.
    std::future<std::vector<ClipboardData>> answers =
        std::async(std::launch::async, [&remoteSender] { return remoteSender.getDataMany(20, 300000); });
    ASSERT_TRUE(
        QxTest::processEventsUntil([&] { return log.count("DEBUG - RemoteCpb::slotGetData") >= 20; }, 60000));
    const auto disabling = std::chrono::steady_clock::now();
    remoteSender.receiver()->disable();
    const bool allAnswered = answers.wait_for(10s) == std::future_status::ready;
    const auto answeredAfter = std::chrono::steady_clock::now() - disabling;
    ASSERT_TRUE(allAnswered) << "fetches still open 10 s after the Sender's disable";
    std::cout << "[ measured ] 20 fetches answered "
              << std::chrono::duration_cast<std::chrono::milliseconds>(answeredAfter).count()
              << " ms after the Sender's disable" << std::endl;
    const std::vector<ClipboardData> received = answers.get();
    ASSERT_EQ(20u, received.size());
    for (const ClipboardData& answer : received)
        EXPECT_EQ("0/0", pieceText(answer) + (answer.data.empty() ? "" : " with bytes"));

    remoteSender.receiver()->enable();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return remote->isEnabled(); }, 60000));
    const auto fetching = std::chrono::steady_clock::now();
    const std::vector<ClipboardData> next = remoteSender.getDataMany(1, 30000);
    const auto nextAfter = std::chrono::steady_clock::now() - fetching;
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ("0/0", pieceText(next[0])) << "the fetch after enable failed at its bound";
    std::cout << "[ measured ] the next fetch answered after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(nextAfter).count() << " ms (answer wait "
              << KvrClipboard::RemoteCpb::answerWait.count() << " ms)" << std::endl;
}

TEST_F(RemoteClipboardHostileTest, TheSendersNamesAndFilterReachTheLogEscaped)
{
    start(1);
    const std::string forged = "13\nERROR - forged\r\x1b[2J";
    local->announce({forged});
    ASSERT_TRUE(senderClipboard().waitForCalls(2, 60s));
    LogCapture log(TRACE_DEBUG);
    ASSERT_TRUE(senderClipboard().select(forged));
    ASSERT_TRUE(local->waitFor("render:" + forged));
    senderClipboard().receiver()->ice_oneway()->setClipboardFormatFilterString("|" + forged + "|");
    syncWithReceiver();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return log.contains("setting local filter as"); }, 60000));
    const std::string escaped = "13\\nERROR - forged\\r\\x1b[2J";
    EXPECT_EQ(1, log.count("type = " + escaped));
    EXPECT_EQ(1, log.count("setting local filter as = |" + escaped + "|"));
    // Each entry ends in its own newline, and has no other.
    for (const std::string& line : log.lines()) {
        SCOPED_TRACE(line);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(std::string::npos, line.substr(0, line.size() - 1).find_first_of("\r\n\x1b"));
    }
}

TEST_F(RemoteClipboardHostileTest, ASelectFloodIsServedInOrderAndTheEndStaysUsable)
{
    start(1);
    local->answerRendersWith({clipboardBytes(std::string("x") + '\0')});
    local->announce({"13"});
    ASSERT_TRUE(senderClipboard().waitForCalls(2, 60s));
    ASSERT_TRUE(senderClipboard().floodSelect(2000, "13"));
    syncWithReceiver();
    ASSERT_TRUE(local->waitFor("render:13", 1));
    EXPECT_LE(remote->queuedTraffic(), hostileTrafficLimit);
    const Ice::ByteSeq after = patternBytes(1000, 0);
    local->answerRendersWith({wholeRecord(after)});
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return remote->queuedTraffic() == 0; }, 30000));
    // Through the local end's thread: the answers it posted are out.
    local->announce({"13"});
    ASSERT_TRUE(senderClipboard().select("13"));
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] {
            const std::vector<Ice::ByteSeq> received = senderClipboard().received();
            return !received.empty() && received.back() == after;
        },
        30000));
}

TEST_F(RemoteClipboardHostileTest, OddFormatNamesPassAsTheyAre)
{
    start(1);
    const Strings names = {"", std::string(64 * 1024, 'n'), "2D Shape", "4294967296"};
    ASSERT_TRUE(senderClipboard().announce(names));
    std::string listed = "update:";
    for (std::size_t i = 0; i < names.size(); ++i)
        listed += (i ? "," : "") + names[i];
    ASSERT_TRUE(local->waitFor(listed));
    // And toward the Sender, whose selects reach the local end.
    local->answerRendersWith({clipboardBytes(std::string("x") + '\0')});
    local->announce(names);
    ASSERT_TRUE(senderClipboard().waitForCalls(2, 60s));
    syncWithReceiver();
    EXPECT_EQ(1u, senderCalls("oneway setClipboardTypes [," + names[1] + ",2D Shape,4294967296]"));
    std::size_t selected = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 16));
        ASSERT_TRUE(senderClipboard().select(name));
        ASSERT_TRUE(local->waitFor("render:" + name));
        ASSERT_TRUE(senderClipboard().waitForReceived(++selected, 60s));
    }
}

TEST_F(RemoteClipboardHostileTest, ASelectNeverAnsweredKeepsTheEndServingOtherWork)
{
    start(1);
    senderClipboard().setDelivery(ScriptedClipboardSession::Delivery::Hold);
    ASSERT_TRUE(senderClipboard().announce({"13"}));
    ASSERT_TRUE(local->waitFor("update:13"));
    local->requestRender("13");
    local->announce({"1"});
    ASSERT_TRUE(
        QxTest::processEventsUntil([&] { return senderCalls("oneway setClipboardTypes [1]") == 1; }, 60000));
    EXPECT_EQ(1u, senderCalls("oneway selectClipboardType 13"));
}

TEST_F(RemoteClipboardHostileTest, APullNeverAnsweredGivesTheLocalSideItsEmptiesThroughAClosedGate)
{
    start(0, 500);
    senderClipboard().setDelivery(ScriptedClipboardSession::Delivery::Hold);
    ASSERT_TRUE(senderClipboard().announce({"13"}));
    ASSERT_TRUE(local->waitFor("update:13"));
    LogCapture log(TRACE_ERROR);
    local->requestRender("13");
    ASSERT_TRUE(local->waitFor("setData:0/0"));
    ASSERT_TRUE(local->waitFor("update:"));
    EXPECT_FALSE(session->isRemoteSessionConnected());
    EXPECT_EQ(1, log.count("ERROR - ClipboardDeviceSessionIce::getClipboardData(): Exception - "));
    senderClipboard().answerHeld(clipboardRecord(0, {}, 0));
}

TEST_F(RemoteClipboardHostileTest, ASenderGoneMidTransferLeavesTheRequesterAnEmptyAnswerWhenItsSessionCloses)
{
    start(1);
    senderClipboard().setDelivery(ScriptedClipboardSession::Delivery::Hold);
    ASSERT_TRUE(senderClipboard().announce({"13"}));
    ASSERT_TRUE(local->waitFor("update:13"));
    local->requestRender("13");
    ASSERT_TRUE(senderClipboard().waitForCalls(2, 60s));
    ASSERT_TRUE(senderClipboard().sendData(wholeRecord(patternBytes(262144, 'x'), 100)));
    ASSERT_TRUE(local->waitForArrivals(1));
    sender.shutdown();
    session->shutdown();
    ASSERT_TRUE(local->waitFor("setData:0/0"));
    EXPECT_EQ((Strings{"262144/100", "0/0"}), ([&] {
                  Strings pieces;
                  for (const ClipboardData& record : local->records())
                      pieces.push_back(pieceText(record));
                  return pieces;
              }()));
}

} // namespace
} // namespace QxClipboardTest
