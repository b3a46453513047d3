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

#include <KvrCore/SessionIceIntf.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using QxTest::ScriptedClipboardSession;
using QxTest::ScriptedSender;
using Strings = std::vector<std::string>;

std::string listText(const Strings& items)
{
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i ? "," : "") + items[i];
    return text + "]";
}

// The local end: records what the manager hands it.
class RecordedLocalClipboard : public KvrClipboard::IClipboard
{
public:
    explicit RecordedLocalClipboard(std::atomic<int>& live) : m_live(live) { ++m_live; }
    ~RecordedLocalClipboard() override { --m_live; }

    void update(const Strings& formats) override { add("update " + listText(formats)); }
    void setData(const KvrClipboard::ClipboardData& data) override
    {
        add("setData " + ScriptedClipboardSession::recordText(data));
    }
    void render(const std::string& format) override { add("render " + format); }
    void setFilter(const std::string& filter) override { add("setFilter " + filter); }
    const std::string& getName() override { return m_name; }
    void stop() override {}
    bool isEnabled() override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    std::string getProxyString() override { return std::string(); }
    void setProxyString(const std::string&) override {}

    Strings lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool waitForLines(std::size_t count) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_lines.size() >= count; });
    }

private:
    void add(std::string line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
        m_changed.notify_all();
    }

    std::atomic<int>& m_live;
    const std::string m_name = "local";
    std::atomic<bool> m_enabled{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Strings m_lines;
};

// The remote end, synchronous: the session's signals become the end's
// signals, the end's operations calls to the Sender. Connects the session to
// the manager as the remote clipboard does.
class ForwardingRemoteClipboard : public KvrClipboard::IClipboard
{
public:
    ForwardingRemoteClipboard(KvrClipboard::ClipboardManager* manager,
                              const KvrClipboard::ClipboardDeviceSessionIntfPtr& session)
        : m_session(KvrClipboard::ClipboardDeviceSessionIcePtr::dynamicCast(session))
    {
        if (!m_session)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        m_name = m_session->getSessionId();
        m_session->signalSetClipboardTypes.connect(&m_typesSlot);
        m_session->signalSelectClipboardType.connect(&m_selectSlot);
        m_session->signalSetClipboardData.connect(&m_dataSlot);
        m_session->signalSessionClosing.connect(manager->removeRemoteClipboardSlot());
        m_session->signalClipboardDisabled.connect(manager->releaseOwnershipSlot());
        m_session->signalClipboardDisabled.connect(&m_disabledSlot);
        m_session->signalClipboardEnabled.connect(&m_enabledSlot);
    }

    void update(const Strings& formats) override { m_session->setClipboardTypes(formats); }
    void setData(const KvrClipboard::ClipboardData& data) override { m_session->setClipboardData(data); }
    void render(const std::string& format) override
    {
        KvrClipboard::ClipboardTypeInfo type;
        type.name = format;
        type.value = 0;
        m_session->selectClipboardType(type);
    }
    void setFilter(const std::string& filter) override { m_session->setClipboardFormatFilterString(filter); }
    const std::string& getName() override { return m_name; }
    void stop() override {}
    bool isEnabled() override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    std::string getProxyString() override { return std::string(); }
    void setProxyString(const std::string&) override {}

private:
    void onTypes(const Strings& types) { signalUpdate.emit(types, this); }
    void onSelect(const KvrClipboard::ClipboardTypeInfo& type) { signalRender.emit(type.name, this); }
    void onData(const KvrClipboard::ClipboardData& data) { signalSetData.emit(data); }
    void onDisabled(const std::string&) { m_enabled = false; }
    void onEnabled() { m_enabled = true; }

    KvrClipboard::ClipboardDeviceSessionIcePtr m_session;
    std::string m_name;
    std::atomic<bool> m_enabled{false};
    using Self = ForwardingRemoteClipboard;
    KvrUtils::CSlot<Self, const Strings&> m_typesSlot{this, &Self::onTypes};
    KvrUtils::CSlot<Self, const KvrClipboard::ClipboardTypeInfo&> m_selectSlot{this, &Self::onSelect};
    KvrUtils::CSlot<Self, const KvrClipboard::ClipboardData&> m_dataSlot{this, &Self::onData};
    KvrUtils::CSlot<Self, const std::string&> m_disabledSlot{this, &Self::onDisabled};
    KvrUtils::CSlot<Self> m_enabledSlot{this, &Self::onEnabled};
};

class ProgramClipboardTest : public QxSessionTest::ConnectFixture
{
protected:
    ProgramClipboardTest()
    {
        sender = std::make_unique<ScriptedSender>();
        KvrCore::IDeviceSessionFactory::setInstance(std::make_shared<Receiver::ProgramDeviceSessionFactory>());
        Receiver::IDeviceRedirection::setInstance(std::make_shared<Receiver::ProgramDeviceRedirection>());
        m_oldLocal = KvrClipboard::ClipboardEndMakers::setLocalClipboardMaker([this](KvrClipboard::ClipboardManager*) {
            IceUtil::Handle<RecordedLocalClipboard> end = new RecordedLocalClipboard(liveLocalEnds);
            ++localEndsMade;
            std::lock_guard<std::mutex> lock(m_localMutex);
            m_local = end.get();
            return KvrClipboard::IClipboardPtr(end);
        });
        m_oldRemote = KvrClipboard::ClipboardEndMakers::setRemoteClipboardMaker(
            [](KvrClipboard::ClipboardManager* manager, const KvrClipboard::ClipboardDeviceSessionIntfPtr& session) {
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
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::clipboardName, "connectRemoteSession", 1, 10s));
    EXPECT_EQ(1, localEndsMade.load());
    holder->enable(true);
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::clipboardName, "enable", 1, 10s));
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
    ASSERT_TRUE(sender->log().waitFor(ScriptedSender::clipboardName, "disable", 1, 10s));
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
    EXPECT_EQ(1, log.count("DEBUG - ReceiverSessionIce::createClipboardDevice: device not offered by the Sender"));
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
    EXPECT_EQ(1, log.count("ERROR - ClipboardSession::ClipboardSession() Exception creating clipboard session. "));
    EXPECT_EQ(0, localEndsMade.load());
}

TEST_F(ProgramClipboardTest, ADeviceSessionOfAnotherKindIsRefusedWithAnErrorLine)
{
    QxAppTest::LogCapture log(TRACE_DEBUG);
    Receiver::ProgramDeviceRedirection redirection;
    KvrCore::SessionIcePtr other = Receiver::ProgramDeviceSessionFactory().createPenSession(communicator, nullptr);
    redirection.addRemoteClipboard(other, 1);
    redirection.addRemoteClipboard(nullptr, 1);
    EXPECT_EQ(2, log.count("ERROR - ProgramDeviceRedirection::addRemoteClipboard: "));
    EXPECT_EQ(0, localEndsMade.load());
    other->shutdown();
}

} // namespace
