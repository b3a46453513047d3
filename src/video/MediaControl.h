#pragma once
// The process's control of every session's media streams: the stream ids
// and the stream-control proxy of each session, and a stream state (0 idle,
// 1 started, 2 stopped, 3 paused) through which the streams are started,
// stopped, paused, resumed, rebuilt and torn down. No operation raises,
// except recreateVideoStream for failures other than a missing object. The
// disconnect command reaches its teardown as the session's IMediaControl.
//
// start, stop, pause and resume take the session's planes and check the
// change under the state lock, then call the Sender with no lock held,
// through the caller's cut (the session's cancel cuts the calls), and store
// the new state under the lock unless the streams were torn down meanwhile.
// The session makes them on its Sender-call thread, one after the other in
// the order asked; a change asked while another of the same session is
// under way is refused (logged), as is one the state does not allow.
//
// destroyAllStreams does not wait for the Sender: its calls (the planes'
// stop, then the streams' destroy, each answered before the next) are made
// in that order on a thread of the media control's own, over a connection
// of their own that they close when done (behind a router, the router
// session's, which stays open); the receiver's side of the streams goes at
// once, as without communication. They go through the session's cut, so
// the session's end cuts the one under way and the rest fail at once: the
// thread, which the destructor joins, is not held up past the end of the
// session, and it reaches neither the session nor the media control.
#include "MediaStream/IStreamControl.h"
#include "app/SenderCallCut.h"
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

    void startAllStreams(int32_t sessionId, const Receiver::SenderCallCut& cut = {});
    void stopAllStreams(int32_t sessionId, const Receiver::SenderCallCut& cut = {});
    void pauseAllStreams(int32_t sessionId, const Receiver::SenderCallCut& cut = {}) override;
    void resumeAllStreams(int32_t sessionId, const Receiver::SenderCallCut& cut = {}) override;
    void setQuality(int32_t sessionId, int32_t quality, const Receiver::SenderCallCut& cut = {}) override;
    void recreateVideoStream(int32_t sessionId, int32_t slices) override;
    void destroyAllStreams(int32_t sessionId, const Receiver::SenderCallCut& cut = {}) override;
    void destroyAllStreamsWithoutCommunication(int32_t sessionId) override;

    int32_t streamState(int32_t sessionId);

private:
    // One of start, stop, pause and resume: from which states it may come,
    // and the state it leaves once its calls went through or failed (-1:
    // unchanged).
    struct Change
    {
        const char* name;
        const char* refusal;
        bool (*allowedFrom)(int32_t state);
        int32_t done;
        int32_t failed;
        bool missingIsError;
    };
    template <class Calls> void changeStreams(int32_t sessionId, const Change& change, Calls calls);

    // Posts the Sender's calls of destroyAllStreams, through the cut; the
    // planes are told to stop when the streams were started.
    void tellSenderStreamsEnd(int32_t sessionId, bool started, const Receiver::SenderCallCut& cut);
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
    // A session's stream state; changing while a start, stop, pause or
    // resume makes its calls; generation counts the teardowns, so that a
    // change that ends after one stores nothing.
    struct SessionStreams
    {
        int32_t state = 0;
        bool changing = false;
        uint64_t generation = 0;
    };
    // Held only to read or store the states, never across a remote call.
    std::mutex stateMutex;
    std::map<int32_t, SessionStreams> streamStates;
    // The Sender's calls of destroyAllStreams; stopped first when the media
    // control goes (its jobs hold what they use).
    Receiver::SerialWorker m_senderCalls{64};
};

} // namespace MediaStream
