#pragma once
// A remote clipboard end made by the clipboard manager over a clipboard
// device session paired with the scripted Sender, and a local end that keeps
// the records it is handed and can hold the worker that hands them over.
#include "ClipboardSessionFixture.h"
#include "RecordingClipboardEnd.h"

#include "clipboard/ClipboardEndMakers.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/RemoteCpb.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace QxClipboardTest {

// The local end: records as RecordingClipboardEnd does and keeps the
// records' bytes. While held, setData waits (on the caller's thread, the
// remote end's worker) until released, however long that takes: a hold that
// let go by itself would let the worker run on in the middle of a slow test.
// The fixture releases it as it goes.
class CollectingLocalEnd : public ClipboardTesting::RecordingClipboardEnd
{
public:
    CollectingLocalEnd() : RecordingClipboardEnd("Local clipboard") {}

    void setData(const ClipboardData& data) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_arrivals;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held; });
        m_records.push_back(data);
        lock.unlock();
        RecordingClipboardEnd::setData(data);
    }

    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    // Waits until count records have reached setData (held or not).
    bool waitForArrivals(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_arrivals >= count; });
    }
    std::vector<ClipboardData> records()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    // The bytes of the records, put together.
    Ice::ByteSeq content()
    {
        Ice::ByteSeq bytes;
        for (const ClipboardData& record : records())
            bytes.insert(bytes.end(), record.data.begin(), record.data.end());
        return bytes;
    }
    void clearRecords()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
        m_arrivals = 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ClipboardData> m_records;
    std::size_t m_arrivals = 0;
    bool m_held = false;
};

inline Ice::ByteSeq patternBytes(std::size_t size, Ice::Byte last)
{
    Ice::ByteSeq bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<Ice::Byte>(1 + i % 251);
    if (size)
        bytes.back() = last;
    return bytes;
}

inline ClipboardData wholeRecord(const Ice::ByteSeq& bytes, int remaining = 0)
{
    return clipboardRecord(static_cast<int>(bytes.size()), bytes, remaining);
}

inline std::string pieceText(const ClipboardData& data)
{
    return std::to_string(data.size) + "/" + std::to_string(data.remaining);
}

// The Sender's interface version is scripted before the session is enabled.
// The Sender dispatches one call at a time, so what it logs keeps the order
// of the connection.
class RemoteClipboardFixture : public ClipboardSessionFixture
{
protected:
    explicit RemoteClipboardFixture(std::chrono::milliseconds answerWait = std::chrono::milliseconds(300),
                                    std::uint64_t trafficLimit = KvrClipboard::RemoteCpb::queuedTrafficLimit)
        : ClipboardSessionFixture({{"Ice.ThreadPool.Server.Serialize", "1"}})
    {
        KvrClipboard::ClipboardManager::destroyInstance();
        using KvrClipboard::ClipboardEndMakers;
        m_oldLocal = ClipboardEndMakers::setLocalClipboardMaker(
            [this](KvrClipboard::ClipboardManager*) { return KvrClipboard::IClipboardPtr(local); });
        m_oldRemote = ClipboardEndMakers::setRemoteClipboardMaker(
            [this, answerWait, trafficLimit](KvrClipboard::ClipboardManager* manager,
                                             const KvrClipboard::ClipboardDeviceSessionIntfPtr& made) {
                KvrClipboard::IClipboardPtr end =
                    KvrClipboard::RemoteCpb::make(manager, made, answerWait, trafficLimit);
                remote = KvrClipboard::RemoteCpbPtr::dynamicCast(end).get();
                return end;
            });
    }

    ~RemoteClipboardFixture() override
    {
        // A test that failed while it held the worker: the manager joins it.
        local->release();
        KvrClipboard::ClipboardManager::destroyInstance();
        remote = nullptr;
        using KvrClipboard::ClipboardEndMakers;
        ClipboardEndMakers::setLocalClipboardMaker(m_oldLocal);
        ClipboardEndMakers::setRemoteClipboardMaker(m_oldRemote);
        local->stop();
    }

    // Pairs, adds the session to the manager, enables it and waits until the
    // remote end knows the Sender's interface version.
    void start(int version = 1, int timeout = 10000)
    {
        sender.script(QxTest::ScriptedSender::clipboardName, "getInterfaceVersion",
                      QxTest::OperationScript().answer(Ice::Int(version)));
        pair(timeout);
        manager()->addRemoteClipboard(session, KvrClipboard::ClipboardManager::LocalDesktop);
        ASSERT_NE(nullptr, remote);
        session->enable();
        ASSERT_TRUE(senderClipboard().waitForCalls(1, 60s));
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return remote->interfaceVersion() == version; }, 60000));
        recorder->clear();
    }

    static KvrClipboard::ClipboardManager* manager() { return KvrClipboard::ClipboardManager::instance(); }

    // Calls the Sender has received so far that contain the text.
    std::size_t senderCalls(const std::string& text)
    {
        std::size_t found = 0;
        for (const std::string& call : senderClipboard().calls())
            found += call.find(text) != std::string::npos ? 1 : 0;
        return found;
    }

    IceUtil::Handle<CollectingLocalEnd> local = new CollectingLocalEnd();
    KvrClipboard::RemoteCpb* remote = nullptr;

private:
    KvrClipboard::ClipboardEndMakers::EndMaker m_oldLocal;
    KvrClipboard::ClipboardEndMakers::SessionEndMaker m_oldRemote;
};

} // namespace QxClipboardTest
