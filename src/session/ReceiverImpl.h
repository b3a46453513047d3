#pragma once
// The servant through which the Sender calls the receiver back during one
// connection: legacy image updates into the session's display model, cursor,
// resolution, input-control owner, PAM prompts, synchronisation pulses,
// disconnect and reconnect requests, and lens events. Calls arrive on Ice
// threads, several at a time.
//
// Legacy image updates: each rectangle is handed to the threaded decoder,
// which decodes it straight into the frame buffer; the servant's worker
// thread takes each finished rectangle, tells the display model and counts
// it. endImageUpdate(n) waits until n rectangles (copies included) have been
// counted, tells the display to paint and waits until it has painted; that
// wait is the flow control of the path.
//
// Everything the Sender sends is checked: a rectangle lies wholly inside the
// frame (checked in 64 bits) or is dropped, though still counted; a resolution
// that the display model does not take (DisplayModel::isAcceptedSize: at most
// 8192 a side and 7680x4320 pixels) is logged and ignored, and an accepted one is
// applied on a thread of its own (ResolutionChanger) before the call is
// answered, so the Ice thread never waits for the new frame buffer. endImageUpdate(n) waits
// while fewer than n rectangles have been counted (surplus ones stay for the
// next update), each wait bounded by "Network.Timeout.Error";
// prepareForDisconnect frees it at once.
//
// Held by Ice through its reference count; the session holds it without
// owning it, and it may outlive the session while the Sender holds a call in
// it: it reaches the session only through the session's call gate
// (SessionCallGate), so once the session has begun to go a call no longer
// reaches it. Its destructor tells the proxy container that it is gone.
//
// Once the program's end has begun (ProgramEnd), as once the session
// prepares to disconnect, the calls that bring work into the session, the
// display or the GUI (images, copies, update ends, cursor, input-control
// owner, resolution, lens) do nothing and return at once: a Sender's flood
// neither reaches the GUI nor holds up the end.
#include "codecs/IThreadedDecoder.h"
#include "codecs/ImageCompletionCounter.h"
#include "core/CSignal.h"
#include "core/LogRepeatLimit.h"
#include "session/GuiThreadModelReference.h"
#include "session/IReceiverCallbacks.h"
#include "session/ResolutionChanger.h"

#include <Receiver/IReceiverIntf.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Utilities {
class IConnectionStatisticsProvider;
}

namespace Receiver {

class DisplayModel;
class IReceiverSession;
class ProxyContainer;
class ServantEndNotice;
class SessionCallGate;

class ReceiverImpl : public IReceiverIntf, public IReceiverCallbacks
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static const char* const receiverVersion;

    // Without a decoder, the servant makes its own with the session's
    // decoder thread count; without a clock, it uses the monotonic one.
    ReceiverImpl(IReceiverSession& session, DisplayModel& displayModel,
                 std::unique_ptr<KvrCodec::IThreadedDecoder> decoder = nullptr, Clock clock = Clock());
    ~ReceiverImpl() override;

    // The container that waits for this servant's end.
    void setProxyContainer(ProxyContainer* container);
    // Keeps the display model as long as the servant lives (a call the
    // Sender holds may outlast its other owners).
    void keepDisplayModel(std::shared_ptr<DisplayModel> displayModel);

    void beginImageUpdate(const Ice::Current& current) override;
    void putImage(const Imagery::IImage& image, const Ice::Current& current) override;
    void putImageUpdate(KvrCodec::ImageCodec codec, Ice::Short x, Ice::Short y, Ice::Short width, Ice::Short height,
                        const Ice::ByteSeq& data, const Ice::Current& current) override;
    void isPutImageUpdateSupported(const Ice::Current& current) override;
    void putCopy(Ice::Short x, Ice::Short y, Ice::Short width, Ice::Short height, Ice::Short sourceX,
                 Ice::Short sourceY, const Ice::Current& current) override;
    void endImageUpdate(Ice::Int updateCount, const Ice::Current& current) override;
    void setCursorShape(const Cursors::ICursorShapeData& shape, const Ice::Current& current) override;
    void setCursorPosition(Ice::Short x, Ice::Short y, const Ice::Current& current) override;
    void changeDisplayResolution_async(const AMD_IReceiverIntf_changeDisplayResolutionPtr& callback,
                                       const Sender::IDisplayPropertiesPtr& properties,
                                       const Ice::Current& current) override;
    void setFloorOwner(bool isFloorOwner, const Ice::Current& current) override;
    void getPamResponse_async(const AMD_IReceiverIntf_getPamResponsePtr& callback, const PamMessageSeq& messages,
                              const Ice::Current& current) override;
    void sync(const Ice::Current& current) override;
    void disconnect(const Ice::Current& current) override;
    void reconnect(const std::string& cookie, const Ice::Current& current) override;
    void setReconnectCookie(const std::string& cookie, const Ice::Current& current) override;
    void getHostName(std::string& hostName, const Ice::Current& current) override;
    std::string getQxsReceiverVersion(const Ice::Current& current) override;
    void isConnectionCompleteSupported(const Ice::Current& current) override;
    void lensEnableEvent(const Ice::Current& current) override;
    void lensDisableEvent(const Ice::Current& current) override;
    void lensViewportEvent(const Sender::IIceLensRectSeq& viewports, const Ice::Current& current) override;

    // Hands one rectangle to the decoder; false when it was dropped (and
    // counted) or the servant is disconnecting.
    bool processImage(KvrCodec::ImageCodec codec, int64_t x, int64_t y, int64_t width, int64_t height,
                      const Ice::Byte* data, size_t size);
    KvrCodec::ImageCodec selectCodec(const KvrCodec::ImageCodecSeq& codecs);
    KvrCodec::ImageCodec getCodec() override;
    // Rectangles counted and not yet taken by an endImageUpdate.
    int64_t completedRects();

    // IReceiverCallbacks
    KvrCodec::ImageCodec chooseCodec(const KvrCodec::ImageCodecSeq& senderCodecs) override;
    int getAverageCopiesPerUpdate() override;
    void setImageFinished() override;
    void prepareForDisconnect() override;
    KvrUtils::CSignal<KvrCodec::ImageCodec>& codecSignal() override { return m_codecSignal; }
    void clearImageFinished();

    // Whether the rectangle lies wholly inside a frame of the size.
    static bool insideFrame(int64_t x, int64_t y, int64_t width, int64_t height, int64_t frameWidth,
                            int64_t frameHeight);

private:
    // True once the session prepares to disconnect or the program's end
    // has begun: the Sender's calls bring no more work.
    bool refusing() const;
    // The session's statistics and sync-pulse mark, through the call gate
    // (no statistics once the session is going).
    std::shared_ptr<Utilities::IConnectionStatisticsProvider> statistics();
    void markSyncPulse();
    void countRect();
    void updateImageWorkerThread();
    void applyResolution(int width, int height);
    void handleDecodedRect(const KvrCodec::DecodeResultElement& rect);
    void updateCopyAverage();
    void stopWorker();
    // width x height x 3 as the statistics count it: 0 for empty or
    // negative sizes, at most the largest 32-bit value.
    static int32_t uncompressedBytes(int64_t width, int64_t height);

    // First: the threads below use it until they have ended. The servant's
    // last handle may go on an Ice thread: the GUI thread drops the model.
    GuiThreadModelReference m_keptDisplayModel;
    KvrUtils::CSignal<KvrCodec::ImageCodec> m_codecSignal;
    const std::shared_ptr<SessionCallGate> m_sessionGate;
    DisplayModel& m_displayModel;
    // Marked by the destructor; shared with the container, which may have gone.
    std::shared_ptr<ServantEndNotice> m_endNotice;
    const std::chrono::milliseconds m_timeout;
    const Clock m_clock;

    // The lines the Sender can repeat at will, each bounded (before the
    // threads below, which write them).
    LogRepeatLimit m_droppedRectLog{TRACE_WARN,
                                    "ReceiverImpl::processImage: rectangles outside the frame dropped"};
    LogRepeatLimit m_droppedCopyLog{TRACE_WARN, "ReceiverImpl::putCopy: copies outside the frame dropped"};
    LogRepeatLimit m_decodeFailureLog{TRACE_ERROR,
                                      "ReceiverImpl::updateImageWorkerThread: failed rectangles"};
    LogRepeatLimit m_shortUpdateLog{TRACE_WARN, "ReceiverImpl::endImageUpdate: updates short of rectangles"};
    LogRepeatLimit m_paintTimeoutLog{TRACE_WARN, "ReceiverImpl::endImageUpdate: paintings past the time-out"};
    LogRepeatLimit m_resolutionLog{TRACE_WARN, "ReceiverImpl::changeDisplayResolution: resolutions ignored"};
    LogRepeatLimit m_pamRefusalLog{TRACE_ERROR, "ReceiverImpl::getPamResponse_async: PAM questions refused"};
    LogRepeatLimit m_completeQueryLog{TRACE_INFO, "ReceiverImpl::isConnectionCompleteSupported: queries"};

    std::mutex m_imageMutex;
    std::condition_variable m_imageCondition;
    bool m_imageFinished = false;
    std::atomic<bool> m_disconnecting{false};
    // Rectangles finished (decoded, dropped or copied) and not yet taken by
    // an endImageUpdate.
    KvrCodec::ImageCompletionCounter m_completion;
    KvrCodec::ImageCodec m_codec = KvrCodec::Raw;
    std::atomic<int> m_rectsThisUpdate{0};
    std::atomic<int> m_copiesThisUpdate{0};

    std::mutex m_averageMutex;
    std::atomic<int> m_averageCopies{1};
    int64_t m_copySum = 0;
    int m_copySamples = 0;
    std::chrono::steady_clock::time_point m_windowStart;

    std::unique_ptr<KvrCodec::IThreadedDecoder> m_decoder;
    std::mutex m_workerMutex;
    std::thread m_updateImageThread;
    // Last: its thread uses the members above until it has ended.
    ResolutionChanger m_resolutionChanger;
};

} // namespace Receiver
