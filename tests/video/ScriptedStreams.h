/*
 * Records the stream calls a receiver makes in one ordered list and gives a test the way back to
 * the receiver. ScriptedStreams owns the journal and registers five servants that share it by
 * reference. The ids the stream control returns match the names the other servants are registered
 * under. The receiver's connect call on the media source stores its connection, and only then can
 * videoPlane, cursorPlane and notificationPlane build proxies on it.
 */
#pragma once
// The Sender's side of the media streams on the scripted Sender: a stream
// control (served as "ctl") that hands out the stream ids "vid7", "cur7"
// and "not7", and the per-stream objects under the category "ctl": the three
// signaling planes and the video stream's media source, which keeps the
// connection it was connected over so that the Sender can push frames,
// cursors and notifications back over it. Every call is journaled as
// "object.operation[ argument]".
#include "MediaStream/ICursorMediaPlane.h"
#include "MediaStream/ICursorSignalingPlane.h"
#include "MediaStream/IMediaPlane.h"
#include "MediaStream/IMediaSource.h"
#include "MediaStream/INotificationPlane.h"
#include "MediaStream/INotificationSignalingPlane.h"
#include "MediaStream/IStreamControl.h"
#include "MediaStream/IVideoSignalingPlane.h"
#include "support/ScriptedSender.h"

#include <mutex>
#include <string>
#include <vector>

namespace VideoKit {

// One mutex guards both the entries and the connection, since servants write on Ice dispatch
// threads while a test reads. Entries stand in the order in which add got the lock.
class StreamJournal
{
public:
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    // Returns a copy, so the caller can walk it while calls still arrive. It does not grow: a test
    // that waits for an entry has to ask again.
    std::vector<std::string> entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // Drops the entries but keeps the media connection, so the receiver's planes stay reachable
    // after a test clears the journal mid-stream.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }
    // Null until the first connect; a later connect replaces it, while a copy handed out earlier
    // keeps the old connection object alive.
    Ice::ConnectionPtr mediaConnection()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mediaConnection;
    }
    void setMediaConnection(const Ice::ConnectionPtr& connection)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mediaConnection = connection;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
    Ice::ConnectionPtr m_mediaConnection;
};

// The ids are constants and destroying only adds an entry, so streams made again after a reconnect
// land on the same servants.
class ScriptedStreamControl : public MediaStream::IStreamControl
{
public:
    explicit ScriptedStreamControl(StreamJournal& journal) : m_journal(journal) {}
    void enableGridPipeline(const Ice::Current&) override { m_journal.add("ctl.enableGridPipeline"); }
    std::string createVideoStream(Ice::Int gpu, const Ice::Current&) override
    {
        m_journal.add("ctl.createVideoStream " + std::to_string(gpu));
        return "vid7";
    }
    void destroyVideoStream(const std::string& id, const Ice::Current&) override
    {
        m_journal.add("ctl.destroyVideoStream " + id);
    }
    // Leaves no entry, so asking for the capabilities does not disturb the exact call sequences
    // the tests compare.
    std::string getCapabilities(const Ice::Current&) override { return "enctype:H264cpu;"; }
    std::string createCursorStream(const Ice::Current&) override
    {
        m_journal.add("ctl.createCursorStream");
        return "cur7";
    }
    void destroyCursorStream(const std::string& id, const Ice::Current&) override
    {
        m_journal.add("ctl.destroyCursorStream " + id);
    }
    std::string createNotificationStream(const Ice::Current&) override
    {
        m_journal.add("ctl.createNotificationStream");
        return "not7";
    }
    void destroyNotificationStream(const std::string& id, const Ice::Current&) override
    {
        m_journal.add("ctl.destroyNotificationStream " + id);
    }
    std::string getSenderStatus(const Ice::Current&) override { return std::string(); }

private:
    StreamJournal& m_journal;
};

// Holds what the three signaling interfaces share. The name is the journal's prefix, not the Ice
// identity: the object served as "vid7" is named "video" and journals "video.start".
template <typename Base> class JournaledPlane : public Base
{
public:
    JournaledPlane(StreamJournal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    void start(const Ice::Current&) override { m_journal.add(m_name + ".start"); }
    void stop(const Ice::Current&) override { m_journal.add(m_name + ".stop"); }

protected:
    StreamJournal& m_journal;
    std::string m_name;
};

class JournaledVideoPlane : public JournaledPlane<MediaStream::IVideoSignalingPlane>
{
public:
    using JournaledPlane::JournaledPlane;
    void pause(const Ice::Current&) override { m_journal.add(m_name + ".pause"); }
    void resume(const Ice::Current&) override { m_journal.add(m_name + ".resume"); }
    void setQuality(Ice::Int quality, const Ice::Current&) override
    {
        m_journal.add(m_name + ".setQuality " + std::to_string(quality));
    }
    void setFramerate(Ice::Float, const Ice::Current&) override {}
    void setLens(const Ice::Current&) override {}
    std::string getStreamProperties(const Ice::Current&) override { return std::string(); }
};

class JournaledCursorPlane : public JournaledPlane<MediaStream::ICursorSignalingPlane>
{
public:
    using JournaledPlane::JournaledPlane;
    void pause(const Ice::Current&) override { m_journal.add(m_name + ".pause"); }
    void resume(const Ice::Current&) override { m_journal.add(m_name + ".resume"); }
};

using JournaledNotificationPlane = JournaledPlane<MediaStream::INotificationSignalingPlane>;

class ScriptedMediaSource : public MediaStream::IMediaSource
{
public:
    explicit ScriptedMediaSource(StreamJournal& journal) : m_journal(journal) {}
    // current.con is the connection this call came in on. The entry is added before the connection
    // is stored, under separate locks, so a thread that sees "media.connect" may briefly still get
    // the earlier connection or null.
    void connect(const Ice::Current& current) override
    {
        m_journal.add("media.connect");
        m_journal.setMediaConnection(current.con);
    }

private:
    StreamJournal& m_journal;
};

// Serves the stream objects on the scripted Sender.
class ScriptedStreams
{
public:
    // The servants keep references to this object's journal, so it must outlive every call the
    // Sender dispatches to them.
    explicit ScriptedStreams(QxTest::ScriptedSender& sender) : m_sender(sender)
    {
        sender.serve("ctl", new ScriptedStreamControl(journal));
        add("vid7", new JournaledVideoPlane(journal, "video"));
        add("cur7", new JournaledCursorPlane(journal, "cursor"));
        add("not7", new JournaledNotificationPlane(journal, "notification"));
        // The name is "MediaSource" followed by the video stream's id, so it has to change
        // together with the id createVideoStream returns.
        add("MediaSourcevid7", new ScriptedMediaSource(journal));
    }
    MediaStream::IStreamControlPrx control(const Ice::CommunicatorPtr& receiver)
    {
        return m_sender.proxyOn<MediaStream::IStreamControlPrx>(receiver, "ctl");
    }
    // The receiver's planes as the Sender reaches them over the media
    // source's connection.
    MediaStream::IMediaPlanePrx videoPlane()
    {
        // Needs an earlier connect. The proxy is tied to the connection stored at this moment, so
        // fetch a new one after a reconnect. uncheckedCast asks the receiver nothing; a missing
        // plane shows only when a call is made.
        return MediaStream::IMediaPlanePrx::uncheckedCast(journal.mediaConnection()->createProxy(plane("vid7")));
    }
    MediaStream::ICursorMediaPlanePrx cursorPlane()
    {
        return MediaStream::ICursorMediaPlanePrx::uncheckedCast(journal.mediaConnection()->createProxy(plane("cur7")));
    }
    MediaStream::INotificationPlanePrx notificationPlane()
    {
        return MediaStream::INotificationPlanePrx::uncheckedCast(
            journal.mediaConnection()->createProxy(plane("not7")));
    }

    StreamJournal journal;

private:
    // Sets no category, unlike add: this identity names an object on the receiver's side of the
    // connection.
    static Ice::Identity plane(const std::string& name)
    {
        Ice::Identity identity;
        identity.name = name;
        return identity;
    }
    // "vid7" becomes the identity ctl/vid7. An Ice adapter refuses an identity it already holds,
    // so one adapter can take only one set of these servants.
    void add(const std::string& name, const Ice::ObjectPtr& servant)
    {
        Ice::Identity identity;
        identity.category = "ctl";
        identity.name = name;
        m_sender.adapter()->add(servant, identity);
    }
    QxTest::ScriptedSender& m_sender;
};

} // namespace VideoKit
