// The program's clipboard wiring in a connected session against the scripted
// Sender: the program's device-session factory makes the real clipboard
// device session and pairs it, the program's device redirection hands it to
// the clipboard manager, and content travels between the Sender and a local
// end. The end makers hold a recording local end and a synchronous stand-in
// for the remote end that forwards between the device session and the
// manager.
#include "app/LogCapture.h"
#include "clipboard/ClipboardDeviceSessionIce.h"
#include "clipboard/ClipboardEndMakers.h"
#include "clipboard/ClipboardManager.h"
#include "core/CSlot.h"
#include "program/ProgramDeviceRedirection.h"
#include "program/ProgramDeviceSessionFactory.h"
#include "session/ClipboardSession.h"
#include "session/ConnectTestSupport.h"
#include "session/ReceiverSessionIce.h"
#include "support/ClipboardStandInEnds.h"
#include "support/EventLoop.h"

#include <KvrCore/SessionIceIntf.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using QxTest::ForwardingRemoteClipboard;
using QxTest::RecordedLocalClipboard;
using QxTest::ScriptedClipboardSession;
using QxTest::ScriptedSender;
using Strings = std::vector<std::string>;

class ProgramClipboardTest : public QxSessionTest::ConnectFixture
{
protected:
    ProgramClipboardTest()
    {
        sender = std::make_unique<ScriptedSender>();
        KvrCore::IDeviceSessionFactory::setInstance(
            std::make_shared<Receiver::ProgramDeviceSessionFactory>());
        Receiver::IDeviceRedirection::setInstance(std::make_shared<Receiver::ProgramDeviceRedirection>());
        m_oldLocal =
            KvrClipboard::ClipboardEndMakers::setLocalClipboardMaker([this](KvrClipboard::ClipboardManager*) {
                IceUtil::Handle<RecordedLocalClipboard> end = new RecordedLocalClipboard(liveLocalEnds);
                ++localEndsMade;
                std::lock_guard<std::mutex> lock(m_localMutex);
                m_local = end.get();
                return KvrClipboard::IClipboardPtr(end);
            });
        m_oldRemote = KvrClipboard::ClipboardEndMakers::setRemoteClipboardMaker(
            [](KvrClipboard::ClipboardManager* manager,
               const KvrClipboard::ClipboardDeviceSessionIntfPtr& session) {
                return KvrClipboard::IClipboardPtr(new ForwardingRemoteClipboard(manager, session));
            });
    }
    ~ProgramClipboardTest() override
    {
        for (auto& session : sessions)
            session->destroyDeviceSessions();
        KvrClipboard::ClipboardManager::destroyInstance();
        KvrClipboard::ClipboardEndMakers::setLocalClipboardMaker(m_oldLocal);
        KvrClipboard::ClipboardEndMakers::setRemoteClipboardMaker(m_oldRemote);
        KvrCore::IDeviceSessionFactory::setInstance(nullptr);
        Receiver::IDeviceRedirection::setInstance(nullptr);
    }

    // The local end the maker made last; only while it lives.
    RecordedLocalClipboard* local()
    {
        std::lock_guard<std::mutex> lock(m_localMutex);
        return m_local;
    }

    std::atomic<int> liveLocalEnds{0};
    std::atomic<int> localEndsMade{0};

private:
    KvrClipboard::ClipboardEndMakers::EndMaker m_oldLocal;
    KvrClipboard::ClipboardEndMakers::SessionEndMaker m_oldRemote;
    std::mutex m_localMutex;
    RecordedLocalClipboard* m_local = nullptr;
};

TEST_F(ProgramClipboardTest, ContentTravelsBothWaysBetweenTheSenderAndTheLocalEnd)
{
    sender->offerClipboard();
    ScriptedClipboardSession& remote = sender->clipboard();
    Receiver::ReceiverSession& session = connectedSession();
    ASSERT_TRUE(session.isConnected());
    QxAppTest::LogCapture log(TRACE_DEBUG);

    // The real device session is made and paired; the holder enables it.
    Receiver::ClipboardSession* holder = session.createClipboardSession();
    ASSERT_NE(nullptr, holder);
    ASSERT_TRUE(KvrClipboard::ClipboardDeviceSessionIcePtr::dynamicCast(holder->device()));
    EXPECT_EQ(1u, sender->log().count(ScriptedSender::sessionName, "createClipboardDevice"));
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::clipboardName, "connectRemoteSession", 1, 60s));
    // The call is logged as it arrives; the Sender reaches the receiver's
    // session once it has bound the connection to it.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return remote.peerBindings() >= 1; }, 60000));
    EXPECT_EQ(1, localEndsMade.load());
    holder->enable(true);
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::clipboardName, "enable", 1, 60s));
    EXPECT_EQ(1, remote.askInterfaceVersion());
    RecordedLocalClipboard* localEnd = local();
    ASSERT_NE(nullptr, localEnd);
    EXPECT_TRUE(localEnd->isEnabled()); // the holder switched the clipboard events on

    // A copy on the Sender reaches the local end.
    ASSERT_TRUE(remote.announce({"13"}));
    ASSERT_TRUE(localEnd->waitForLines(1));
    EXPECT_EQ((Strings{"update [13]"}), localEnd->lines());

    // A paste here: the render reaches the Sender as a selection, and its
    // pushed content reaches the local end.
    const Ice::ByteSeq content = {'h', 'e', 'l', 'l', 'o'};
    remote.offer("13", content);
    localEnd->signalRender.emit("13", localEnd);
    ASSERT_TRUE(localEnd->waitForLines(2));
    EXPECT_EQ((Strings{"oneway selectClipboardType 13"}), remote.calls());
    KvrClipboard::ClipboardData pushed;
    pushed.size = 5;
    pushed.data = content;
    pushed.remaining = 0;
    EXPECT_EQ("setData " + ScriptedClipboardSession::recordText(pushed), localEnd->lines()[1]);

    // Switched off: the Sender is told, the local end loses the Sender's list.
    holder->enable(false);
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::clipboardName, "disable", 1, 60s));
    ASSERT_TRUE(localEnd->waitForLines(3));
    EXPECT_EQ("update []", localEnd->lines()[2]);

    // The holder goes: the remote end is removed, and with the last one the
    // local end.
    EXPECT_EQ(1, liveLocalEnds.load());
    session.destroyDeviceSessions();
    EXPECT_EQ(0, liveLocalEnds.load());
    EXPECT_EQ(0, log.count("ERROR - ")) << ::testing::PrintToString(log.lines());
}

TEST_F(ProgramClipboardTest, ASenderWithoutAClipboardDeviceLeavesNoHolderAndTheManagerUncalled)
{
    Receiver::ReceiverSession& session = connectedSession();
    ASSERT_TRUE(session.isConnected());
    QxAppTest::LogCapture log(TRACE_DEBUG);
    EXPECT_EQ(nullptr, session.createClipboardSession());
    EXPECT_EQ(nullptr, session.getClipboardSession());
    EXPECT_EQ(1u, sender->log().count(ScriptedSender::sessionName, "createClipboardDevice"));
    EXPECT_EQ(
        1, log.count("DEBUG - ReceiverSessionIce::createClipboardDevice: device not offered by the Sender"));
    EXPECT_EQ(0, localEndsMade.load());
    EXPECT_EQ(0, log.count("ERROR - ")) << ::testing::PrintToString(log.lines());
}

TEST_F(ProgramClipboardTest, AnUnauthorizedClipboardReachesTheHoldersCallerWithItsErrorLine)
{
    sender->offerClipboard();
    sender->script(ScriptedSender::sessionName, "createClipboardDevice",
                   QxTest::OperationScript().raise(KvrCore::SessionAuthorizeException()));
    Receiver::ReceiverSession& session = connectedSession();
    ASSERT_TRUE(session.isConnected());
    QxAppTest::LogCapture log(TRACE_DEBUG);
    EXPECT_THROW(session.createClipboardSession(), KvrCore::SessionAuthorizeException);
    EXPECT_EQ(nullptr, session.getClipboardSession());
    EXPECT_EQ(
        1, log.count("ERROR - ClipboardSession::ClipboardSession() Exception creating clipboard session. "));
    EXPECT_EQ(0, localEndsMade.load());
}

TEST_F(ProgramClipboardTest, ADeviceSessionOfAnotherKindIsRefusedWithAnErrorLine)
{
    QxAppTest::LogCapture log(TRACE_DEBUG);
    Receiver::ProgramDeviceRedirection redirection;
    KvrCore::SessionIcePtr other =
        Receiver::ProgramDeviceSessionFactory().createPenSession(communicator, nullptr);
    redirection.addRemoteClipboard(other, 1);
    redirection.addRemoteClipboard(nullptr, 1);
    EXPECT_EQ(2, log.count("ERROR - ProgramDeviceRedirection::addRemoteClipboard: "));
    EXPECT_EQ(0, localEndsMade.load());
    other->shutdown();
}

} // namespace
