// The remote clipboard end between the clipboard manager and the scripted
// Sender: push both ways in pieces, pull in both directions, the terminator
// rule on single records, the chunk size, and the interface version learnt
// again on every enable.
#include "RemoteClipboardFixture.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"

#include <QTemporaryDir>

#include <fstream>
#include <future>
#include <memory>
#include <thread>

namespace QxClipboardTest {
namespace {

using QxAppTest::LogCapture;
using QxTest::OperationScript;
using QxTest::ScriptedClipboardSession;
using QxTest::ScriptedSender;

class RemoteClipboardTest : public RemoteClipboardFixture
{
protected:
    // The Sender offers the bytes as "13"; the local end asks for them.
    void pasteFromSender(const Ice::ByteSeq& content, std::size_t records)
    {
        local->clearRecords();
        senderClipboard().offer("13", content);
        ASSERT_TRUE(senderClipboard().announce({"13"}));
        ASSERT_TRUE(local->waitFor("update:13", ++m_updates));
        local->requestRender("13");
        ASSERT_TRUE(local->waitForArrivals(records));
    }
    // The local end offers "13" and answers with the records; the Sender
    // selects it as soon as the list arrives.
    void pasteToSender(const std::vector<ClipboardData>& answer, std::size_t received)
    {
        senderClipboard().selectOnAnnounce("13");
        local->answerRendersWith(answer);
        local->announce({"13"});
        ASSERT_TRUE(senderClipboard().waitForReceived(received, 60s));
    }
    std::vector<std::string> sentPieces()
    {
        std::vector<std::string> pieces;
        for (const std::string& call : senderClipboard().calls()) {
            if (call.rfind("oneway setClipboardData ", 0) == 0)
                pieces.push_back(call.substr(24, call.find(" length=") - 24));
        }
        return pieces;
    }

    std::size_t m_updates = 0;
};

TEST_F(RemoteClipboardTest, PushCarriesSixHundredThousandBytesBothWaysInPiecesOf262144)
{
    start(1);
    const Ice::ByteSeq fromSender = patternBytes(600000, 'x');
    pasteFromSender(fromSender, 3);
    std::vector<std::string> pieces;
    for (const ClipboardData& record : local->records())
        pieces.push_back(pieceText(record));
    EXPECT_EQ((Strings{"262144/337856", "262144/75712", "75712/0"}), pieces);
    // The last piece of many keeps its last byte as it is.
    EXPECT_EQ(fromSender, local->content());
    EXPECT_EQ(1u, senderCalls("oneway selectClipboardType 13"));

    const Ice::ByteSeq toSender = patternBytes(600000, 0);
    pasteToSender({wholeRecord(toSender)}, 1);
    EXPECT_EQ(
        (Strings{"size=262144 remaining=337856", "size=262144 remaining=75712", "size=75712 remaining=0"}),
        sentPieces());
    EXPECT_EQ(toSender, senderClipboard().received().at(0));
}

TEST_F(RemoteClipboardTest, OnlyASingleRecordGainsTheTerminatorByteInEitherDirection)
{
    start(1);
    struct Case
    {
        const char* name;
        Ice::ByteSeq content;
        Ice::ByteSeq expected;
    };
    const Ice::ByteSeq many = patternBytes(262145, 'x');
    const Case cases[] = {
        {"single ending in 0", {'a', 'b', 0}, {'a', 'b', 0}},
        {"single ending in another byte", {'a', 'b'}, {'a', 'b', 0}},
        {"empty", {}, {}},
        {"last piece of many", many, many},
    };
    std::size_t received = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pasteFromSender(c.content, c.content.size() > 262144 ? 2 : 1);
        EXPECT_EQ(c.expected, local->content());

        // Toward the Sender, the local end's own pieces: one record, or
        // 262144 bytes and then the rest.
        std::vector<ClipboardData> answer;
        if (c.content.size() > 262144) {
            const Ice::ByteSeq head(c.content.begin(), c.content.begin() + 262144);
            const Ice::ByteSeq tail(c.content.begin() + 262144, c.content.end());
            answer = {wholeRecord(head, static_cast<int>(tail.size())), wholeRecord(tail)};
        } else {
            answer = {wholeRecord(c.content)};
        }
        pasteToSender(answer, ++received);
        EXPECT_EQ(c.expected, senderClipboard().received().at(received - 1));
    }
}

TEST_F(RemoteClipboardTest, PullAnswersTheSendersFetchesOldestFirstAndEmptyAfterTheWait)
{
    start(0);
    LogCapture log(TRACE_DEBUG);
    ScriptedClipboardSession& remoteSender = senderClipboard();
    const Ice::ByteSeq content = patternBytes(262145, 0);
    local->answerRendersWith({wholeRecord(content)});
    local->announce({"13"});
    ASSERT_TRUE(remoteSender.waitForCalls(1, 60s));
    ASSERT_TRUE(remoteSender.select("13"));
    ASSERT_TRUE(local->waitFor("render:13"));
    const ClipboardData first = remoteSender.getData();
    const ClipboardData second = remoteSender.getData();
    EXPECT_EQ("262144/1", pieceText(first));
    EXPECT_EQ("1/0", pieceText(second));
    Ice::ByteSeq joinedBytes = first.data;
    joinedBytes.insert(joinedBytes.end(), second.data.begin(), second.data.end());
    EXPECT_EQ(content, joinedBytes);
    const ClipboardData late = remoteSender.getData();
    EXPECT_EQ("0/0", pieceText(late));
    EXPECT_EQ(1, log.count("DEBUG - KvrClipboard::RemoteGetDataResponse::execute: timeout recovering data"));

    // A select drops what an earlier transfer left.
    ASSERT_TRUE(remoteSender.select("13"));
    ASSERT_TRUE(local->waitFor("render:13", 2));
    EXPECT_EQ("262144/1", pieceText(remoteSender.getData()));
    local->answerRendersWith({});
    ASSERT_TRUE(remoteSender.select("13"));
    ASSERT_TRUE(local->waitFor("render:13", 3));
    EXPECT_EQ("0/0", pieceText(remoteSender.getData()));
}

TEST_F(RemoteClipboardTest, PullFetchesTheSendersPiecesUntilNothingRemains)
{
    start(0);
    senderClipboard().setDelivery(ScriptedClipboardSession::Delivery::Pull);
    const Ice::ByteSeq content = patternBytes(600000, 'x');
    pasteFromSender(content, 3);
    std::vector<std::string> pieces;
    for (const ClipboardData& record : local->records())
        pieces.push_back(pieceText(record));
    EXPECT_EQ((Strings{"262144/337856", "262144/75712", "75712/0"}), pieces);
    EXPECT_EQ(content, local->content());
    EXPECT_EQ(3u, senderCalls("twoway getClipboardData"));

    // Content the Sender reads from a file.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("offered.bin").toStdString();
    const Ice::ByteSeq stored = patternBytes(300000, 'y');
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
    }
    ASSERT_TRUE(senderClipboard().offerFile("1", path));
    EXPECT_FALSE(senderClipboard().offerFile("1", path + ".missing"));
    local->clearRecords();
    ASSERT_TRUE(senderClipboard().announce({"1"}));
    ASSERT_TRUE(local->waitFor("update:1"));
    local->requestRender("1");
    ASSERT_TRUE(local->waitForArrivals(2));
    EXPECT_EQ(stored, local->content());
}

TEST_F(RemoteClipboardTest, PulledAnswersArePutInOrderByTheBytesThatFollowThem)
{
    // Two fetches travel at once once the first answer shows more than a
    // piece to come; a Sender that answers them in the other order still
    // gives the content whole, with no fetch more than its pieces.
    start(0);
    senderClipboard().setDelivery(ScriptedClipboardSession::Delivery::Pull);
    const Ice::ByteSeq content = patternBytes(2 * 262144 + 1000, 'z');
    std::vector<ClipboardData> pieces;
    for (std::size_t at = 0; at < content.size(); at += 262144) {
        const std::size_t n = std::min<std::size_t>(262144, content.size() - at);
        pieces.push_back(clipboardRecord(static_cast<int>(n),
                                         Ice::ByteSeq(content.begin() + static_cast<std::ptrdiff_t>(at),
                                                      content.begin() + static_cast<std::ptrdiff_t>(at + n)),
                                         static_cast<int>(content.size() - at - n)));
    }
    senderClipboard().forgePieces([pieces](ClipboardData& piece, std::size_t index) {
        if (index == 1 || index == 2)
            piece = pieces[3 - index];
    });
    pasteFromSender(content, 3);
    std::vector<std::string> arrived;
    for (const ClipboardData& record : local->records())
        arrived.push_back(pieceText(record));
    EXPECT_EQ((Strings{"262144/263144", "262144/1000", "1000/0"}), arrived);
    EXPECT_EQ(content, local->content());
    EXPECT_EQ(3u, senderCalls("twoway getClipboardData"));
}

TEST_F(RemoteClipboardTest, AFetchSentAheadPastTheLastPieceLosesNothing)
{
    // The Sender's second piece is larger than its first, so the fetch sent
    // ahead finds the transfer over and gets the Sender's empty answer,
    // before or after the last piece; the content still arrives whole.
    start(0);
    senderClipboard().setDelivery(ScriptedClipboardSession::Delivery::Pull);
    const Ice::ByteSeq content = patternBytes(65536 + 200000, 'g');
    const ClipboardData first = clipboardRecord(65536, Ice::ByteSeq(content.begin(), content.begin() + 65536), 200000);
    const ClipboardData last = clipboardRecord(200000, Ice::ByteSeq(content.begin() + 65536, content.end()), 0);
    for (const bool lastAnsweredFirst : {true, false}) {
        SCOPED_TRACE(lastAnsweredFirst ? "the last piece answers the first fetch" : "the empty answer comes first");
        senderClipboard().forgePieces([&](ClipboardData& piece, std::size_t index) {
            if (index == 0)
                piece = first;
            else if (index == (lastAnsweredFirst ? 1u : 2u))
                piece = last;
            else
                piece = clipboardRecord(0, Ice::ByteSeq(), 0);
        });
        pasteFromSender(content, 2);
        std::vector<std::string> arrived;
        for (const ClipboardData& record : local->records())
            arrived.push_back(pieceText(record));
        EXPECT_EQ((Strings{"65536/200000", "200000/0"}), arrived);
        EXPECT_EQ(content, local->content());
    }
}

TEST_F(RemoteClipboardTest, ANegativeVersionStoresForTheSenderAndFetchesNothing)
{
    start(-1);
    ScriptedClipboardSession& remoteSender = senderClipboard();
    remoteSender.offer("13", {'a'});
    ASSERT_TRUE(remoteSender.announce({"13"}));
    ASSERT_TRUE(local->waitFor("update:13"));
    local->requestRender("13");
    // The select goes out, and no fetch follows it: the twoway call below
    // is answered after everything queued before it.
    ASSERT_TRUE(remoteSender.waitForCalls(2, 60s));
    remote->setFilter("|13|");
    ASSERT_TRUE(remoteSender.waitForCalls(3, 60s));
    EXPECT_EQ(0u, senderCalls("getClipboardData"));
    EXPECT_EQ(1u, senderCalls("oneway selectClipboardType 13"));

    remote->setData(clipboardBytes("kept"));
    const ClipboardData stored = remoteSender.getData();
    EXPECT_EQ("4/0", pieceText(stored));
}

TEST_F(RemoteClipboardTest, TheChunkSizeChangesNothingAndEveryEnableLearnsTheVersionAgain)
{
    start(1);
    ScriptedClipboardSession& remoteSender = senderClipboard();
    remoteSender.receiver()->setClipboardChunkSize(1000);
    pasteToSender({wholeRecord(patternBytes(300000, 0))}, 1);
    EXPECT_EQ((Strings{"size=262144 remaining=37856", "size=37856 remaining=0"}), sentPieces());

    const std::size_t asked = senderCalls("twoway getInterfaceVersion");
    session->disable();
    EXPECT_FALSE(remote->isEnabled());
    sender.script(ScriptedSender::clipboardName, "getInterfaceVersion",
                  OperationScript().answer(Ice::Int(0)));
    session->enable();
    EXPECT_TRUE(remote->isEnabled());
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return remote->interfaceVersion() == 0; }, 60000));
    // Asked again (the Sender's own enable may ask once more).
    EXPECT_LT(asked, senderCalls("twoway getInterfaceVersion"));
}

// The end's stop closes its piece queue: an answer of the worker that waits
// for a piece gives up at once instead of after its wait, so the worker, and
// with it the end's removal at exit, is not held. The taking thread is
// detached so that a take that is never woken fails the test instead of
// holding it.
TEST(ClipboardPieceQueueTest, CloseWakesATakeThatWaitsAndKeepsNothingAfter)
{
    auto pieces = std::make_shared<KvrClipboard::ClipboardPieceQueue>();
    pieces->store(wholeRecord(patternBytes(10, 0)), KvrClipboard::RemoteCpb::pieceSize);
    auto taken = std::make_shared<std::promise<std::vector<bool>>>();
    std::future<std::vector<bool>> outcome = taken->get_future();
    std::thread([pieces, taken] {
        ClipboardData piece;
        const bool first = pieces->take(piece, std::chrono::hours(1));
        const bool second = pieces->take(piece, std::chrono::hours(1));
        taken->set_value({first, second});
    }).detach();
    // Whether the second take waits already or comes later, close ends it.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return pieces->size() == 0; }, 60000));
    pieces->close();
    ASSERT_EQ(std::future_status::ready, outcome.wait_for(60s)) << "a take waits on after close";
    EXPECT_EQ((std::vector<bool>{true, false}), outcome.get());
    pieces->store(wholeRecord(patternBytes(10, 0)), KvrClipboard::RemoteCpb::pieceSize);
    EXPECT_EQ(0u, pieces->size());
}

// The Sender's getClipboardData answers wait for a piece one after another
// on the end's worker: once one has waited in vain, those queued behind it
// find none at once (an end keeps up to 64 of them, which held the last
// answer 64 waits long), until a record comes. The taking thread is
// detached so that a take that waits again fails the test instead of
// holding it.
TEST(ClipboardPieceQueueTest, TakesAfterOneThatWaitedInVainAreNotHeldUntilARecordComes)
{
    auto pieces = std::make_shared<KvrClipboard::ClipboardPieceQueue>();
    ClipboardData piece;
    EXPECT_FALSE(pieces->take(piece, std::chrono::milliseconds(1)));
    auto taken = std::make_shared<std::promise<bool>>();
    std::future<bool> outcome = taken->get_future();
    std::thread([pieces, taken] {
        ClipboardData next;
        taken->set_value(pieces->take(next, std::chrono::hours(1)));
    }).detach();
    ASSERT_EQ(std::future_status::ready, outcome.wait_for(60s)) << "the take after one that waited in vain waits";
    EXPECT_FALSE(outcome.get());
    pieces->store(wholeRecord(patternBytes(10, 0)), KvrClipboard::RemoteCpb::pieceSize);
    ASSERT_TRUE(pieces->take(piece, std::chrono::milliseconds(1)));
    EXPECT_EQ(patternBytes(10, 0), piece.data);
}

} // namespace
} // namespace QxClipboardTest
