#include "video/MediaControl.h"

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
    if (!object)
        throw Zindra::RegistryNotFoundException(Zindra::ZindraRegistry::makeKey(sessionId, T::zindraName()));
    return object;
}

// The session's registry object of type T, or none.
template <typename T> std::shared_ptr<T> objectIfAny(int32_t sessionId)
{
    try {
        return Zindra::ZindraRegistry::instance()->getById<T>(sessionId);
    } catch (const Zindra::RegistryNotFoundException&) {
        return nullptr;
    }
}

std::string controlErrorText(const IceUtil::Exception& e)
{
    std::ostringstream text;
    text << e;
    return Utilities::PeerText(text.str()).str();
}

} // namespace

MediaControl::MediaControl() = default;
MediaControl::~MediaControl() = default;

void MediaControl::addVideoStream(int32_t sessionId, const std::string& streamId)
{
    QX_LOG_DEBUG("MediaControl::addVideoStream - streamId=" << streamId << " sessionId:" << sessionId);
    {
        std::lock_guard<std::mutex> lock(m_mapsMutex);
        videoStreamIds.emplace(sessionId, streamId);
    }
    std::lock_guard<std::recursive_mutex> state(stateMutex);
    streamStates.emplace(sessionId, 0);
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
    streamControls.emplace(sessionId, proxy);
}

int32_t MediaControl::streamState(int32_t sessionId)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    return streamStates[sessionId];
}

void MediaControl::setState(int32_t sessionId, int32_t state)
{
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    streamStates[sessionId] = state;
}

void MediaControl::startAllStreams(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::startAllStream - sessionId:" << sessionId);
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    int32_t& state = streamStates[sessionId];
    if (state == 3) {
        QX_LOG_DEBUG("MediaControl::startAllStreams: invalid state transition to started from " << state);
        return;
    }
    try {
        objectOf<IceNotificationSignalingPlaneSink>(sessionId)->start();
        objectOf<IceVideoSignalingPlaneSink>(sessionId)->start();
        objectOf<IceCursorSignalingPlaneSink>(sessionId)->start();
        state = 1;
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_DEBUG("MediaControl::startAllStreams - " << e.what());
        state = 0;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("MediaControl::startAllStreams - Ice::Exception " << controlErrorText(e));
        state = 0;
    }
}

void MediaControl::stopAllStreams(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::stopAllStreams - sessionId:" << sessionId);
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    int32_t& state = streamStates[sessionId];
    if (state == 0) {
        QX_LOG_DEBUG("MediaControl::stopAllStreams: invalid state transition to stopped from " << state);
        return;
    }
    try {
        objectOf<IceVideoSignalingPlaneSink>(sessionId)->stop();
        objectOf<IceCursorSignalingPlaneSink>(sessionId)->stop();
        objectOf<IceNotificationSignalingPlaneSink>(sessionId)->stop();
        state = 2;
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("MediaControl::stopAllStreams - " << e.what());
        state = 0;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("MediaControl::stopAllStreams - Ice::Exception " << controlErrorText(e));
        state = 0;
    } catch (const std::string& text) {
        QX_LOG_DEBUG("MediaControl::stopAllStreams - " << text);
        state = 0;
    }
}

void MediaControl::pauseAllStreams(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::pauseAllStreams - sessionId:" << sessionId);
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    int32_t& state = streamStates[sessionId];
    if (state != 1) {
        QX_LOG_DEBUG("MediaControl::pauseAllStreams: invalid transition to paused state from " << state);
        return;
    }
    try {
        objectOf<IceVideoSignalingPlaneSink>(sessionId)->pause();
        objectOf<IceCursorSignalingPlaneSink>(sessionId)->pause();
        objectOf<MuvraMediaConsumer>(sessionId)->pause();
        state = 3;
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("MediaControl::pauseAllStreams - " << e.what());
        state = 0;
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("MediaControl::pauseAllStreams: - Ice::Exception " << controlErrorText(e));
        state = 0;
    } catch (const std::string& text) {
        QX_LOG_DEBUG("MediaControl::pauseAllStreams - " << text);
        state = 0;
    }
}

void MediaControl::resumeAllStreams(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::resumeAllStreams - sessionId:" << sessionId);
    std::lock_guard<std::recursive_mutex> lock(stateMutex);
    int32_t& state = streamStates[sessionId];
    if (state != 3) {
        QX_LOG_DEBUG("MediaControl::resumeAllStreams: invalid transition to started state from " << state);
        return;
    }
    try {
        objectOf<MuvraMediaConsumer>(sessionId)->start();
        objectOf<IceVideoSignalingPlaneSink>(sessionId)->resume();
        objectOf<IceCursorSignalingPlaneSink>(sessionId)->resume();
        state = 1;
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("MediaControl::resumeAllStreams - " << e.what());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("MediaControl::resumeAllStreams - Ice::Exception " << controlErrorText(e));
    }
}

void MediaControl::setQuality(int32_t sessionId, int32_t quality)
{
    QX_LOG_DEBUG("MediaControl::setQuality - " << quality << " sessionId:" << sessionId);
    try {
        objectOf<IceVideoSignalingPlaneSink>(sessionId)->setQuality(quality);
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
    if (!findStreamId(videoStreamIds, sessionId, streamId))
        return;
    try {
        objectOf<ConsumerFactoryBase>(sessionId)->recreateVideoStream(streamId, sessionId, slices);
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("MediaControl::recreateVideoStream - " << e.what());
    }
}

void MediaControl::destroyAllStreams(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::destroyAllStreams - sessionId:" << sessionId);
    bool started;
    {
        std::lock_guard<std::recursive_mutex> lock(stateMutex);
        started = streamStates[sessionId] != 0;
    }
    tellSenderStreamsEnd(sessionId, started);
    if (started) {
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

void MediaControl::destroyAllStreamsWithoutCommunication(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::destroyAllStreamsWithoutCommunication - sessionId:" << sessionId);
    destroyStreamControl(sessionId);
    prepareForDeleteMediaPlaneSink(sessionId);
    removeMediaStreamObjectsFromRegistry(sessionId);
    setState(sessionId, 0);
}

void MediaControl::tellSenderStreamsEnd(int32_t sessionId, bool started)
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
    if (started) {
        if (std::shared_ptr<IceVideoSignalingPlaneSink> sink = objectIfAny<IceVideoSignalingPlaneSink>(sessionId))
            calls->video = sink->proxy()->ice_connectionId(connectionId);
        if (std::shared_ptr<IceCursorSignalingPlaneSink> sink = objectIfAny<IceCursorSignalingPlaneSink>(sessionId))
            calls->cursor = sink->proxy()->ice_connectionId(connectionId);
        if (std::shared_ptr<IceNotificationSignalingPlaneSink> sink =
                objectIfAny<IceNotificationSignalingPlaneSink>(sessionId))
            calls->notification = sink->proxy()->ice_connectionId(connectionId);
    }
    if (IStreamControlPrx control = findStreamControl(sessionId)) {
        calls->control = control->ice_connectionId(connectionId);
        calls->hasVideo = findStreamId(videoStreamIds, sessionId, calls->videoId);
        calls->hasCursor = findStreamId(cursorStreamIds, sessionId, calls->cursorId);
        calls->hasNotification = findStreamId(notificationStreamIds, sessionId, calls->notificationId);
    }
    const auto call = [](const char* failureText, const std::function<void()>& remote) {
        try {
            remote();
        } catch (const IceUtil::Exception& e) {
            QX_LOG_DEBUG(failureText << controlErrorText(e));
        }
    };
    const bool posted = m_senderCalls.post([calls, call, sessionId](bool cancelled) {
        if (cancelled)
            return;
        Calls& c = *calls;
        if (c.video)
            call("MediaControl::stopAllStreams - Ice::Exception ", [&] { c.video->stop(); });
        if (c.cursor)
            call("MediaControl::stopAllStreams - Ice::Exception ", [&] { c.cursor->stop(); });
        if (c.notification)
            call("MediaControl::stopAllStreams - Ice::Exception ", [&] { c.notification->stop(); });
        QX_LOG_DEBUG("MediaControl::destroyRemoteStreamInstances - sessionId:" << sessionId);
        if (c.hasVideo)
            call("MediaControl::destroyVideoStream - Ice::Exception ",
                 [&] { c.control->destroyVideoStream(c.videoId); });
        if (c.hasCursor)
            call("MediaControl::destroyCursorStream - Ice::Exception ",
                 [&] { c.control->destroyCursorStream(c.cursorId); });
        if (c.hasNotification)
            call("MediaControl::destroyNotificationStream - Ice::Exception ",
                 [&] { c.control->destroyNotificationStream(c.notificationId); });
        for (const Ice::ObjectPrx& proxy : std::vector<Ice::ObjectPrx>{c.video, c.cursor, c.notification, c.control})
            if (proxy)
                call("MediaControl::destroyAllStreams - closing the connection: ", [&] {
                    if (Ice::ConnectionPtr connection = proxy->ice_getCachedConnection())
                        connection->close(Ice::ConnectionCloseGracefully);
                });
    });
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
    destroyVideoStreamControl(sessionId);
    destroyNotificationStreamControl(sessionId);
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    streamControls.erase(sessionId);
}

void MediaControl::destroyCursorStreamControl(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::destroyCursorStreamControl - sessionId:" << sessionId);
    std::string streamId;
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
    if (std::shared_ptr<MuvraMediaConsumer> consumer = objectIfAny<MuvraMediaConsumer>(sessionId))
        consumer->unregisterVideoRendererAdapter();
    eraseStreamId(videoStreamIds, sessionId);
}

void MediaControl::destroyNotificationStreamControl(int32_t sessionId)
{
    QX_LOG_DEBUG("MediaControl::destroyNotificationStreamControl - sessionId:" << sessionId);
    eraseStreamId(notificationStreamIds, sessionId);
}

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
    for (const char* name : {"MuvraVideoSource", "IceVideoMediaPlaneSink", "MuvraMediaConsumer",
                             "IceVideoSignalingPlaneSink", "IceCursorSignalingPlaneSink", "IceCursorMediaPlaneSink",
                             "IceNotificationSignalingPlaneSink", "IceNotificationPlaneSink"})
        registry->removeById(sessionId, name);
}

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
    ids.erase(sessionId);
}

IStreamControlPrx MediaControl::findStreamControl(int32_t sessionId)
{
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    auto found = streamControls.find(sessionId);
    return found == streamControls.end() ? IStreamControlPrx() : found->second;
}

} // namespace MediaStream
