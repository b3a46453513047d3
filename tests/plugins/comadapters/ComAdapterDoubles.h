/*
 * Stands in for both ends of the COM adapters. On the receiver's side a manager hands out two
 * fixed sessions, and these make channels and windows and keep a share of each, so that a test can
 * still reach them later. An adapter's listener goes into the object's ListenerSlot, from where a
 * test takes it to report an event; the event then arrives at ComListenerDouble as a COM call and
 * is recorded as text. Calls may come from several threads, so lists are guarded by a mutex and
 * flags are atomic.
 */
#pragma once
// What the COM adapters meet in the tests: in-process plug-in objects in
// test form (a session manager with sessions, each with channels and one
// display window; each can be ended, after which every call throws as the
// receiver's objects do for a gone session, channel or window) and a
// plug-in's COM listener that records its calls, can fail them and can run
// a hook inside them. The fakes keep the listener adapters they are given,
// so that a test can report events through them.
#include "core/Exception.h"
#include "core/PluginException.h"
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/ComValueConversions.h"
#include "plugins/IDisplayWindow.h"
#include "plugins/IDisplayWindowListener.h"
#include "plugins/IReceiverSession.h"
#include "plugins/IReceiverSessionListener.h"
#include "plugins/IReceiverSessionManager.h"
#include "plugins/IReceiverSessionManagerListener.h"
#include "plugins/IVirtualChannel.h"
#include "plugins/IVirtualChannelListener.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace QxComAdapterTest {

using Bytes = std::vector<char>;

// A text for a byte string: its bytes in hexadecimal.
inline std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (char byte : bytes) {
        // High half first, always two digits and no separator: the bytes 01 00 fe become "0100fe",
        // and no bytes become an empty text. The cast keeps values from 0x80 up from being shifted
        // as negative numbers.
        text += digits[(static_cast<unsigned char>(byte) >> 4) & 0xf];
        text += digits[static_cast<unsigned char>(byte) & 0xf];
    }
    return text;
}

// Ended objects throw from every call, as the receiver's objects do.
class Endable
{
public:
    // Atomic because a test may end an object while another thread calls it, and public so that a
    // session can end its channels and windows.
    std::atomic<bool> ended{false};

protected:
    // Looks at the flag once, at the start of a call; a call already past it runs to its end.
    void check() const
    {
        if (ended)
            throw Utilities::Exception("the object is gone");
    }
};

// Holds one listener, so a new one replaces the one before. get returns a share of its own and
// lets go of the mutex, so the caller can run the listener without the lock, and the listener
// stays alive for that call even if the slot is changed meanwhile.
template <class Listener> class ListenerSlot
{
public:
    void set(boost::shared_ptr<Listener> listener)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The earlier listener's share is given up here with the mutex held, so a listener's
        // destructor must not come back to this slot.
        m_listener = std::move(listener);
    }
    boost::shared_ptr<Listener> get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_listener;
    }
    void drop() { set(nullptr); }

private:
    mutable std::mutex m_mutex;
    boost::shared_ptr<Listener> m_listener;
};

// Records what is sent; answers a two-way message with its bytes reversed.
class FakeChannel : public KvrPlugin::IVirtualChannel, public Endable
{
public:
    FakeChannel(std::string id, std::string type) : m_id(std::move(id)), m_type(std::move(type)) {}

    ListenerSlot<KvrPlugin::IVirtualChannelListener> listener;
    std::atomic<bool> ready{false};

    // Returns a copy made under the lock, which a test can examine while other threads go on
    // sending.
    std::vector<Bytes> sent() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }

    void addListener(boost::shared_ptr<KvrPlugin::IVirtualChannelListener> added) override
    {
        check();
        listener.set(std::move(added));
    }
    std::string getId() override
    {
        check();
        return m_id;
    }
    std::string getType() override
    {
        check();
        return m_type;
    }
    bool isReadyToSend() const override
    {
        check();
        return ready;
    }
    void sendMsgAsync(const Bytes& message) override
    {
        // Comes before the recording, so an ended channel throws and its list stays as it was.
        check();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back(message);
    }
    void sendMsgSync(const Bytes& message, Bytes& reply) override
    {
        // Going through sendMsgAsync gives the same check and the same recording. If that throws,
        // the reply is left untouched; otherwise its old content is replaced, so 'a', 'b' is
        // answered with 'b', 'a'.
        sendMsgAsync(message);
        reply.assign(message.rbegin(), message.rend());
    }
    // Nothing happens here: a test plays the Sender's side by calling the stored listener itself.
    void doSendMsgAsync(const Bytes&) override {}
    void doSendMsgSync(const Bytes&, Bytes&) override {}
    void doReadyToSend() override {}
    bool hasListener() override { return listener.get() != nullptr; }

private:
    // Id and type never change after construction, so they are read without the mutex.
    const std::string m_id;
    const std::string m_type;
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_sent;
};

// Answers with fixed values. The four numbers of the geometry all differ, so that mixed-up fields
// show, and x is negative so that a lost sign shows too.
class FakeWindow : public KvrPlugin::IDisplayWindow, public Endable
{
public:
    ListenerSlot<KvrPlugin::IDisplayWindowListener> listener;

    void addListener(boost::shared_ptr<KvrPlugin::IDisplayWindowListener> added) override
    {
        check();
        listener.set(std::move(added));
    }
    int32_t getWindowId() override
    {
        check();
        return 0x5a01;
    }
    bool isVisible() override
    {
        check();
        return true;
    }
    KvrPlugin::WindowRect getGeometry() override
    {
        check();
        KvrPlugin::WindowRect rect;
        rect.x = -20;
        rect.y = 30;
        rect.width = 640;
        rect.height = 480;
        return rect;
    }
    KvrPlugin::WindowScaleFactors getScaleFactors() override
    {
        check();
        KvrPlugin::WindowScaleFactors factors;
        // Both factors are exact in binary floating point, so a test can compare them for
        // equality.
        factors.scaleX = 0.5f;
        factors.scaleY = 2.0f;
        return factors;
    }
};

// A session whose channels are "<session>-ch-<n>"; its window object is
// made anew for every getDisplayWindow.
class FakeSession : public KvrPlugin::IReceiverSession, public Endable
{
public:
    explicit FakeSession(std::string id) : m_id(std::move(id)) {}

    ListenerSlot<KvrPlugin::IReceiverSessionListener> listener;
    std::atomic<bool> connected{true};

    // Null for an unknown id, and no check for an ended session, so a test can still reach the
    // channels afterwards. It takes the mutex itself, so it must not be called with the mutex
    // held.
    boost::shared_ptr<FakeChannel> channel(const std::string& id) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_channels.find(id);
        return found == m_channels.end() ? nullptr : found->second;
    }
    // In the order of the getDisplayWindow calls, so index 0 is the first window handed out. The
    // copies are shares and keep the windows alive while the caller holds them.
    std::vector<boost::shared_ptr<FakeWindow>> windows() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_windows;
    }
    void end()
    {
        // The session's own flag goes first, so calls that start from now on are refused before
        // its channels and windows are gone through. Nothing is removed from the lists.
        ended = true;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& channel : m_channels)
            channel.second->ended = true;
        for (auto& window : m_windows)
            window->ended = true;
    }

    void addListener(boost::shared_ptr<KvrPlugin::IReceiverSessionListener> added) override
    {
        check();
        listener.set(std::move(added));
    }
    boost::shared_ptr<KvrPlugin::IDisplayWindow> getDisplayWindow() override
    {
        check();
        auto window = boost::make_shared<FakeWindow>();
        std::lock_guard<std::mutex> lock(m_mutex);
        // This share keeps the window reachable for the test after the adapter has let go of its
        // own.
        m_windows.push_back(window);
        return window;
    }
    std::string getSessionId() override
    {
        check();
        return m_id;
    }
    std::vector<std::string> getVirtualChannelIds() const override
    {
        check();
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> ids;
        // The map sorts by text, not by age: "1-ch-10" would come before "1-ch-2".
        for (const auto& channel : m_channels)
            ids.push_back(channel.first);
        return ids;
    }
    boost::shared_ptr<KvrPlugin::IVirtualChannel> createVirtualChannel(const std::string& type) override
    {
        check();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Channels are never taken out of the map, so its size plus one is a free number: the
        // first channel of session "1" is "1-ch-1", the next "1-ch-2". The lock is held from here
        // to the insertion, so two callers cannot get the same id.
        const std::string id = m_id + "-ch-" + std::to_string(m_channels.size() + 1);
        auto channel = boost::make_shared<FakeChannel>(id, type);
        m_channels[id] = channel;
        return channel;
    }
    boost::shared_ptr<KvrPlugin::IVirtualChannel> getVirtualChannel(const std::string& id) const override
    {
        check();
        // No lock is taken here because channel() takes it, and a std::mutex must not be locked
        // twice by one thread.
        auto found = channel(id);
        if (!found)
            throw Utilities::Exception("ReceiverSession::getVirtualChannelSession: Virtual channel not found.");
        return found;
    }
    bool isConnected() override
    {
        check();
        return connected;
    }
    void slotVirtualChannelCreated(const std::string&, const std::string&) override {}
    void slotVirtualChannelDestroyed(const std::string&) override {}

private:
    const std::string m_id;
    mutable std::mutex m_mutex;
    std::map<std::string, boost::shared_ptr<FakeChannel>> m_channels;
    std::vector<boost::shared_ptr<FakeWindow>> m_windows;
};

// Knows sessions "1" and "2"; any other id is refused as the receiver's
// manager refuses it.
class FakeSessionManager : public KvrPlugin::IReceiverSessionManager, public Endable
{
public:
    ListenerSlot<KvrPlugin::IReceiverSessionManagerListener> listener;
    // Made together with the manager, so repeated calls of getSession give the same object. Ending
    // the manager does not end the sessions; each has its own flag.
    const boost::shared_ptr<FakeSession> sessionOne = boost::make_shared<FakeSession>("1");
    const boost::shared_ptr<FakeSession> sessionTwo = boost::make_shared<FakeSession>("2");
    // Empties only the list of ids; getSession still finds "1" and "2".
    std::atomic<bool> noSessions{false};

    void addListener(boost::shared_ptr<KvrPlugin::IReceiverSessionManagerListener> added) override
    {
        check();
        listener.set(std::move(added));
    }
    std::vector<std::string> getAvailableSessionIds() const override
    {
        check();
        if (noSessions)
            return {};
        return {"1", "2"};
    }
    boost::shared_ptr<KvrPlugin::IReceiverSession> getSession(const std::string& id) const override
    {
        check();
        if (id == "1")
            return sessionOne;
        if (id == "2")
            return sessionTwo;
        // A PluginException, whereas an ended manager throws Utilities::Exception from check().
        throw KvrPlugin::PluginException("ReceiverPluginSessionManager::getSession: no session " + id);
    }
};

// A plug-in's listener for all four kinds of events. It lives as long as
// the test that made it; refs() tells the references others still hold
// (1 is the test's own). Every call is recorded, then the hook runs (if
// any), then the call returns `result`. onMsgSync answers "re:" and the
// message unless the result is a failure.
class ComListenerDouble : public ICoReceiverSessionManagerListener,
                          public ICoReceiverSessionListener,
                          public ICoVirtualChannelListener,
                          public ICoDisplayWindowListener
{
public:
    // Atomic, since a test may change it while the family's command thread is calling.
    std::atomic<HRESULT> result{S_OK};
    // Not guarded by the mutex, so it has to be set before events can arrive. It runs on whatever
    // thread makes the call.
    std::function<void(const std::string& call)> hook;

    virtual ~ComListenerDouble() = default;

    int refs() const { return m_refs.load(); }
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Spares the copy of the whole list when a test polls for a number of calls.
    size_t callCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size();
    }

    // Refuses even IUnknown, so the adapters have to work with the interface pointer they were
    // given.
    HRESULT QueryInterface(REFIID, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    // Only counts and never deletes, because the test owns the object; the number is there for
    // refs() to show leftover references.
    ULONG Release() override { return static_cast<ULONG>(--m_refs); }

    HRESULT onSessionCreated(BSTR id) override { return called("onSessionCreated(" + text(id) + ")"); }
    HRESULT onSessionDestroyed(BSTR id) override { return called("onSessionDestroyed(" + text(id) + ")"); }
    HRESULT onConnected() override { return called("onConnected"); }
    HRESULT onDisconnected() override { return called("onDisconnected"); }
    HRESULT onVirtualChannelCreated(BSTR id, BSTR type) override
    {
        return called("onVirtualChannelCreated(" + text(id) + "," + text(type) + ")");
    }
    HRESULT onVirtualChannelDestroyed(BSTR id) override
    {
        return called("onVirtualChannelDestroyed(" + text(id) + ")");
    }
    HRESULT onReadyToSend() override { return called("onReadyToSend"); }
    HRESULT onMsgAsync(SAFEARRAY* msg) override { return called("onMsgAsync(" + bytesOf(msg) + ")"); }
    HRESULT onMsgSync(SAFEARRAY* msg, SAFEARRAY** response) override
    {
        Bytes message;
        // A null array leaves the message empty, so it is recorded as "onMsgSync()", while
        // onMsgAsync records "<null>".
        KvrPlugin::safeArrayToBytes(msg, message);
        const HRESULT outcome = called("onMsgSync(" + hex(message) + ")");
        // The one value returned by called decides both the answer and the result. On a failure
        // the response is not written; otherwise the caller owns the new array. The message 'q' is
        // answered with "re:q".
        if (SUCCEEDED(outcome)) {
            Bytes answer{'r', 'e', ':'};
            answer.insert(answer.end(), message.begin(), message.end());
            *response = KvrPlugin::bytesToSafeArray(answer);
        }
        return outcome;
    }
    HRESULT onShow() override { return called("onShow"); }
    HRESULT onHide() override { return called("onHide"); }
    HRESULT onResize() override { return called("onResize"); }
    HRESULT onMove() override { return called("onMove"); }
    HRESULT onRescale() override { return called("onRescale"); }

private:
    // Keeps a null BSTR apart from an empty one, which bstrToString would both turn into an empty
    // text.
    static std::string text(BSTR value) { return value ? KvrPlugin::bstrToString(value) : "<null>"; }
    static std::string bytesOf(SAFEARRAY* msg)
    {
        if (!msg)
            return "<null>";
        Bytes bytes;
        KvrPlugin::safeArrayToBytes(msg, bytes);
        return hex(bytes);
    }
    HRESULT called(const std::string& call)
    {
        {
            // The lock ends before the hook runs. A hook may therefore block or read calls(), and
            // other threads can still record their calls meanwhile.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(call);
        }
        if (hook)
            hook(call);
        // Read after the hook, so a hook can still choose the result of the call it runs in.
        return result.load();
    }

    std::atomic<int> m_refs{1};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

} // namespace QxComAdapterTest
