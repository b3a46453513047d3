// The pen device session against the scripted Sender on loopback: the version
// probe and what it logs, the failures that reach the caller, the calls the
// Sender sees, and what a hostile Sender can do to the session's servant.
#include "app/LogCapture.h"
#include "input/WinPenReceiverSessionIce.h"
#include "session/SenderCallWatch.h"
#include "support/Gate.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"

#include <Ice/OutputStream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using KvrPen::WinPenReceiverSessionIce;
using KvrPen::WinPenReceiverSessionIcePtr;
using QxTest::OperationScript;
using QxTest::ScriptedSender;
using Strings = std::vector<std::string>;

// These texts must match what connect logs, level prefix included. The tests also count the part
// the two lines share, up to "Sender".
const char* const kSupports = "DEBUG - WinPenReceiverSessionIce::connect: Sender supports pen";
const char* const kDoesNotSupport = "DEBUG - WinPenReceiverSessionIce::connect: Sender does not support pen";

// A session time-out that only a hung Sender reaches (milliseconds).
constexpr int kHangTimeout = 30000;

// Holds the receiver's side of the connection. Each test creates its own ScriptedSender and shuts
// down the session before the Sender, while the communicator outlives both.
class PenSessionTest : public ::testing::Test
{
protected:
    // Whatever a session's time-out, opening a connection to the Sender waits
    // until only a hang would take longer: the time-outs under test are the
    // calls'.
    PenSessionTest() : receiverCommunicator(QxTest::makeIceCommunicator({{"Ice.Override.ConnectTimeout", "30000"}}))
    {
    }
    // Ice requires a communicator to be destroyed explicitly before its last reference goes.
    ~PenSessionTest() override { receiverCommunicator->destroy(); }

    // The time-out is set before the session is handed out, so it already applies to the first
    // connect.
    WinPenReceiverSessionIcePtr makeSession(int timeout)
    {
        WinPenReceiverSessionIcePtr session = WinPenReceiverSessionIce::create(receiverCommunicator, nullptr);
        session->setTimeout(timeout);
        return session;
    }
    void connect(const WinPenReceiverSessionIcePtr& session, ScriptedSender& sender)
    {
        // The proxy is created on the receiver's communicator, so the calls really travel over a
        // connection to the Sender. Fresh UUIDs keep one connect apart from the next.
        session->connect(
            sender.proxyOn<KvrCore::SessionIceIntfPrx>(receiverCommunicator, ScriptedSender::penName),
            nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
    }
    // Lets two lists of calls be compared where the order of arrival doesn't matter.
    static Strings sorted(Strings texts)
    {
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    Ice::CommunicatorPtr receiverCommunicator;
};

TEST_F(PenSessionTest, TheProbeLogsTheSendersPenSupportAndConnectSucceeds)
{
    struct Case
    {
        const char* name;
        OperationScript probe;
        const char* line;
    };
    // Versions 1 and 7 count as support. Version 0 and a Sender that answers with a not-exist
    // error both count as no support, and neither makes connect fail.
    const Case cases[] = {
        {"version 1", OperationScript(), kSupports},
        {"version 7", OperationScript().answer(Ice::Int(7)), kSupports},
        {"version 0", OperationScript().answer(Ice::Int(0)), kDoesNotSupport},
        {"older Sender", OperationScript().notExist(), kDoesNotSupport},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSender sender;
        sender.script(ScriptedSender::penName, "getPenInterfaceVersion", c.probe);
        WinPenReceiverSessionIcePtr session = makeSession(kHangTimeout);
        // Capturing starts before connect and at debug level, because the lines looked for are
        // debug lines.
        QxAppTest::LogCapture log(TRACE_DEBUG);
        EXPECT_NO_THROW(connect(session, sender));
        EXPECT_TRUE(session->isConnected());
        EXPECT_EQ(1, log.count(c.line)) << ::testing::PrintToString(log.lines());
        // Counts the part common to both verdicts. Together with the check above, it proves that
        // the opposite line wasn't logged as well.
        EXPECT_EQ(1, log.count("WinPenReceiverSessionIce::connect: Sender"));
        // The pairing call may reach the Sender's log after connect has returned, so the list of
        // operations is read only once it has arrived.
        ASSERT_TRUE(sender.log().waitFor(ScriptedSender::penName, "connectRemoteSession", 1, 30s));
        // The peer pairing and the probe, nothing else of the pen interface.
        EXPECT_EQ(sorted({"Pen.connectRemoteSession", "Pen.getPenInterfaceVersion"}),
                  sorted(sender.log().operations(ScriptedSender::penName)));
        EXPECT_EQ("WinPenReceiverSessionIce", session->getSessionName());
        session->shutdown();
        sender.shutdown();
    }
}

TEST_F(PenSessionTest, AnUnreachableOrSilentSenderFailsTheConnectWithIcesException)
{
    using Connect = std::function<void()>;
    struct Case
    {
        const char* name;
        std::function<void(ScriptedSender&)> prepare;
        std::function<void(const Connect&)> expectFailure;
        // With 30000 ms, the first two cases have to fail through the broken connection itself.
        // With 300 ms, the last one is ended by the time-out long before the 600 s delay is over.
        int timeout; // the session's; short only where it is what ends the connect
    };
    const Case cases[] = {
        {"destroyed adapter", [](ScriptedSender& sender) { sender.adapter()->destroy(); },
         [](const Connect& connect) { EXPECT_THROW(connect(), Ice::ConnectFailedException); }, kHangTimeout},
        {"connection lost in the probe",
         [](ScriptedSender& sender) {
             sender.script(ScriptedSender::penName, "getPenInterfaceVersion",
                           OperationScript().onCall([](const Ice::Current& current) {
                               // Closing from inside the dispatch drops the connection while the
                               // receiver still waits for the reply, so it sees a lost connection
                               // and not a refused one.
                               current.con->close(Ice::ConnectionCloseForcefully);
                           }));
         },
         [](const Connect& connect) { EXPECT_THROW(connect(), Ice::ConnectionLostException); }, kHangTimeout},
        {"no answer",
         [](ScriptedSender& sender) {
             // Held until the Sender shuts down; the session's time-out ends the wait.
             sender.script(ScriptedSender::penName, "getPenInterfaceVersion", OperationScript().delay(600s));
         },
         [](const Connect& connect) { EXPECT_THROW(connect(), Ice::InvocationTimeoutException); }, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSender sender;
        // Taken before prepare runs, because the first case destroys the adapter this proxy points
        // to.
        const auto peer =
            sender.proxyOn<KvrCore::SessionIceIntfPrx>(receiverCommunicator, ScriptedSender::penName);
        c.prepare(sender);
        WinPenReceiverSessionIcePtr session = makeSession(c.timeout);
        QxAppTest::LogCapture log(TRACE_DEBUG);
        c.expectFailure(
            [&] { session->connect(peer, nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID()); });
        // A failed probe must not be reported as a verdict: a lost connection says nothing about
        // pen support.
        EXPECT_EQ(0, log.count("WinPenReceiverSessionIce::connect: Sender"))
            << ::testing::PrintToString(log.lines());
        session->shutdown();
        sender.shutdown();
    }
}

// In-parameters of connectRemoteSession whose identity name announces
// `count` characters but carries only `present` bytes.
Ice::ByteSeq forgedIdentity(const Ice::CommunicatorPtr& communicator, int count, int present)
{
    // The parameters are written by hand because a generated proxy would always send a matching
    // length. For count 70000 and present 2, the encapsulation has a 6-byte header, 5 bytes for
    // the size (a marker of 255 and a 32-bit number) and the letters 'a' and 'b', 13 bytes in all.
    Ice::OutputStream out(communicator, Ice::Encoding_1_0);
    out.startEncapsulation();
    out.writeSize(count);
    for (int i = 0; i < present; ++i)
        out.write(static_cast<Ice::Byte>('a' + i));
    // Fills in the true length of the encapsulation, so the outer frame is consistent and the
    // string length is the only false number in it.
    out.endEncapsulation();
    Ice::ByteSeq bytes;
    out.finished(bytes);
    return bytes;
}

TEST_F(PenSessionTest, TheSessionsCallCutEndsAVersionProbeTheSenderHolds)
{
    ScriptedSender sender;
    // Shared pointers, copied into the handler, keep the gate and the counter alive for a handler
    // that is still running when the test body returns early.
    auto gate = std::make_shared<QxTest::Gate>();
    auto arrived = std::make_shared<std::atomic<int>>(0);
    sender.script(ScriptedSender::penName, "getPenInterfaceVersion",
                  OperationScript().onCall([gate, arrived](const Ice::Current&) {
                      ++*arrived;
                      // Ends by itself after 20 s, before the session's time-out of 30 s. If the
                      // cut had no effect, the probe would be answered and the result would not be
                      // the expected exception.
                      gate->wait(20s);
                  }));
    Receiver::SenderCallWatch calls("PenSessionTest");
    WinPenReceiverSessionIcePtr session = makeSession(kHangTimeout);
    // Set before connect starts, so that the probe already runs under the cut.
    session->setCallCut(Receiver::SenderCallCut({}, calls.cut().wait));
    // Connect blocks, so it runs on its own thread and reports its outcome as text: "connected" or
    // the Ice type id of the exception. The future is declared after the objects the lambda refers
    // to, and its destructor waits for the thread, so they outlive it.
    std::future<std::string> connecting = std::async(std::launch::async, [&] {
        try {
            connect(session, sender);
            return std::string("connected");
        } catch (const Ice::Exception& e) {
            return std::string(e.ice_id());
        }
    });
    const auto until = std::chrono::steady_clock::now() + 30s;
    // The cut has to hit a probe the Sender is already holding. Cancelling earlier would test a
    // call that had not arrived yet.
    while (arrived->load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(1, arrived->load());

    const auto start = std::chrono::steady_clock::now();
    calls.cancel();
    // Five seconds is well below the 20 s of the gate and the 30 s time-out, so a result by then
    // can't come from either of them.
    const bool cut = connecting.wait_for(5s) == std::future_status::ready;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Opened before the checks, so the Sender's handler is released whatever the outcome, and get
    // below doesn't wait for the full hold if the cut failed.
    gate->open();
    EXPECT_TRUE(cut) << "the probe still waited for the Sender after the cut";
    EXPECT_EQ("::Ice::InvocationCanceledException", connecting.get());
    std::cout << "[ measured ] held probe cut in " << took.count() << " ms" << std::endl;
    session->shutdown();
    sender.shutdown();
}

TEST_F(PenSessionTest, AHostileSenderNeitherBreaksTheServantNorReachesItAfterRemoval)
{
    ScriptedSender sender;
    WinPenReceiverSessionIcePtr session = makeSession(kHangTimeout);
    connect(session, sender);
    ASSERT_TRUE(sender.log().waitFor(ScriptedSender::penName, "connectRemoteSession", 1, 30s));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The logged call alone doesn't promise that the peer proxy is already stored, so it is polled
    // separately, with a deadline.
    while (!sender.pen().peer() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(sender.pen().peer());
    // The checks below need replies and exceptions to come back, which a one-way proxy would not
    // deliver. The unchecked cast makes no remote call of its own.
    const auto servant = KvrCore::DeviceSessionIceIntfPrx::uncheckedCast(sender.pen().peer()->ice_twoway());

    // Out of order: a disconnect before anything else, twice, then switches
    // and a reconnect under an identity nobody serves.
    servant->disconnectRemoteSession();
    // The repeat must be harmless: the session simply stays disconnected.
    servant->disconnectRemoteSession();
    EXPECT_FALSE(session->isConnected());
    servant->disable();
    servant->enable();
    EXPECT_TRUE(servant->isEnabled());
    Ice::Identity nobody;
    nobody.name = "nobody";
    // The session counts as connected from this call alone, even though no object answers to that
    // identity.
    servant->connectRemoteSession(nobody);
    EXPECT_TRUE(session->isConnected());
    // Ice reports a user exception that the operation doesn't declare as UnknownUserException, so
    // a null proxy is turned down by an exception and doesn't bring the servant down.
    EXPECT_THROW(servant->connectRemoteSessionAsProxy(nullptr), Ice::UnknownUserException);

    // Forged counts are refused before they reach the servant.
    struct Case
    {
        int count;
        int present;
    };
    // One moderate count, one above a million's fraction of that size, and the largest signed
    // 32-bit value with no characters behind it at all.
    const Case cases[] = {{1000000, 4}, {0x7fffffff, 0}, {70000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Ice::ByteSeq out;
        // The raw invocation lets the forged bytes through on the sending side. Decoding fails on
        // the receiver, and Ice sends such a local failure back as UnknownLocalException.
        EXPECT_THROW(servant->ice_invoke("connectRemoteSession", Ice::Normal,
                                         forgedIdentity(sender.communicator(), c.count, c.present), out),
                     Ice::UnknownLocalException);
    }
    // An ordinary call still gets its answer, so the forged requests have left both connection and
    // servant usable.
    EXPECT_EQ("WinPenReceiverSessionIce", servant->getSessionName());
    EXPECT_EQ("Unknown", servant->getDeviceId());

    // After removal nothing reaches the session.
    session->removeServant();
    EXPECT_THROW(servant->getSessionName(), Ice::ObjectNotExistException);
    EXPECT_THROW(servant->disconnectRemoteSession(), Ice::ObjectNotExistException);
    EXPECT_THROW(servant->connectRemoteSession(nobody), Ice::ObjectNotExistException);
    session->shutdown();
    sender.shutdown();
}

} // namespace
