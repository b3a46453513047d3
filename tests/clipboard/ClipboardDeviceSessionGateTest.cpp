// The clipboard device session as a gate: in each state, which calls to the
// Sender go out and which of the Sender's calls become signals; the
// interface version in each state; and the signals and INFO lines of enable,
// disable and close.
#include "ClipboardSessionFixture.h"

#include "app/LogCapture.h"
#include "core/TraceLog.h"

#include <algorithm>
#include <cctype>

namespace QxClipboardTest {
namespace {

using QxAppTest::LogCapture;
using QxTest::OperationScript;
using QxTest::ScriptedSender;

// How far a session has got, as enter() brings it there. Broken is a session still enabled whose
// remote side counts as lost after a failed call; Disabled was enabled and then switched off. Of
// the five, Ready alone lets calls through.
enum class GateState { Fresh, Connected, Ready, Broken, Disabled };

const char* gateStateName(GateState state)
{
    switch (state) {
    case GateState::Fresh:
        return "fresh";
    case GateState::Connected:
        return "connected, not enabled";
    case GateState::Ready:
        return "ready";
    case GateState::Broken:
        return "broken";
    case GateState::Disabled:
        return "disabled";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new state is left out.
    return "?";
}

// One dispatch at a time on the Sender: a twoway call to it returns only after
// every earlier call on the same connection has been dispatched.
class ClipboardGateTest : public ClipboardSessionFixture
{
protected:
    ClipboardGateTest() : ClipboardSessionFixture({{"Ice.ThreadPool.Server.Serialize", "1"}}) {}

    // The steps build on each other: Connected pairs, Ready also enables, and Broken and Disabled
    // go on from Ready. The assertions inside end only this helper, so a caller has to check
    // HasFatalFailure() itself.
    void enter(GateState state)
    {
        if (state != GateState::Fresh)
            pair();
        if (state != GateState::Fresh && state != GateState::Connected)
            session->enable();
        if (state == GateState::Broken) {
            // A failed call closes the gate.
            sender.script(ScriptedSender::clipboardName, "getClipboardData",
                          OperationScript().raise(KvrCore::SessionConnectException()));
            ClipboardData data;
            session->getClipboardData(data);
            // The script is taken away again so that the failure happens once, on the way into the
            // state, and does not answer later calls.
            sender.scripts().remove(ScriptedSender::clipboardName, "getClipboardData");
            ASSERT_FALSE(session->isRemoteSessionConnected());
            ASSERT_TRUE(session->isEnabled());
        }
        if (state == GateState::Disabled)
            session->disable();
    }

    // Every call that went out before has reached the Sender.
    void drainToSender()
    {
        // Oneway calls return before the Sender has dispatched them, so reading its list without
        // this round trip could miss the last ones.
        if (session->isConnected())
            senderClipboard().roundTrip();
    }
};

class ClipboardGateMatrixTest : public ClipboardGateTest, public ::testing::WithParamInterface<GateState>
{
};

TEST_P(ClipboardGateMatrixTest, EachStatePassesOrDropsEveryCallInBothDirections)
{
    const ClipboardData hello = clipboardBytes("hello");
    const std::string helloText = QxTest::ScriptedClipboardSession::recordText(hello);
    const std::string emptyText = QxTest::ScriptedClipboardSession::recordText(clipboardRecord(0, {}, 0));
    // Listed in the order the calls are made below, because the whole list is compared. A new call
    // has to go into the same place in both.
    const Strings allSent = {"oneway setClipboardTypes [13]",
                             "oneway selectClipboardType 13",
                             "twoway getClipboardData",
                             "oneway setClipboardFormatFilterString |.+|",
                             "oneway setClipboardChunkSize 4096",
                             "twoway getInterfaceVersion",
                             "oneway setClipboardData " + helloText};
    const Strings allEmitted = {"types [13]",  "types []",   "select 13",         "get",
                                "filter |.+|", "chunk 4096", "data " + helloText, "data " + emptyText};
    // Closed: only the Sender's empty record passes.
    const Strings closedEmitted = {"data " + emptyText};
    // The receiver's own hand-over of the empties passes in every state.
    const Strings handedOver = {"data " + emptyText, "types []"};

    const GateState state = GetParam();
    enter(state);
    if (HasFatalFailure())
        return;
    {
        // The four other states share one expected outcome, so the rest of the test needs only
        // this flag.
        const bool open = state == GateState::Ready;
        // The Sender queues a selected format rather than pushing it.
        senderClipboard().setDelivery(QxTest::ScriptedClipboardSession::Delivery::Pull);
        sender.script(ScriptedSender::clipboardName, "getInterfaceVersion",
                      OperationScript().answer(Ice::Int(5)));
        // Entering the state already made calls, such as enable. Their number is kept so that they
        // can be cut from the front of the list later, and the recorder is cleared for the same
        // reason.
        const std::size_t before = senderClipboard().calls().size();
        recorder->clear();
        LogCapture log(TRACE_DEBUG);

        // Towards the Sender.
        session->setClipboardTypes({"13"});
        KvrClipboard::ClipboardTypeInfo type;
        type.name = "13";
        type.value = 0;
        session->selectClipboardType(type);
        // Values that no answer here carries: 77 and 7 still in place show that the record was not
        // touched, while the Sender's empty record would make both 0.
        ClipboardData asked = clipboardRecord(77, {1, 2}, 7);
        session->getClipboardData(asked);
        session->setClipboardFormatFilterString("|.+|");
        session->setClipboardChunkSize(4096);
        // Starts at a value neither side gives, so 5 must have come from the Sender's script and 1
        // from the receiver itself.
        int version = -5;
        session->getInterfaceVersion(version);
        session->setClipboardData(hello);
        drainToSender();
        Strings sent = senderClipboard().calls();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(open ? allSent : Strings(), sent);
        // The Sender answers its empty record when asked; otherwise the
        // caller's record is left alone.
        EXPECT_EQ(open ? 0 : 77, asked.size);
        EXPECT_EQ(open ? 0 : 7, asked.remaining);
        EXPECT_EQ(open ? 5 : 1, version);

        // From the Sender.
        session->doSetClipboardTypes({"13"});
        session->doSetClipboardTypes({});
        session->doSelectClipboardType(type);
        IceUtil::Handle<CountingClipboardCallback> callback = new CountingClipboardCallback;
        session->doGetClipboardData(callback);
        session->doSetClipboardFormatFilterString("|.+|");
        session->doSetClipboardChunkSize(4096);
        session->doSetClipboardData(hello);
        session->doSetClipboardData(clipboardRecord(0, {}, 0));
        int own = -5;
        session->doGetInterfaceVersion(own);
        // Asked from the Sender's side, the receiver gives its own version 1 in each state, open
        // or closed.
        EXPECT_EQ(1, own);
        session->handOverEmptyClipboardData();
        session->handOverEmptyClipboardTypes();
        // The hand-over comes last, so its lines are appended. A closed gate thus records the
        // empty data twice, once from the Sender and once from the hand-over, and then "types []".
        Strings expected = open ? allEmitted : closedEmitted;
        expected.insert(expected.end(), handedOver.begin(), handedOver.end());
        EXPECT_EQ(expected, recorder->lines());
        // A request dropped at the gate is answered at once with the empty
        // record; a passed one waits for whoever kept it.
        const std::vector<ClipboardData> answers = callback->answers();
        // With the gate open the recorder keeps the callback and does not answer it, so no answer
        // has arrived yet.
        ASSERT_EQ(open ? 0u : 1u, answers.size());
        if (!open) {
            EXPECT_EQ(0, answers[0].size);
            EXPECT_TRUE(answers[0].data.empty());
            EXPECT_EQ(0, answers[0].remaining);
        }
        EXPECT_EQ(0, log.count("ERROR - ")) << ::testing::PrintToString(log.lines());
        // The remote side counts as connected in Connected, Ready and Disabled: being switched off
        // closes the gate without losing the connection.
        EXPECT_EQ(state != GateState::Broken && state != GateState::Fresh,
                  session->isRemoteSessionConnected());
        // Callbacks the recorder kept are answered at the end, so that no passed request is left
        // waiting.
        for (const auto& kept : recorder->takeCallbacks())
            kept->ice_response(clipboardRecord(0, {}, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, ClipboardGateMatrixTest,
    ::testing::Values(GateState::Fresh, GateState::Connected, GateState::Ready, GateState::Broken,
                      GateState::Disabled),
    [](const ::testing::TestParamInfo<GateState>& info) {
        std::string name = gateStateName(info.param);
        // GoogleTest takes only letters, digits and underscores in a parameter's name, so
        // "connected, not enabled" becomes "connectednotenabled".
        name.erase(std::remove_if(name.begin(), name.end(),
                                  [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }),
                   name.end());
        return name;
    });

TEST_F(ClipboardGateTest, EnableSignalsAfterTheSwitchOnceAndLogsItsInfoLine)
{
    LogCapture log(TRACE_INFO);
    // Not connected: the base stays off, yet the ends hear of it; the
    // version is then the receiver's own, without a call.
    session->enable();
    EXPECT_EQ((Strings{"enabled while off"}), recorder->lines());
    EXPECT_EQ(1, log.count("INFO  - ClipboardDeviceSessionIce: clipboard enabled"));
    int version = -1;
    session->getInterfaceVersion(version);
    EXPECT_EQ(1, version);

    pair();
    recorder->clear();
    session->enable();
    session->enable();
    // The text records whether the session was on when the signal came. "while on" shows that the
    // switch came first, and the single line shows that the second enable signalled nothing.
    EXPECT_EQ((Strings{"enabled while on"}), recorder->lines());
    // One line from the enable before pairing and one from the first after it; the repeated enable
    // adds none.
    EXPECT_EQ(2, log.count("INFO  - ClipboardDeviceSessionIce: clipboard enabled"));
    EXPECT_TRUE(sender.log().waitFor(ScriptedSender::clipboardName, "enable", 1, 60s));
    EXPECT_EQ(0, log.count("ERROR - "));
}

TEST_F(ClipboardGateTest, DisableSignalsBeforeTheSwitchOnce)
{
    pair();
    session->enable();
    LogCapture log(TRACE_INFO);
    recorder->clear();
    session->disable();
    session->disable();
    // "while on" shows that the slots are called before the switch goes off, so they still find
    // the session enabled. The second disable finds it off and stays silent.
    EXPECT_EQ((Strings{"disabled own id while on"}), recorder->lines());
    EXPECT_FALSE(session->isEnabled());
    EXPECT_EQ(1, log.count("INFO  - ClipboardDeviceSessionIce: clipboard disabled"));
    EXPECT_TRUE(sender.log().waitFor(ScriptedSender::clipboardName, "disable", 1, 60s));
}

TEST_F(ClipboardGateTest, ABrokenSessionCannotSwitchOffAndSignalsEachDisable)
{
    pair();
    session->enable();
    sender.script(ScriptedSender::clipboardName, "getClipboardData",
                  OperationScript().raise(KvrCore::SessionConnectException()));
    ClipboardData data;
    session->getClipboardData(data);
    ASSERT_FALSE(session->isRemoteSessionConnected());
    LogCapture log(TRACE_INFO);
    recorder->clear();
    session->disable();
    session->disable();
    // The switch stays on while the remote side is lost, so the second disable meets the same
    // state as the first and signals again. Two calls give two signals and two INFO lines, and no
    // disable goes to the Sender.
    EXPECT_EQ((Strings{"disabled own id while on", "disabled own id while on"}), recorder->lines());
    EXPECT_TRUE(session->isEnabled());
    EXPECT_EQ(2, log.count("INFO  - ClipboardDeviceSessionIce: clipboard disabled"));
    EXPECT_EQ(0u, sender.log().count(ScriptedSender::clipboardName, "disable"));
}

TEST_F(ClipboardGateTest, CloseSignalsBeforeTheDisconnectAndThenReachesNoSlot)
{
    pair();
    session->shutdown();
    EXPECT_EQ((Strings{"closing own id connected"}), recorder->lines());
    EXPECT_FALSE(session->isConnected());
    // Emitted by hand after the shutdown: the count stays at 1 only if the recorder's slot is no
    // longer connected.
    session->signalSessionClosing.emit(session->getSessionId());
    EXPECT_EQ(1u, recorder->lines().size());
    EXPECT_TRUE(sender.log().waitFor(ScriptedSender::clipboardName, "disconnectRemoteSession", 1, 60s));
}

TEST_F(ClipboardGateTest, AFreshSessionIsNamedAndDisabled)
{
    EXPECT_EQ("ClipboardDeviceSessionIce", session->getSessionName());
    EXPECT_FALSE(session->isEnabled());
    EXPECT_FALSE(session->isConnected());
}

} // namespace
} // namespace QxClipboardTest
