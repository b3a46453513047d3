#pragma once
// What the plug-in objects meet in the receiver, in test form: a director
// with a table of scripted sessions and windows, channel device sessions
// that record what is sent and echo two-way messages reversed, a
// scroll-area display window, recording listeners, and a way to call a
// plug-in object from a thread of its own while the test's main thread runs
// the GUI event loop.
#include "core/CustomEventObject.h"
#include "core/Exception.h"
#include "director/DirectorDoubles.h"
#include "plugins/IDisplayWindowListener.h"
#include "plugins/IPluginDirector.h"
#include "plugins/IPluginViewWindow.h"
#include "plugins/IReceiverSessionListener.h"
#include "plugins/IReceiverSessionManagerListener.h"
#include "plugins/IVirtualChannel.h"
#include "plugins/IVirtualChannelListener.h"
#include "session/VirtualChannelOpener.h"
#include "session/VirtualChannelSession.h"
#include "session/VirtualChannelSessionIntf.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>

namespace QxPluginTest {

using DirectorTest::CallLog;

// Runs the call on a thread of its own, as an adapter's thread would, while
// this (the GUI) thread handles events; returns its result or rethrows its
// exception.
template <class Call> auto onPluginThread(Call call) -> decltype(call())
{
    auto result = std::async(std::launch::async, std::move(call));
    const bool finished = QxTest::processEventsUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        30000);
    if (!finished) {
        ADD_FAILURE() << "the plug-in call did not return";
        // Frees the waiting call instead of hanging the suite.
        Utilities::CustomEventObject::setShutdownStarted(true);
    }
    return result.get();
}

// Deletes what was released towards the GUI thread.
inline void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The device session of one channel: records messages towards the Sender,
// answers two-way ones with the bytes reversed, and hands the Sender's side
// to the attached plug-in channel.
class ScriptedChannelDevice : public KvrCore::VirtualChannelSessionIntf
{
public:
    ScriptedChannelDevice(const std::string& id, const std::string& type) : m_id(id), m_type(type) {}

    // While false, sends raise as a device session does when it is not
    // paired with the Sender's side.
    std::atomic<bool> sending{true};
    std::atomic<bool> peerReady{false};
    std::atomic<int> readyToSendCalls{0};
    // Runs in each two-way call to the Sender (sendMsgSync, isReadyToSend)
    // on the calling thread, before the answer: a Sender that holds it.
    // Set before the calls begin.
    std::function<void()> whileAsked;

    std::vector<Ice::ByteSeq> sent() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    boost::shared_ptr<KvrPlugin::IVirtualChannel> attached() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_attached;
    }

    std::string getType() override { return m_type; }
    void sendMsgAsync(const Ice::ByteSeq& message) override
    {
        if (!sending)
            throw Utilities::Exception("the channel is not connected");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back(message);
    }
    Ice::ByteSeq sendMsgSync(const Ice::ByteSeq& message) override
    {
        if (whileAsked)
            whileAsked();
        if (!sending)
            throw Utilities::Exception("the channel is not connected");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.push_back(message);
        }
        return Ice::ByteSeq(message.rbegin(), message.rend());
    }
    void doSendMsgAsync(const std::vector<char>& message) override { attached()->doSendMsgAsync(message); }
    void doSendMsgSync(const std::vector<char>& message, std::vector<char>& reply) override
    {
        attached()->doSendMsgSync(message, reply);
    }
    void setVirtualChannel(const boost::shared_ptr<KvrPlugin::IVirtualChannel>& channel) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_attached = channel;
    }
    void readyToSend() override { ++readyToSendCalls; }
    void doReadyToSend() override
    {
        if (auto channel = attached())
            channel->doReadyToSend();
    }
    bool isReadyToSend() override
    {
        if (whileAsked)
            whileAsked();
        return peerReady;
    }
    bool doIsReadyToSend() override
    {
        auto channel = attached();
        return channel && channel->hasListener();
    }

    std::string getSessionId() override { return m_id; }
    std::string getSessionName() override { return "VirtualChannelSessionIce"; }
    std::string getSessionDescription() override { return std::string(); }
    std::string getStatus() override { return std::string(); }
    void disconnect() override {}
    void setDisconnected() override {}
    bool isConnected() override { return true; }
    bool isRemoteSessionConnected() override { return true; }
    bool getReservedFlag() override { return false; }
    int32_t getReservedValue() override { return 0; }
    Ice::ObjectPrx createServant(const std::string&, const std::string&, const std::string&) override
    {
        return nullptr;
    }
    void removeServant() override {}
    void enable() override {}
    void disable() override {}
    bool isEnabled() override { return true; }
    void setTimeout(int) override {}
    int getTimeout() override { return -1; }
    bool isSecure() override { return true; }
    uint64_t getBytesSent() override { return 0; }
    uint64_t getBytesReceived() override { return 0; }
    void shutdown() override {}
    void addFacet(const Ice::ObjectPtr&, const std::string&) override {}

private:
    const std::string m_id;
    const std::string m_type;
    mutable std::mutex m_mutex;
    std::vector<Ice::ByteSeq> m_sent;
    boost::shared_ptr<KvrPlugin::IVirtualChannel> m_attached;
};
typedef IceUtil::Handle<ScriptedChannelDevice> ScriptedChannelDevicePtr;

// A scripted session with virtual channels: the plug-in's channels are made
// while connected and announced to nobody; the Sender's are announced, and
// so is a removed channel.
class ChannelSession : public DirectorTest::ScriptedSession
{
public:
    explicit ChannelSession(int number) : ScriptedSession(number) {}
    ~ChannelSession() override
    {
        std::lock_guard<std::mutex> lock(m_channelMutex);
        m_channels.clear();
    }

    // A channel the Sender opens; returns its id.
    std::string openSenderChannel(const std::string& type)
    {
        const std::string id = nextId();
        addVirtualChannelSession(std::make_unique<Receiver::VirtualChannelSession>(this, device(id, type)));
        return id;
    }
    void removeChannel(const std::string& id)
    {
        std::unique_ptr<Receiver::VirtualChannelSession> removed;
        {
            std::lock_guard<std::mutex> lock(m_channelMutex);
            auto found = std::find_if(m_channels.begin(), m_channels.end(),
                                      [&](const auto& channel) { return channel->getSessionId() == id; });
            if (found == m_channels.end())
                return;
            removed = std::move(*found);
            m_channels.erase(found);
        }
        std::string gone = id;
        m_onVirtualChannelDestroyed.emit(&gone);
    }
    ScriptedChannelDevicePtr deviceOf(const std::string& id)
    {
        std::lock_guard<std::mutex> lock(m_channelMutex);
        auto found = m_devices.find(id);
        return found == m_devices.end() ? nullptr : found->second;
    }

    Receiver::VirtualChannelSession* createVirtualChannelSession(const std::string& type) override
    {
        if (!connected)
            return nullptr;
        auto channel = std::make_unique<Receiver::VirtualChannelSession>(this, device(nextId(), type));
        std::lock_guard<std::mutex> lock(m_channelMutex);
        m_channels.push_back(std::move(channel));
        return m_channels.back().get();
    }
    // Runs in each opening of a plug-in's channel on the opening thread,
    // before the Sender's answer: a Sender that holds it. Set before the
    // openings begin.
    std::function<void()> whileOpening;
    // Channels opened but not adopted, which the opener discarded.
    std::atomic<int> discarded{0};

    // Opens channels as the Sender's side answers them; one connection's
    // openers only (a reconnect makes a new one).
    class Opener : public Receiver::VirtualChannelOpener
    {
    public:
        Opener(ChannelSession& session, int connection) : m_session(session), m_connection(connection) {}
        KvrCore::VirtualChannelSessionIntfPtr open(const std::string& type) override
        {
            if (m_session.whileOpening)
                m_session.whileOpening();
            return m_session.device(m_session.nextId(), type);
        }
        void discard(const KvrCore::VirtualChannelSessionIntfPtr&) override { ++m_session.discarded; }
        int connection() const { return m_connection; }

    private:
        ChannelSession& m_session;
        const int m_connection;
    };
    // A new connection: openers taken before no longer count.
    void reconnected() { ++m_connection; }

    std::shared_ptr<Receiver::VirtualChannelOpener> virtualChannelOpener() override
    {
        if (!connected)
            return nullptr;
        return std::make_shared<Opener>(*this, m_connection);
    }
    std::shared_ptr<Receiver::VirtualChannelSession>
    adoptVirtualChannel(Receiver::VirtualChannelOpener& opener,
                        const KvrCore::VirtualChannelSessionIntfPtr& device) override
    {
        auto* own = dynamic_cast<Opener*>(&opener);
        if (!connected || !own || own->connection() != m_connection || !device)
            return nullptr;
        auto channel = std::make_unique<Receiver::VirtualChannelSession>(this, device, false);
        std::lock_guard<std::mutex> lock(m_channelMutex);
        m_channels.push_back(std::move(channel));
        return std::shared_ptr<Receiver::VirtualChannelSession>(m_channels.back().get(),
                                                                [](Receiver::VirtualChannelSession*) {});
    }

    Receiver::VirtualChannelSession* getVirtualChannelSession(const std::string& id) override
    {
        std::lock_guard<std::mutex> lock(m_channelMutex);
        for (const auto& channel : m_channels)
            if (channel->getSessionId() == id)
                return channel.get();
        throw Utilities::Exception("ReceiverSession::getVirtualChannelSession: Virtual channel not found.");
    }
    std::vector<Receiver::VirtualChannelSession*> getVirtualChannelSessions() override
    {
        std::lock_guard<std::mutex> lock(m_channelMutex);
        std::vector<Receiver::VirtualChannelSession*> channels;
        for (const auto& channel : m_channels)
            channels.push_back(channel.get());
        return channels;
    }
    void addVirtualChannelSession(std::unique_ptr<Receiver::VirtualChannelSession> channel) override
    {
        std::string id = channel->getSessionId();
        std::string type = channel->getType();
        {
            std::lock_guard<std::mutex> lock(m_channelMutex);
            m_channels.push_back(std::move(channel));
        }
        m_onVirtualChannelCreated.emit(&id, &type);
    }

private:
    std::string nextId()
    {
        std::lock_guard<std::mutex> lock(m_channelMutex);
        return "channel-" + std::to_string(getSessionNumber()) + "-" + std::to_string(++m_made);
    }
    ScriptedChannelDevicePtr device(const std::string& id, const std::string& type)
    {
        ScriptedChannelDevicePtr device = new ScriptedChannelDevice(id, type);
        std::lock_guard<std::mutex> lock(m_channelMutex);
        m_devices[id] = device;
        return device;
    }

    std::mutex m_channelMutex;
    std::atomic<int> m_connection{0};
    int m_made = 0;
    std::vector<std::unique_ptr<Receiver::VirtualChannelSession>> m_channels;
    std::map<std::string, ScriptedChannelDevicePtr> m_devices;
};

// A session's display window: a scroll area over a 4000 x 4000 view. Show
// and hide come from its events, the scroll notices from its scroll bars,
// and the resize notice when a frame drag ends.
class ScrollViewWindow : public Receiver::IPluginViewWindow
{
public:
    ScrollViewWindow()
    {
        auto* view = new QWidget;
        view->setFixedSize(4000, 4000);
        m_area.setWidget(view);
        m_area.installEventFilter(this);
        connect(m_area.horizontalScrollBar(), &QScrollBar::valueChanged, this,
                &IPluginViewWindow::signalOnScrollX);
        connect(m_area.verticalScrollBar(), &QScrollBar::valueChanged, this,
                &IPluginViewWindow::signalOnScrollY);
    }

    QScrollArea& area() { return m_area; }
    void endFrameDrag() { Q_EMIT signalOnResize(); }
    // How many objects listen to the horizontal scroll notice.
    int receiversOfScrollX() const { return receivers(SIGNAL(signalOnScrollX())); }

    QWidget* viewport() const override { return m_area.viewport(); }
    QScrollBar* horizontalScrollBar() const override { return m_area.horizontalScrollBar(); }
    QScrollBar* verticalScrollBar() const override { return m_area.verticalScrollBar(); }
    bool isVisible() const override { return m_area.isVisible(); }
    int width() const override { return m_area.width(); }
    int height() const override { return m_area.height(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_area && event->type() == QEvent::Show)
            Q_EMIT signalOnShow();
        if (watched == &m_area && event->type() == QEvent::Hide)
            Q_EMIT signalOnHide();
        return false;
    }

private:
    QScrollArea m_area;
};

// The director's session and window tables. While `broken` holds a text,
// every session look-up throws it.
class FakePluginDirector : public Receiver::IPluginDirector
{
public:
    std::string broken;

    void addSession(Receiver::IReceiverSession* session)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions[session->getSessionNumber()] = session;
    }
    void removeSession(int number)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions.erase(number);
    }
    void addWindow(int number, Receiver::IPluginViewWindow* window)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_windows[number] = window;
    }
    void removeWindow(int number)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_windows.erase(number);
    }

    Receiver::IReceiverSession* getSession(int number) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!broken.empty())
            throw std::runtime_error(broken);
        auto found = m_sessions.find(number);
        if (found == m_sessions.end())
            throw Utilities::Exception("UIDirector::getSession: Session not found.");
        return found->second;
    }
    std::vector<Receiver::IReceiverSession*> getSessions() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!broken.empty())
            throw std::runtime_error(broken);
        std::vector<Receiver::IReceiverSession*> sessions;
        for (const auto& entry : m_sessions)
            sessions.push_back(entry.second);
        return sessions;
    }
    Receiver::IPluginViewWindow* getDisplayViewWindow(int number) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_windows.find(number);
        if (found == m_windows.end())
            throw Utilities::Exception("UIDirector::getDisplayViewWindow: Display view window not found.");
        return found->second;
    }
    KvrUtils::CSignal<int>& sessionCreated() override { return m_sessionCreated; }

private:
    std::mutex m_mutex;
    std::map<int, Receiver::IReceiverSession*> m_sessions;
    std::map<int, Receiver::IPluginViewWindow*> m_windows;
    KvrUtils::CSignal<int> m_sessionCreated;
};

class RecordingManagerListener : public KvrPlugin::IReceiverSessionManagerListener
{
public:
    CallLog calls;
    void onSessionCreated(const std::string& id) override { calls.add("onSessionCreated(" + id + ")"); }
    void onSessionDestroyed(const std::string& id) override { calls.add("onSessionDestroyed(" + id + ")"); }
};

class RecordingSessionListener : public KvrPlugin::IReceiverSessionListener
{
public:
    CallLog calls;
    void onConnected() override { calls.add("onConnected"); }
    void onDisconnected() override { calls.add("onDisconnected"); }
    void onVirtualChannelCreated(const std::string& id, const std::string& type) override
    {
        calls.add("onVirtualChannelCreated(" + id + "," + type + ")");
    }
    void onVirtualChannelDestroyed(const std::string& id) override
    {
        calls.add("onVirtualChannelDestroyed(" + id + ")");
    }
};

// Records the Sender's messages and answers two-way ones with "re:" and the
// message; throws from every call while `failing` is set.
class RecordingChannelListener : public KvrPlugin::IVirtualChannelListener
{
public:
    CallLog calls;
    std::atomic<bool> failing{false};

    std::vector<std::vector<char>> messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

    void onReadyToSend() override
    {
        calls.add("onReadyToSend");
        failIfAsked();
    }
    void onMsgAsync(const std::vector<char>& message) override
    {
        record(message);
        calls.add("onMsgAsync");
        failIfAsked();
    }
    void onMsgSync(const std::vector<char>& message, std::vector<char>& reply) override
    {
        record(message);
        calls.add("onMsgSync");
        failIfAsked();
        reply.assign({'r', 'e', ':'});
        reply.insert(reply.end(), message.begin(), message.end());
    }

private:
    void record(const std::vector<char>& message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(message);
    }
    void failIfAsked()
    {
        if (failing)
            throw std::runtime_error("the plug-in's listener failed");
    }

    mutable std::mutex m_mutex;
    std::vector<std::vector<char>> m_messages;
};

class RecordingWindowListener : public KvrPlugin::IDisplayWindowListener
{
public:
    CallLog calls;
    void onShow() override { calls.add("onShow"); }
    void onHide() override { calls.add("onHide"); }
    void onResize() override { calls.add("onResize"); }
    void onMove() override { calls.add("onMove"); }
    void onRescale() override { calls.add("onRescale"); }
};

} // namespace QxPluginTest
