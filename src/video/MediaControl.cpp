/*
 * Drives the start, stop, pause, resume and teardown of each session's video, cursor and
 * notification streams, looking up the session's planes and media consumer in the registry by
 * session id for each operation instead of keeping them. Start, stop, pause and resume differ in a
 * Change record and a lambda of calls; changeStreams checks the state, runs the lambda unlocked
 * and stores the outcome. Teardown first gathers what the Sender's closing calls need, then drops
 * the local side: observers, sinks, registry entries, and last the state. The stream ids and
 * control proxies are guarded by m_mapsMutex and the states by stateMutex; neither is taken while
 * the other is held.
 */
#include "video/MediaControl.h"

#include "app/IceFacade.h"
#include "core/Log.h"
#include "core/PeerText.h"
#include "core/RegistryNotFoundException.h"
#include "core/ZindraRegistry.h"
#include "video/ConsumerFactoryBase.h"
#include "video/IceCursorMediaPlaneSink.h"
#include "video/IceCursorSignalingPlaneSink.h"
#include "video/IceNotificationPlaneSink.h"
#include "video/IceNotificationSignalingPlaneSink.h"
#include "video/IceVideoMediaPlaneSink.h"
#include "video/IceVideoSignalingPlaneSink.h"
#include "video/MuvraMediaConsumer.h"
#include "video/MuvraVideoSource.h"

#include <Ice/Ice.h>
#include <IceUtil/UUID.h>

#include <functional>
#include <vector>

namespace MediaStream {

namespace {

// The session's registry object of type T; missing ones raise.
template <typename T> std::shared_ptr<T> objectOf(int32_t sessionId)
{
    std::shared_ptr<T> object = Zindra::ZindraRegistry::instance()->getById<T>(sessionId);
    // A null result becomes the same exception that objectIfAny catches, so callers deal with one
    // kind of absence and can use the returned pointer without a null check.
    if (!object)
        throw Zindra::RegistryNotFoundException(Zindra::ZindraRegistry::makeKey(sessionId, T::zindraName()));
    return object;
}

// The session's registry object of type T, or none.
template <typename T> std::shared_ptr<T> objectIfAny(int32_t sessionId)
{
    // The lookup may raise or return null for a missing object; both reach the caller as null,
    // which lets teardown skip parts that were never made.
    try {
        return Zindra::ZindraRegistry::instance()->getById<T>(sessionId);
    } catch (const Zindra::RegistryNotFoundException&) {
        return nullptr;
    }
}

// Gives the exception's printed form, which for Ice exceptions carries more detail than the type
// name, after passing it through PeerText. The log lines for Ice failures in this class get their
// text here.
std::string controlErrorText(const IceUtil::Exception& e)
{
    std::ostringstream text;
    text << e;
    return Utilities::PeerText(text.str()).str();
}

} // namespace

MediaControl::MediaControl() = default;
MediaControl::~MediaControl() = default;

// Records the video stream's id and makes sure the session has a state entry. emplace keeps an
// existing entry, so a second id for the same session is ignored until eraseStreamId has removed
// the first.
void MediaControl::addVideoStream(int32_t sessionId, const std::string& streamId)
{
    QX_LOG_DEBUG("MediaControl::addVideoStream - streamId=" << streamId << " sessionId:" << sessionId);
    {
        // The inner block releases m_mapsMutex before stateMutex is taken. Keeping the two apart
        // means no lock order has to be observed between them.
        std::lock_guard<std::mutex> lock(m_mapsMutex);
        videoStreamIds.emplace(sessionId, streamId);
    }
    std::lock_guard<std::mutex> state(stateMutex);
    // An entry left by an earlier teardown stays as it is, including its generation, so a change
    // begun before that teardown still finds a different number when it ends.
    streamStates.emplace(sessionId, SessionStreams());
}

void MediaControl::addCursorStream(int32_t sessionId, const std::string& streamId)
{
    QX_LOG_DEBUG("MediaControl::addCursorStream - streamId=" << streamId << " sessionId:" << sessionId);
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    cursorStreamIds.emplace(sessionId, streamId);
}

void MediaControl::addNotificationStream(int32_t sessionId, const std::string& streamId)
{
    QX_LOG_DEBUG("MediaControl::addNotificationStream - streamId=" << streamId << " sessionId:" << sessionId);
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    notificationStreamIds.emplace(sessionId, streamId);
}

void MediaControl::addStreamControl(int32_t sessionId, IStreamControlPrx proxy)
{
    QX_LOG_DEBUG("MediaControl::addStreamControl - sessionId:" << sessionId);
    QX_LOG_DEBUG("MediaControl::addStreamControl - proxy:" << (proxy ? proxy->ice_toString() : std::string()));
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    // As with the stream ids, the first proxy recorded for a session stays until
    // destroyStreamControl erases it.
    streamControls.emplace(sessionId, proxy);
}

int32_t MediaControl::streamState(int32_t sessionId)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    // Indexing creates an idle entry for an unknown session, so the answer is then 0 rather than
    // an error.
    return streamStates[sessionId].state;
}

// Ends a teardown: the state is forced whatever it was, without the allowedFrom check that
// changeStreams makes.
void MediaControl::setState(int32_t sessionId, int32_t state)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    SessionStreams& streams = streamStates[sessionId];
    streams.state = state;
    // A change under way when the streams go stores nothing.
    streams.changing = false;
    // The entry is kept, not erased, because a fresh one would start again at generation 0 and
    // could match the number an unfinished change remembers.
    ++streams.generation;
}

// Runs one start, stop, pause or resume in three steps: claim the session under the lock, make the
// calls without it, then store the outcome under it again. Calls is a lambda that looks up the
// objects and calls them; it reports failure by raising, and returning normally counts as success.
template <class Calls>
void MediaControl::changeStreams(int32_t sessionId, const Change& change, Calls calls)
{
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        SessionStreams& streams = streamStates[sessionId];
        if (!change.allowedFrom(streams.state)) {
            QX_LOG_DEBUG(change.name << change.refusal << streams.state);
            return;
        }
        if (streams.changing) {
            QX_LOG_DEBUG(change.name << ": another change of session " << sessionId << "'s streams is under way");
            return;
        }
        // Set in the same locked section as the two checks, so two threads cannot both pass them
        // for one session.
        streams.changing = true;
        generation = streams.generation;
    }
    // The outcome begins as the failed state and becomes the done state only when every call has
    // returned. A start that fails at its last plane therefore ends at 0, even if the planes
    // before it did start.
    int32_t outcome = change.failed;
    try {
        calls();
        outcome = change.done;
    } catch (const Zindra::RegistryNotFoundException& e) {
        // A missing object is an error for changes that expect streams to exist, and only a debug
        // line for start, whose record has missingIsError false.
        if (change.missingIsError)
            QX_LOG_ERROR(change.name << " - " << e.what());
        else
            QX_LOG_DEBUG(change.name << " - " << e.what());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG(change.name << " - Ice::Exception " << controlErrorText(e));
    } catch (const std::string& text) {
        QX_LOG_DEBUG(change.name << " - " << text);
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    // The entry is looked up again because the lock was released in between and the state may have
    // been changed by a teardown.
    SessionStreams& streams = streamStates[sessionId];
    // If the change began at generation 4 and a teardown ran meanwhile, the entry now holds 5 and
    // nothing is stored. The changing flag is left alone too: the teardown has cleared it, and a
    // newer change may have set it again for itself.
    if (streams.generation != generation)
        return;
    streams.changing = false;
    // A negative outcome means keep the present state: a failed resume gives -1, so the session
    // stays at 3 and can be resumed again.
    if (outcome >= 0)
        streams.state = outcome;
}

void MediaControl::startAllStreams(int32_t sessionId, const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("MediaControl::startAllStream - sessionId:" << sessionId);
    // Start is accepted from 0, 1 and 2 but not from 3, since a paused session has to go through
    // resumeAllStreams. Success leaves 1, failure 0.
    static const Change start{"MediaControl::startAllStreams", ": invalid state transition to started from ",
                              [](int32_t state) { return state != 3; }, 1, 0, false};
    changeStreams(sessionId, start, [&] {
        // All three planes are looked up before the first is started, so a missing one fails the
        // change before the Sender is called.
        std::shared_ptr<IceNotificationSignalingPlaneSink> notification =
            objectOf<IceNotificationSignalingPlaneSink>(sessionId);
        std::shared_ptr<IceVideoSignalingPlaneSink> video = objectOf<IceVideoSignalingPlaneSink>(sessionId);
        std::shared_ptr<IceCursorSignalingPlaneSink> cursor = objectOf<IceCursorSignalingPlaneSink>(sessionId);
        notification->start(cut);
        video->start(cut);
        cursor->start(cut);
    });
}

void MediaControl::stopAllStreams(int32_t sessionId, const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("MediaControl::stopAllStreams - sessionId:" << sessionId);
    // Stop is accepted from every state but 0. It leaves 2 when all calls went through and 0 when
    // one failed, and a later start is allowed from either.
    static const Change stop{"MediaControl::stopAllStreams", ": invalid state transition to stopped from ",
                             [](int32_t state) { return state != 0; }, 2, 0, true};
    changeStreams(sessionId, stop, [&] {
        std::shared_ptr<IceVideoSignalingPlaneSink> video = objectOf<IceVideoSignalingPlaneSink>(sessionId);
        std::shared_ptr<IceCursorSignalingPlaneSink> cursor = objectOf<IceCursorSignalingPlaneSink>(sessionId);
        std::shared_ptr<IceNotificationSignalingPlaneSink> notification =
            objectOf<IceNotificationSignalingPlaneSink>(sessionId);
        // Notification goes last here and first in startAllStreams, so its plane is running for
        // the whole time the other two are being started or stopped.
        video->stop(cut);
        cursor->stop(cut);
        notification->stop(cut);
    });
}

void MediaControl::pauseAllStreams(int32_t sessionId, const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("MediaControl::pauseAllStreams - sessionId:" << sessionId);
    // Only a started session can be paused. If a call fails the state becomes 0, from which a
    // resume is refused and a start is accepted.
    static const Change pause{"MediaControl::pauseAllStreams", ": invalid transition to paused state from ",
                              [](int32_t state) { return state == 1; }, 3, 0, true};
    changeStreams(sessionId, pause, [&] {
        std::shared_ptr<IceVideoSignalingPlaneSink> video = objectOf<IceVideoSignalingPlaneSink>(sessionId);
        std::shared_ptr<IceCursorSignalingPlaneSink> cursor = objectOf<IceCursorSignalingPlaneSink>(sessionId);
        std::shared_ptr<MuvraMediaConsumer> consumer = objectOf<MuvraMediaConsumer>(sessionId);
        video->pause(cut);
        cursor->pause(cut);
        // The local consumer pauses after both planes have been told to; if a plane's call raises,
        // this line is not reached and the consumer is not paused.
        consumer->pause();
    });
}

void MediaControl::resumeAllStreams(int32_t sessionId, const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("MediaControl::resumeAllStreams - sessionId:" << sessionId);
    // A failed resume leaves the state as it was.
    static const Change resume{"MediaControl::resumeAllStreams", ": invalid transition to started state from ",
                               [](int32_t state) { return state == 3; }, 1, -1, true};
    changeStreams(sessionId, resume, [&] {
        std::shared_ptr<MuvraMediaConsumer> consumer = objectOf<MuvraMediaConsumer>(sessionId);
        std::shared_ptr<IceVideoSignalingPlaneSink> video = objectOf<IceVideoSignalingPlaneSink>(sessionId);
        std::shared_ptr<IceCursorSignalingPlaneSink> cursor = objectOf<IceCursorSignalingPlaneSink>(sessionId);
        // The reverse of pausing: the consumer runs again before the planes are told to resume, so
        // it is started by the time the Sender continues. The notification plane takes no part in
        // pause or resume.
        consumer->start();
        video->resume(cut);
        cursor->resume(cut);
    });
}

// Works outside the state machine: it neither checks nor changes the stream state, and can run
// while another change is under way. A missing plane and an Ice failure are logged and not passed
// on.
void MediaControl::setQuality(int32_t sessionId, int32_t quality, const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("MediaControl::setQuality - " << quality << " sessionId:" << sessionId);
    try {
        objectOf<IceVideoSignalingPlaneSink>(sessionId)->setQuality(quality, cut);
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("MediaControl::setQuality - " << e.what());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("MediaControl::setQuality - Ice::Exception " << controlErrorText(e));
    }
}

void MediaControl::recreateVideoStream(int32_t sessionId, int32_t slices)
{
    QX_LOG_DEBUG("MediaControl::recreateVideoStream - sessionId:" << sessionId);
    std::string streamId;
    // Without a recorded video stream, before set-up or after teardown, the request ends here
    // without a log line of its own.
    if (!findStreamId(videoStreamIds, sessionId, streamId))
        return;
    try {
        // The session's consumer factory does the rebuilding; it is not among the objects that
        // removeMediaStreamObjectsFromRegistry removes.
        objectOf<ConsumerFactoryBase>(sessionId)->recreateVideoStream(streamId, sessionId, slices);
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("MediaControl::recreateVideoStream - " << e.what());
    }
}

// Tears down the session's streams on both sides. The order matters: the Sender's calls are
// assembled first because they need the sinks, ids and control proxy that the later steps remove,
// and the state is reset last.
void MediaControl::destroyAllStreams(int32_t sessionId, const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("MediaControl::destroyAllStreams - sessionId:" << sessionId);
    bool started;
    {
        // A start under way may have started planes on the Sender already.
        std::lock_guard<std::mutex> lock(stateMutex);
        const SessionStreams& streams = streamStates[sessionId];
        // During a first start the state is still 0 while changing is true; testing the state
        // alone would leave planes that had already started without a stop.
        started = streams.state != 0 || streams.changing;
    }
    tellSenderStreamsEnd(sessionId, started, cut);
    if (started) {
        // The consumer may be absent when set-up ended early. A std::string it raises is logged,
        // so the remaining teardown steps still run.
        if (std::shared_ptr<MuvraMediaConsumer> consumer = objectIfAny<MuvraMediaConsumer>(sessionId)) {
            try {
                consumer->stop();
            } catch (const std::string& text) {
                QX_LOG_DEBUG("MediaControl::destroyAllStreams - " << text);
            }
        }
    }
    destroyStreamControl(sessionId);
    prepareForDeleteMediaPlaneSink(sessionId);
    removeMediaStreamObjectsFromRegistry(sessionId);
    setState(sessionId, 0);
}

// Does the same local steps as destroyAllStreams in the same order, but posts no calls to the
// Sender and does not call stop on the consumer.
void MediaControl::destroyAllStreamsWithoutCommunication(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::destroyAllStreamsWithoutCommunication - sessionId:" << sessionId);
    destroyStreamControl(sessionId);
    prepareForDeleteMediaPlaneSink(sessionId);
    removeMediaStreamObjectsFromRegistry(sessionId);
    setState(sessionId, 0);
}

// Works in two phases: on the caller's thread it copies proxies and ids into a shared Calls
// object, then posts a job that uses only that object and its own copies of the cut and session
// id.
void MediaControl::tellSenderStreamsEnd(int32_t sessionId, bool started, const Receiver::SenderCallCut& cut)
{
    // Everything the calls use is taken now: the session's entries, planes
    // and connections go before the calls are made. The calls have a
    // connection of their own, which they close when done: the session's
    // connections close as the streams go, and a new connection of the
    // session may already use the same connection ids.
    const std::string connectionId = "StreamEndConnection-" + IceUtil::generateUUID();
    struct Calls
    {
        IVideoSignalingPlanePrx video;
        ICursorSignalingPlanePrx cursor;
        INotificationSignalingPlanePrx notification;
        IStreamControlPrx control;
        std::string videoId, cursorId, notificationId;
        bool hasVideo = false, hasCursor = false, hasNotification = false;
    };
    auto calls = std::make_shared<Calls>();
    // Behind a router the calls keep to the router session's connection,
    // which is every session's and stays open.
    const auto own = [&connectionId](const Ice::ObjectPrx& proxy) {
        // The generated UUID in the connection id keeps these proxies off any connection opened
        // under another id.
        return Receiver::IceFacade::onOwnConnection(proxy, connectionId);
    };
    // Streams that were not started get no stop call, but the destroy calls below are still made
    // for them.
    if (started) {
        if (std::shared_ptr<IceVideoSignalingPlaneSink> sink = objectIfAny<IceVideoSignalingPlaneSink>(sessionId))
            calls->video = IVideoSignalingPlanePrx::uncheckedCast(own(sink->proxy()));
        if (std::shared_ptr<IceCursorSignalingPlaneSink> sink = objectIfAny<IceCursorSignalingPlaneSink>(sessionId))
            calls->cursor = ICursorSignalingPlanePrx::uncheckedCast(own(sink->proxy()));
        if (std::shared_ptr<IceNotificationSignalingPlaneSink> sink =
                objectIfAny<IceNotificationSignalingPlaneSink>(sessionId))
            calls->notification = INotificationSignalingPlanePrx::uncheckedCast(own(sink->proxy()));
    }
    // The ids are looked up only when there is a control proxy, so a true hasVideo, hasCursor or
    // hasNotification also guarantees that the job may call through control.
    if (IStreamControlPrx control = findStreamControl(sessionId)) {
        calls->control = IStreamControlPrx::uncheckedCast(own(control));
        calls->hasVideo = findStreamId(videoStreamIds, sessionId, calls->videoId);
        calls->hasCursor = findStreamId(cursorStreamIds, sessionId, calls->cursorId);
        calls->hasNotification = findStreamId(notificationStreamIds, sessionId, calls->notificationId);
    }
    // Each remote step is wrapped separately, so an Ice failure in one is logged and the next is
    // still tried. It captures nothing and can be copied into the job.
    const auto call = [](const char* failureText, const std::function<void()>& remote) {
        try {
            remote();
        } catch (const IceUtil::Exception& e) {
            QX_LOG_DEBUG(failureText << controlErrorText(e));
        }
    };
    const bool posted = m_senderCalls.post([calls, call, sessionId, cut](bool cancelled) {
        // A cancelled job makes no calls at all; the local teardown does not depend on it.
        if (cancelled)
            return;
        Calls& c = *calls;
        // Each call waits for its answer through the cut, which the session's
        // end cancels (and closes the connection, unless it is a router's).
        const auto stop = [&cut](const auto& plane) {
            cut.call(
                plane, [&](const Ice::CallbackPtr& done) { return plane->begin_stop(done); },
                [&](const Ice::AsyncResultPtr& result) { plane->end_stop(result); });
        };
        if (c.video)
            call("MediaControl::stopAllStreams - Ice::Exception ", [&] { stop(c.video); });
        if (c.cursor)
            call("MediaControl::stopAllStreams - Ice::Exception ", [&] { stop(c.cursor); });
        if (c.notification)
            call("MediaControl::stopAllStreams - Ice::Exception ", [&] { stop(c.notification); });
        QX_LOG_DEBUG("MediaControl::destroyRemoteStreamInstances - sessionId:" << sessionId);
        const IStreamControlPrx& control = c.control;
        // Destroying follows the stops. A stop that failed does not prevent it, because the
        // wrapper has already caught the failure.
        if (c.hasVideo)
            call("MediaControl::destroyVideoStream - Ice::Exception ", [&] {
                cut.call(
                    control,
                    [&](const Ice::CallbackPtr& done) { return control->begin_destroyVideoStream(c.videoId, done); },
                    [&](const Ice::AsyncResultPtr& result) { control->end_destroyVideoStream(result); });
            });
        if (c.hasCursor)
            call("MediaControl::destroyCursorStream - Ice::Exception ", [&] {
                cut.call(
                    control,
                    [&](const Ice::CallbackPtr& done) { return control->begin_destroyCursorStream(c.cursorId, done); },
                    [&](const Ice::AsyncResultPtr& result) { control->end_destroyCursorStream(result); });
            });
        if (c.hasNotification)
            call("MediaControl::destroyNotificationStream - Ice::Exception ", [&] {
                cut.call(
                    control,
                    [&](const Ice::CallbackPtr& done) {
                        return control->begin_destroyNotificationStream(c.notificationId, done);
                    },
                    [&](const Ice::AsyncResultPtr& result) { control->end_destroyNotificationStream(result); });
            });
        // Proxies that were never filled in are null and skipped. ice_getCachedConnection gives
        // the connection already in use, or null, so closing does not open a new one.
        for (const Ice::ObjectPrx& proxy : std::vector<Ice::ObjectPrx>{c.video, c.cursor, c.notification, c.control})
            if (proxy && !proxy->ice_getRouter())
                call("MediaControl::destroyAllStreams - closing the connection: ", [&] {
                    if (Ice::ConnectionPtr connection = proxy->ice_getCachedConnection())
                        connection->close(Ice::ConnectionCloseGracefully);
                });
    });
    // When the worker does not take the job only the Sender's side is left out; destroyAllStreams
    // carries on with the local teardown.
    if (!posted)
        QX_LOG_ERROR("MediaControl::destroyAllStreams - too many Senders have not answered yet; session "
                     << sessionId << "'s Sender is not told that its streams end");
}

void MediaControl::destroyStreamControl(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::destroyStreamControl - sessionId:" << sessionId);
    // Every part a stream set-up left goes, also after a set-up that failed
    // before the stream control was recorded.
    destroyCursorStreamControl(sessionId);
    // The video and cursor parts look up their sources and sinks in the registry, so this has to
    // run before removeMediaStreamObjectsFromRegistry.
    destroyVideoStreamControl(sessionId);
    destroyNotificationStreamControl(sessionId);
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    streamControls.erase(sessionId);
}

void MediaControl::destroyCursorStreamControl(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::destroyCursorStreamControl - sessionId:" << sessionId);
    std::string streamId;
    // The id is the key the observer is unregistered by, so it is read before it is erased; with
    // no id there is no observer to name.
    if (findStreamId(cursorStreamIds, sessionId, streamId)) {
        if (std::shared_ptr<IceCursorMediaPlaneSink> sink = objectIfAny<IceCursorMediaPlaneSink>(sessionId))
            sink->unregisterObserver(streamId);
    }
    eraseStreamId(cursorStreamIds, sessionId);
}

void MediaControl::destroyVideoStreamControl(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::destroyVideoStreamControl - sessionId:" << sessionId);
    // The source adapter registers under the name of its pipeline's kind
    // (whole, sliced or grid frames): all of them leave the source.
    if (std::shared_ptr<MuvraVideoSource> source = objectIfAny<MuvraVideoSource>(sessionId))
        source->unregisterAllObservers();
    // The source and the consumer are looked up separately, so either can be missing without
    // keeping the other from being detached.
    if (std::shared_ptr<MuvraMediaConsumer> consumer = objectIfAny<MuvraMediaConsumer>(sessionId))
        consumer->unregisterVideoRendererAdapter();
    eraseStreamId(videoStreamIds, sessionId);
}

void MediaControl::destroyNotificationStreamControl(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::destroyNotificationStreamControl - sessionId:" << sessionId);
    // The notification stream has only its id to drop here; its sink is handled by
    // prepareForDeleteMediaPlaneSink.
    eraseStreamId(notificationStreamIds, sessionId);
}

// Readies the media plane sinks for deletion while the registry can still find them. An Ice
// failure is logged and not passed on, so the registry entries are removed and the state is reset
// afterwards.
void MediaControl::prepareForDeleteMediaPlaneSink(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::prepareForDeleteMediaPlaneSink - sessionId:" << sessionId);
    // Each sink on its own: a set-up that failed half-way made only some.
    try {
        if (std::shared_ptr<IceVideoMediaPlaneSink> sink = objectIfAny<IceVideoMediaPlaneSink>(sessionId))
            sink->prepareForDelete();
        if (std::shared_ptr<IceCursorMediaPlaneSink> sink = objectIfAny<IceCursorMediaPlaneSink>(sessionId))
            sink->prepareForDelete();
        if (std::shared_ptr<IceNotificationPlaneSink> sink = objectIfAny<IceNotificationPlaneSink>(sessionId))
            sink->prepareForDelete();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("MediaControl::prepareForDeleteMediaPlaneSink - Ice::Exception " << controlErrorText(e));
    }
}

void MediaControl::removeMediaStreamObjectsFromRegistry(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::removeMediaStreamObjectsFromRegistry - sessionId:" << sessionId);
    auto* registry = Zindra::ZindraRegistry::instance();
    // The entries are removed by name, so each string has to equal the ZINDRA_NAME of its class; a
    // renamed class or a new per-session object needs a change here as well.
    for (const char* name : {"MuvraVideoSource", "IceVideoMediaPlaneSink", "MuvraMediaConsumer",
                             "IceVideoSignalingPlaneSink", "IceCursorSignalingPlaneSink", "IceCursorMediaPlaneSink",
                             "IceNotificationSignalingPlaneSink", "IceNotificationPlaneSink"})
        registry->removeById(sessionId, name);
}

// Copies the id out so that the caller can use it with no lock held. When the session has none it
// returns false and leaves streamId untouched. The map passed in has to be one of those
// m_mapsMutex guards.
bool MediaControl::findStreamId(std::map<int32_t, std::string>& ids, int32_t sessionId, std::string& streamId)
{
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    auto found = ids.find(sessionId);
    if (found == ids.end())
        return false;
    streamId = found->second;
    return true;
}

void MediaControl::eraseStreamId(std::map<int32_t, std::string>& ids, int32_t sessionId)
{
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    // Erasing an absent key does nothing, so teardown may run for a session that has no such
    // stream, or run twice.
    ids.erase(sessionId);
}

IStreamControlPrx MediaControl::findStreamControl(int32_t sessionId)
{
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    auto found = streamControls.find(sessionId);
    // A null proxy stands for no stream control; tellSenderStreamsEnd then leaves out the destroy
    // calls.
    return found == streamControls.end() ? IStreamControlPrx() : found->second;
}

} // namespace MediaStream
