#pragma once
// Clipboard ends for tests and benchmarks that run the clipboard manager
// without the local desktop clipboard or the remote clipboard's worker: a
// local end that records what the manager hands it, and a synchronous remote
// end that forwards between a clipboard device session and the manager (the
// session's signals become the end's signals, the end's operations calls to
// the Sender) and connects the session to the manager as the remote
// clipboard does. Users link qxclipboard.
#include "clipboard/ClipboardDeviceSessionIce.h"
#include "clipboard/ClipboardManager.h"
#include "core/CSlot.h"
#include "support/ScriptedClipboardSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace QxTest {

// What both stand-in ends share: a name, the enabled flag, no thread and no
// proxy string.
class StandInClipboardEnd : public KvrClipboard::IClipboard
{
public:
    explicit StandInClipboardEnd(std::string name) : m_name(std::move(name)) {}

    const std::string& getName() override { return m_name; }
    void stop() override {}
    bool isEnabled() override { return m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    std::string getProxyString() override { return std::string(); }
    void setProxyString(const std::string&) override {}

protected:
    std::atomic<bool> m_enabled{false};

private:
    const std::string m_name;
};

// The local end: records what the manager hands it as lines, and counts the
// data bytes. The live count goes up while the end exists. Without lines the
// records are counted only (for volume).
class RecordedLocalClipboard : public StandInClipboardEnd
{
public:
    using Strings = std::vector<std::string>;

    explicit RecordedLocalClipboard(std::atomic<int>& live, bool keepLines = true)
        : StandInClipboardEnd("local"), m_live(live), m_keepLines(keepLines)
    {
        ++m_live;
    }
    ~RecordedLocalClipboard() override { --m_live; }

    void update(const Strings& formats) override
    {
        std::string text = "update [";
        for (std::size_t i = 0; i < formats.size(); ++i)
            text += (i ? "," : "") + formats[i];
        add(text + "]");
    }
    void setData(const KvrClipboard::ClipboardData& data) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes += data.data.size();
        }
        if (m_keepLines)
            add("setData " + ScriptedClipboardSession::recordText(data));
        else
            m_changed.notify_all();
    }
    void render(const std::string& format) override { add("render " + format); }
    void setFilter(const std::string& filter) override { add("setFilter " + filter); }

    Strings lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool waitForLines(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_lines.size() >= count; });
    }
    // Waits until the data received adds up to at least the bytes.
    bool waitForBytes(std::uint64_t bytes, std::chrono::milliseconds limit) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_bytes >= bytes; });
    }
    void resetBytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytes = 0;
    }

private:
    void add(std::string line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(std::move(line));
        m_changed.notify_all();
    }

    std::atomic<int>& m_live;
    const bool m_keepLines;
    std::uint64_t m_bytes = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Strings m_lines;
};

// The remote end, synchronous: the session's signals become the end's
// signals, the end's operations calls to the Sender. Connects the session to
// the manager as the remote clipboard does.
class ForwardingRemoteClipboard : public StandInClipboardEnd
{
public:
    using Strings = std::vector<std::string>;

    ForwardingRemoteClipboard(KvrClipboard::ClipboardManager* manager,
                              const KvrClipboard::ClipboardDeviceSessionIntfPtr& session)
        : StandInClipboardEnd(idOf(session)),
          m_session(KvrClipboard::ClipboardDeviceSessionIcePtr::dynamicCast(session))
    {
        if (!m_session)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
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

private:
    static std::string idOf(const KvrClipboard::ClipboardDeviceSessionIntfPtr& session)
    {
        if (!session)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        return session->getSessionId();
    }
    void onTypes(const Strings& types) { signalUpdate.emit(types, this); }
    void onSelect(const KvrClipboard::ClipboardTypeInfo& type) { signalRender.emit(type.name, this); }
    void onData(const KvrClipboard::ClipboardData& data) { signalSetData.emit(data); }
    void onDisabled(const std::string&) { m_enabled = false; }
    void onEnabled() { m_enabled = true; }

    KvrClipboard::ClipboardDeviceSessionIcePtr m_session;
    using Self = ForwardingRemoteClipboard;
    KvrUtils::CSlot<Self, const Strings&> m_typesSlot{this, &Self::onTypes};
    KvrUtils::CSlot<Self, const KvrClipboard::ClipboardTypeInfo&> m_selectSlot{this, &Self::onSelect};
    KvrUtils::CSlot<Self, const KvrClipboard::ClipboardData&> m_dataSlot{this, &Self::onData};
    KvrUtils::CSlot<Self, const std::string&> m_disabledSlot{this, &Self::onDisabled};
    KvrUtils::CSlot<Self> m_enabledSlot{this, &Self::onEnabled};
};

} // namespace QxTest
