#pragma once
// The process's control of every session's media streams: the stream ids
// and the stream-control proxy of each session, and a stream state (0 idle,
// 1 started, 2 stopped, 3 paused) through which the streams are started,
// stopped, paused, resumed, rebuilt and torn down. No operation raises,
// except recreateVideoStream for failures other than a missing object. The
// disconnect command reaches its teardown as the session's IMediaControl.
//
// destroyAllStreams does not wait for the Sender: its calls (the planes'
// stop, then the streams' destroy, each answered before the next, within
// the session's time-out) are made in that order on a thread of the media
// control's own, over a connection of their own that they close when done;
// the receiver's side of the streams goes at once, as without
// communication.
#include "MediaStream/IStreamControl.h"
#include "core/ZindraObjectT.h"
#include "session/IMediaControl.h"
#include "session/SerialWorker.h"
#include "video/IVideoStreamRecreator.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace MediaStream {

class MediaControl : public IVideoStreamRecreator,
                     public Zindra::ZindraObjectT<MediaControl>,
                     public Receiver::IMediaControl
{
public:
    ZINDRA_NAME("MediaControl")
    using Zindra::ZindraObjectT<MediaControl>::create;

    MediaControl();
    ~MediaControl() override;

    void addVideoStream(int32_t sessionId, const std::string& streamId);
    void addCursorStream(int32_t sessionId, const std::string& streamId);
    void addNotificationStream(int32_t sessionId, const std::string& streamId);
    void addStreamControl(int32_t sessionId, IStreamControlPrx proxy);

    void startAllStreams(int32_t sessionId);
    void stopAllStreams(int32_t sessionId);
    void pauseAllStreams(int32_t sessionId);
    void resumeAllStreams(int32_t sessionId);
    void setQuality(int32_t sessionId, int32_t quality);
    void recreateVideoStream(int32_t sessionId, int32_t slices) override;
    void destroyAllStreams(int32_t sessionId) override;
    void destroyAllStreamsWithoutCommunication(int32_t sessionId) override;

    int32_t streamState(int32_t sessionId);

private:
    // Posts the Sender's calls of destroyAllStreams; the planes are told to
    // stop when the streams were started.
    void tellSenderStreamsEnd(int32_t sessionId, bool started);
    void destroyStreamControl(int32_t sessionId);
    void destroyVideoStreamControl(int32_t sessionId);
    void destroyCursorStreamControl(int32_t sessionId);
    void destroyNotificationStreamControl(int32_t sessionId);
    void prepareForDeleteMediaPlaneSink(int32_t sessionId);
    void removeMediaStreamObjectsFromRegistry(int32_t sessionId);
    void setState(int32_t sessionId, int32_t state);

    // Copies out of the maps under m_mapsMutex, which no remote call holds.
    bool findStreamId(std::map<int32_t, std::string>& ids, int32_t sessionId, std::string& streamId);
    void eraseStreamId(std::map<int32_t, std::string>& ids, int32_t sessionId);
    IStreamControlPrx findStreamControl(int32_t sessionId);

    std::map<int32_t, std::string> videoStreamIds;
    std::map<int32_t, std::string> cursorStreamIds;
    std::map<int32_t, std::string> notificationStreamIds;
    std::map<int32_t, IStreamControlPrx> streamControls;
    std::mutex m_mapsMutex;
    // Held across a whole control operation, its remote calls included.
    std::recursive_mutex stateMutex;
    std::map<int32_t, int32_t> streamStates;
    // The Sender's calls of destroyAllStreams; stopped first when the media
    // control goes (its jobs hold what they use).
    Receiver::SerialWorker m_senderCalls{64};
};

} // namespace MediaStream
