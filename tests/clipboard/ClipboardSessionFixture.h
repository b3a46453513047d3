#pragma once
// A receiver-side clipboard device session against the scripted Sender's
// clipboard device session, each on its own communicator, and a recorder on
// all nine of the session's signals.
#include "clipboard/ClipboardDeviceSessionIce.h"
#include "core/CSlot.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QxClipboardTest {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using KvrClipboard::AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr;
using KvrClipboard::ClipboardData;

inline ClipboardData clipboardRecord(int size, const Ice::ByteSeq& bytes, int remaining)
{
    ClipboardData data;
    data.size = size;
    data.data = bytes;
    data.remaining = remaining;
    return data;
}

inline ClipboardData clipboardBytes(const std::string& text)
{
    return clipboardRecord(static_cast<int>(text.size()), Ice::ByteSeq(text.begin(), text.end()), 0);
}

inline std::string joined(const Strings& items)
{
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i ? "," : "") + items[i];
    return text + "]";
}

// A getClipboardData callback that counts its answers.
class CountingClipboardCallback : public KvrClipboard::AMD_ClipboardDeviceSessionIceIntf_getClipboardData
{
public:
    void ice_response(const ClipboardData& data) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.push_back(data);
    }
    void ice_exception(const std::exception&) override { ++m_exceptions; }
    void ice_exception() override { ++m_exceptions; }

    std::vector<ClipboardData> answers() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answers;
    }
    int exceptions() const { return m_exceptions; }

private:
    mutable std::mutex m_mutex;
    std::vector<ClipboardData> m_answers;
    std::atomic<int> m_exceptions{0};
};

// Records every signal of a session as one line; keeps the getClipboardData
// callbacks it is handed, as the remote clipboard end does.
class ClipboardSignalRecorder
{
public:
    explicit ClipboardSignalRecorder(KvrClipboard::ClipboardDeviceSessionIce& session) : m_session(session)
    {
        session.signalSetClipboardTypes.connect(&m_types);
        session.signalSelectClipboardType.connect(&m_select);
        session.signalGetClipboardData.connect(&m_get);
        session.signalSetClipboardFormatFilterString.connect(&m_filter);
        session.signalSetClipboardChunkSize.connect(&m_chunk);
        session.signalSetClipboardData.connect(&m_data);
        session.signalSessionClosing.connect(&m_closing);
        session.signalClipboardDisabled.connect(&m_disabled);
        session.signalClipboardEnabled.connect(&m_enabled);
    }

    Strings lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }
    std::vector<AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr> takeCallbacks()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr> kept;
        kept.swap(m_callbacks);
        return kept;
    }
    bool waitForLines(std::size_t count, std::chrono::milliseconds limit = 60s) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_lines.size() >= count; });
    }

private:
    void add(std::string line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
        m_changed.notify_all();
    }
    void onTypes(const Strings& types) { add("types " + joined(types)); }
    void onSelect(const KvrClipboard::ClipboardTypeInfo& type) { add("select " + type.name); }
    void onGet(const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callbacks.push_back(callback);
        m_lines.push_back("get");
        m_changed.notify_all();
    }
    void onFilter(const std::string& filter) { add("filter " + filter); }
    void onChunk(int size) { add("chunk " + std::to_string(size)); }
    void onData(const ClipboardData& data)
    {
        add("data " + QxTest::ScriptedClipboardSession::recordText(data));
    }
    // The session's state is part of the line: closing comes before the
    // disconnect, disabled before the switch, enabled after it.
    void onClosing(const std::string& id)
    {
        add(std::string("closing ") + (id == m_session.getSessionId() ? "own id" : "other id") +
            (m_session.isConnected() ? " connected" : " unconnected"));
    }
    void onDisabled(const std::string& id)
    {
        add(std::string("disabled ") + (id == m_session.getSessionId() ? "own id" : "other id") +
            (m_session.isEnabled() ? " while on" : " while off"));
    }
    void onEnabled() { add(std::string("enabled") + (m_session.isEnabled() ? " while on" : " while off")); }

    KvrClipboard::ClipboardDeviceSessionIce& m_session;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Strings m_lines;
    std::vector<AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr> m_callbacks;

    using Self = ClipboardSignalRecorder;
    KvrUtils::CSlot<Self, const Strings&> m_types{this, &Self::onTypes};
    KvrUtils::CSlot<Self, const KvrClipboard::ClipboardTypeInfo&> m_select{this, &Self::onSelect};
    KvrUtils::CSlot<Self, const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr&> m_get{this,
                                                                                              &Self::onGet};
    KvrUtils::CSlot<Self, const std::string&> m_filter{this, &Self::onFilter};
    KvrUtils::CSlot<Self, int> m_chunk{this, &Self::onChunk};
    KvrUtils::CSlot<Self, const ClipboardData&> m_data{this, &Self::onData};
    KvrUtils::CSlot<Self, const std::string&> m_closing{this, &Self::onClosing};
    KvrUtils::CSlot<Self, const std::string&> m_disabled{this, &Self::onDisabled};
    KvrUtils::CSlot<Self> m_enabled{this, &Self::onEnabled};
};

// The receiver's communicator and adapter, the scripted Sender offering its
// clipboard device session, and the receiver's clipboard device session.
// The session's time-out bounds its calls; setting up its connection has a
// hang guard of its own, so that the short time-outs some tests give their
// held calls never turn a slow connection set-up (under load) into a
// failed pairing.
class ClipboardSessionFixture : public ::testing::Test
{
protected:
    // Extra properties for each side's communicator.
    explicit ClipboardSessionFixture(const QxTest::IceProperties& senderProperties = {},
                                     QxTest::IceProperties receiverProperties = {})
        : sender(senderProperties),
          communicator(QxTest::makeIceCommunicator(withReceiverDefaults(std::move(receiverProperties)))),
          adapter(
              communicator->createObjectAdapterWithEndpoints("ReceiverClipboard", "tcp -h 127.0.0.1 -p 0"))
    {
        adapter->activate();
        session = KvrClipboard::ClipboardDeviceSessionIce::create(communicator, adapter);
        recorder = std::make_unique<ClipboardSignalRecorder>(*session);
    }

    ~ClipboardSessionFixture() override
    {
        recorder.reset();
        if (session)
            session->shutdown();
        session = nullptr;
        sender.shutdown();
        communicator->destroy();
    }

    static QxTest::IceProperties withReceiverDefaults(QxTest::IceProperties properties)
    {
        properties.insert({"Ice.Warn.Dispatch", "0"});
        properties.insert({"Ice.Override.ConnectTimeout", "60000"});
        return properties;
    }

    // Pairs the session with the Sender's clipboard device session, as the
    // receiver session does, and waits until the Sender knows its peer.
    void pair(int timeout = 10000)
    {
        session->setTimeout(timeout);
        session->connect(
            sender.proxyOn<KvrCore::SessionIceIntfPrx>(communicator, QxTest::ScriptedSender::clipboardName),
            adapter, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        ASSERT_TRUE(QxTest::processEventsUntil([this] { return bool(sender.clipboard().peer()); }, 60000));
    }

    // Paired and enabled, with the enable signal out of the recorder.
    void pairReady(int timeout = 10000)
    {
        pair(timeout);
        session->enable();
        recorder->clear();
    }

    QxTest::ScriptedClipboardSession& senderClipboard() { return sender.clipboard(); }

    QxTest::ScriptedSender sender;
    Ice::CommunicatorPtr communicator;
    Ice::ObjectAdapterPtr adapter;
    KvrClipboard::ClipboardDeviceSessionIcePtr session;
    std::unique_ptr<ClipboardSignalRecorder> recorder;
};

} // namespace QxClipboardTest
