/*
 * Turns calls and signals into short texts in a WaitingLog, so that tests can compare whole
 * sequences as lists of strings. The servant and both signal recorders build their texts with the
 * same helpers, so an event reads the same on either side of a connection. Entries are added on
 * Ice or worker threads, while the test thread blocks in waitForCount and then reads a copy. A raw
 * peer needs the proxy string of a running end and is not registered until the test asks for it. A
 * recorder sees only what is emitted after its construction, so it has to be made before the
 * action under test.
 */
#pragma once
// Shared pieces of the clipboard proxy tests: a log that a test can wait on, a
// recording servant of the proxy interface, a raw peer on a communicator of
// its own that calls a proxy end's servant twoway (each call returns after
// its dispatch), and a recorder of a proxy end's Ice signals.
#include "clipboard/ClipboardProxyCommunicator.h"
#include "clipboard/ClipboardProxyIce.h"
#include "clipboard/IClipboard.h"
#include "core/CSlot.h"

#include <Ice/Ice.h>
#include <IceUtil/UUID.h>
#include <KvrClipboard/ClipboardProxyIceIntf.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace ClipboardProxyTesting {

using KvrClipboard::ClipboardData;
using Strings = std::vector<std::string>;

// The list {"13", "1"} becomes "update [13,1]", and an empty list becomes "update []".
inline std::string formatsText(const std::vector<std::string>& formats)
{
    std::string text = "update [";
    for (size_t i = 0; i < formats.size(); ++i)
        text += (i ? "," : "") + formats[i];
    return text + "]";
}

// Prints the declared size and the real length separately so that a mismatch shows: a record with
// size 5 and 3 bytes of data reads "data 5/3/0".
inline std::string recordText(const ClipboardData& record)
{
    std::ostringstream text;
    text << "data " << record.size << "/" << record.data.size() << "/" << record.remaining;
    return text.str();
}

// Size and length are independent and unchecked on purpose of use: makeRecord(-1, 3, 0) yields a
// record whose counts contradict its data, which the refusal tests need.
inline ClipboardData makeRecord(int size, size_t length, int remaining, unsigned char fill = 'x')
{
    ClipboardData record;
    record.size = size;
    record.data.assign(length, fill);
    record.remaining = remaining;
    return record;
}

// Entries are appended and never removed, so a count that has been reached stays reached, and a
// test can wait for a growing total. The mutex guards the list and is mutable because the reading
// methods are const.
class WaitingLog
{
public:
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
        m_changed.notify_all();
    }
    // Returns a copy made under the lock, so the caller can walk through it while other threads go
    // on adding.
    Strings entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // Whether the log holds at least count entries within 10 s.
    bool waitForCount(size_t count) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before the first wait, so entries that are already there return
        // at once. On a timeout the result is false; callers assert it, since front() or back() on
        // a log that is too short would be undefined.
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_entries.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Strings m_entries;
};

class RecordingProxyServant : public KvrClipboard::ClipboardProxyIceIntf
{
public:
    // The log is held by reference and written from Ice's dispatch threads, so it must outlive the
    // adapter that serves this servant.
    explicit RecordingProxyServant(WaitingLog& log) : m_log(log) {}
    void update(const Ice::StringSeq& types, const Ice::Current&) override { m_log.add(formatsText(types)); }
    void setData(const ClipboardData& data, const Ice::Current&) override { m_log.add(recordText(data)); }
    void render(const std::string& type, const Ice::Current&) override { m_log.add("render " + type); }
    void setFilter(const std::string& filter, const Ice::Current&) override { m_log.add("filter " + filter); }
    void registerClient(const Ice::Identity& client, const Ice::Current&) override
    {
        // Records the name alone, so an identity's category would not be visible in the log.
        m_log.add("register " + client.name);
    }

private:
    WaitingLog& m_log;
};

// A peer that knows a proxy end's proxy string: it serves a recording
// servant on an adapter attached to its connection to the end.
class RawProxyPeer
{
public:
    explicit RawProxyPeer(const std::string& proxyString,
                          const std::string& servantName = IceUtil::generateUUID())
        : communicator(KvrClipboard::ClipboardProxyCommunicator::create())
    {
        // An adapter with an empty name has no endpoints of its own. Nothing can connect to it;
        // requests arrive over the connection it is attached to below.
        adapter = communicator->createObjectAdapter("");
        // The name is stored as given and not parsed, so a test can use any text here, even a
        // whole proxy string.
        identity.name = servantName;
        adapter->add(new RecordingProxyServant(received), identity);
        adapter->activate();
        // An unchecked cast makes no remote call, so nothing has been sent to the end yet.
        end = KvrClipboard::ClipboardProxyIceIntfPrx::uncheckedCast(communicator->stringToProxy(proxyString));
        // Getting the connection opens it. Attaching the adapter lets the end call back over this
        // same connection, and without it the peer could call but not be called.
        end->ice_getConnection()->setAdapter(adapter);
    }
    // Runs before the members are destroyed, so the log is still there while the communicator
    // shuts down. It also closes the connection, which is how a test makes a client disappear.
    ~RawProxyPeer() { communicator->destroy(); }

    // The servant refers to this object's log and the destructor ends the communicator, so a copy
    // would share both with the original.
    RawProxyPeer(const RawProxyPeer&) = delete;
    RawProxyPeer& operator=(const RawProxyPeer&) = delete;

    // Kept apart from the constructor so that a test can also act as a peer that never registers.
    // A refusal does not show here as an exception.
    void registerOwnServant() { end->registerClient(identity); }

    Ice::CommunicatorPtr communicator;
    Ice::ObjectAdapterPtr adapter;
    Ice::Identity identity;
    KvrClipboard::ClipboardProxyIceIntfPrx end;
    WaitingLog received;
};

// What a ClipboardProxyIce emits, in order.
class IceSignalRecorder
{
public:
    // The slots hold a pointer to this object, so it has to stay at its address while it is
    // connected.
    explicit IceSignalRecorder(KvrClipboard::ClipboardProxyIce& ice)
        : m_update(this, &IceSignalRecorder::onUpdate), m_data(this, &IceSignalRecorder::onData),
          m_render(this, &IceSignalRecorder::onRender), m_filter(this, &IceSignalRecorder::onFilter)
    {
        ice.signalUpdate.connect(&m_update);
        ice.signalSetData.connect(&m_data);
        ice.signalRender.connect(&m_render);
        ice.signalSetFilter.connect(&m_filter);
    }

    WaitingLog emitted;

private:
    void onUpdate(const std::vector<std::string>& formats) { emitted.add(formatsText(formats)); }
    void onData(const ClipboardData& record) { emitted.add(recordText(record)); }
    void onRender(const std::string& format) { emitted.add("render " + format); }
    void onFilter(const std::string& filter) { emitted.add("filter " + filter); }

    // The argument types must be those of the signal that the slot is connected to, which is why
    // the slots for an end's signals below differ from these.
    KvrUtils::CSlot<IceSignalRecorder, const std::vector<std::string>&> m_update;
    KvrUtils::CSlot<IceSignalRecorder, const ClipboardData&> m_data;
    KvrUtils::CSlot<IceSignalRecorder, const std::string&> m_render;
    KvrUtils::CSlot<IceSignalRecorder, const std::string&> m_filter;
};

// What a clipboard end emits towards the manager, in order.
class EndSignalRecorder
{
public:
    explicit EndSignalRecorder(KvrClipboard::IClipboard& end)
        : m_update(this, &EndSignalRecorder::onUpdate), m_data(this, &EndSignalRecorder::onData),
          m_render(this, &EndSignalRecorder::onRender), m_filter(this, &EndSignalRecorder::onFilter)
    {
        end.signalUpdate.connect(&m_update);
        end.signalSetData.connect(&m_data);
        end.signalRender.connect(&m_render);
        end.signalSetFilter.connect(&m_filter);
    }

    WaitingLog emitted;

private:
    // The emitting end is left out of the text, so the entry equals the one for the same event at
    // the Ice level.
    void onUpdate(const std::vector<std::string>& formats, KvrClipboard::IClipboard*)
    {
        emitted.add(formatsText(formats));
    }
    void onData(const ClipboardData& record) { emitted.add(recordText(record)); }
    void onRender(const std::string& format, KvrClipboard::IClipboard*) { emitted.add("render " + format); }
    // The sender's name is part of the text, as in "filter |13| from Clipboard Proxy", because the
    // filter signal carries a name where update and render carry a pointer.
    void onFilter(const std::string& filter, const std::string& name)
    {
        emitted.add("filter " + filter + " from " + name);
    }

    KvrUtils::CSlot<EndSignalRecorder, const std::vector<std::string>&, KvrClipboard::IClipboard*> m_update;
    KvrUtils::CSlot<EndSignalRecorder, const ClipboardData&> m_data;
    KvrUtils::CSlot<EndSignalRecorder, const std::string&, KvrClipboard::IClipboard*> m_render;
    KvrUtils::CSlot<EndSignalRecorder, const std::string&, const std::string&> m_filter;
};

} // namespace ClipboardProxyTesting
