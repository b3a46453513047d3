/*
 * Serves the Sender's call-backs for one session: it turns image, copy, cursor, resolution, lens
 * and login requests into work for the decoder, the display model and the session. A rectangle
 * goes from processImage to the decoder, returns on the update thread, which marks the changed
 * area, and is then counted. endImageUpdate waits for that count and, where the display paces the
 * Sender, for the end of painting. The session is reached through a call gate, whose pass can be
 * refused, so each use tests it. prepareForDisconnect releases the waits and stops the threads.
 */
#include "session/ReceiverImpl.h"

#include "app/ProgramEnd.h"
#include "app/PropertyAccessors.h"
#include "codecs/DecoderImpl.h"
#include "codecs/ThreadedDecoder.h"
#include "core/Log.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "session/IConnectionStatisticsProvider.h"
#include "session/IReceiverSession.h"
#include "session/ProxyContainer.h"
#include "session/SessionCallGate.h"

#include <QMutexLocker>

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace Receiver {

namespace {

// The length of one averaging window in updateCopyAverage.
constexpr std::chrono::milliseconds kCopyWindow{200};

} // namespace

const char* const ReceiverImpl::receiverVersion = "7.2.4.9638";

// The session is used directly only while constructing, for its gate and decoder pool size; later
// uses enter the gate. A negative time-out becomes 0, a null decoder is replaced by a
// ThreadedDecoder, and an empty clock by the steady clock.
ReceiverImpl::ReceiverImpl(IReceiverSession& session, DisplayModel& displayModel,
                           std::unique_ptr<KvrCodec::IThreadedDecoder> decoder, Clock clock)
    : m_sessionGate(session.callGate()), m_displayModel(displayModel),
      m_timeout(std::max(0, getIntProperty("Network.Timeout.Error"))),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      m_windowStart(m_clock()),
      m_decoder(decoder ? std::move(decoder)
                        : std::make_unique<KvrCodec::ThreadedDecoder>(session.getDecoderThreadPoolSize())),
      m_resolutionChanger([this](int width, int height) { applyResolution(width, height); })
{
    // Started last, because the thread at once waits on m_decoder and uses the other members.
    m_updateImageThread = std::thread([this] { updateImageWorkerThread(); });
}

ReceiverImpl::~ReceiverImpl()
{
    // The update thread uses this object's members, so it must have ended before they go. The
    // notice is marked afterwards, which tells its holder that the thread is gone too.
    stopWorker();
    if (std::shared_ptr<ServantEndNotice> notice = std::atomic_load(&m_endNotice))
        notice->ended();
}

bool ReceiverImpl::refusing() const
{
    return m_disconnecting.load() || ProgramEnd::started();
}

void ReceiverImpl::setProxyContainer(ProxyContainer* container)
{
    // Keeps the notice rather than the container, which may be deleted while this servant still
    // runs. The atomic store pairs with the load in the destructor; a null container clears the
    // notice.
    std::atomic_store(&m_endNotice, container ? container->servantEndNotice() : std::shared_ptr<ServantEndNotice>());
}

void ReceiverImpl::keepDisplayModel(std::shared_ptr<DisplayModel> displayModel)
{
    m_keptDisplayModel.keep(std::move(displayModel));
}

// The pass is held only while the provider is fetched; the shared pointer keeps the provider
// itself. Null means the gate refused or the session has none, so callers test it.
std::shared_ptr<Utilities::IConnectionStatisticsProvider> ReceiverImpl::statistics()
{
    if (SessionCallGate::Pass session = m_sessionGate->enter())
        return session->getConnectionStatisticsProvider();
    return nullptr;
}

void ReceiverImpl::markSyncPulse()
{
    if (SessionCallGate::Pass session = m_sessionGate->enter())
        session->markSyncPulse();
}

bool ReceiverImpl::insideFrame(int64_t x, int64_t y, int64_t width, int64_t height, int64_t frameWidth,
                               int64_t frameHeight)
{
    // Compares with the frame size minus the rectangle size, in 64 bits. In a frame 1080 high, a
    // rectangle 8 high fits at y 1072 but not at 1073.
    return x >= 0 && y >= 0 && width > 0 && height > 0 && x <= frameWidth - width && y <= frameHeight - height;
}

int32_t ReceiverImpl::uncompressedBytes(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Tests by division before multiplying. For 1920x1080 the limit is 662803, so the result is
    // 6220800; for 40000x20000 the limit is 35791, so INT32_MAX is returned.
    if (width > INT32_MAX / 3 / height)
        return INT32_MAX;
    return static_cast<int32_t>(width * height * 3);
}

// Nothing to prepare: endImageUpdate resets the per-update counters when it finishes the previous
// update.
void ReceiverImpl::beginImageUpdate(const Ice::Current&) {}

// Called for dropped rectangles and for copies as well as drawn ones, because endImageUpdate waits
// for the number the Sender announces.
void ReceiverImpl::countRect()
{
    m_completion.increment();
}

int64_t ReceiverImpl::completedRects()
{
    return m_completion.count();
}

// Returns true when the rectangle was handed to the decoder, and false when it was refused or
// dropped. A dropped rectangle is counted here, since no decode result will follow to count it.
bool ReceiverImpl::processImage(KvrCodec::ImageCodec codec, int64_t x, int64_t y, int64_t width, int64_t height,
                                const Ice::Byte* data, size_t size)
{
    if (refusing())
        return false;
    auto target = std::make_shared<KvrCodec::ImageRegion>();
    {
        // The size and the buffer are read under one lock so that they belong to the same
        // resolution.
        QMutexLocker lock(&m_displayModel.mutex());
        const int64_t frameWidth = m_displayModel.width();
        const int64_t frameHeight = m_displayModel.height();
        std::shared_ptr<Utilities::Bitmap> frame = m_displayModel.frameBufferShared();
        if (!frame || !insideFrame(x, y, width, height, frameWidth, frameHeight)) {
            // Released before logging and statistics, so neither holds up other users of the
            // display model.
            lock.unlock();
            QX_LOG_LIMITED(m_droppedRectLog, "ReceiverImpl::processImage: dropping rectangle "
                                                 << x << "," << y << " " << width << "x" << height
                                                 << " outside the frame " << frameWidth << "x"
                                                 << frameHeight);
            if (auto statistics = this->statistics()) {
                statistics->updateBytesReceived();
                statistics->updateBytesSent();
                statistics->addUncompressedBytes(uncompressedBytes(width, height));
            }
            ++m_rectsThisUpdate;
            countRect();
            return false;
        }
        target->data = frame->data();
        target->width = static_cast<int32_t>(frameWidth);
        target->height = static_cast<int32_t>(frameHeight);
        // Four bytes a pixel: a 1920x1080 frame gives 8294400.
        target->size = static_cast<int32_t>(frameWidth * frameHeight * 4);
        target->stride = static_cast<int32_t>(frameWidth);
        // Keeps the frame buffer alive while the decoder writes to it, even if the display model
        // changes to another buffer meanwhile. Moved last, because data is taken from frame above.
        target->owner = std::move(frame);
    }
    // The codec notice: only for a rectangle that is drawn, and only when
    // the codec really changed.
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_imageMutex);
        changed = m_codec != codec;
        m_codec = codec;
    }
    // Emitted after the mutex is released: a handler that calls getCodec takes the same mutex.
    if (changed)
        m_codecSignal.emit(codec);
    m_decoder->enqueue(codec, data, size, static_cast<int32_t>(x), static_cast<int32_t>(y),
                       static_cast<int32_t>(width), static_cast<int32_t>(height), target->width, target);
    return true;
}

// Runs on its own thread until popResult returns false, which happens when the decoder is shut
// down. Handling a rectangle may fail without ending the loop.
void ReceiverImpl::updateImageWorkerThread()
{
    KvrCodec::DecodeResultElement rect;
    while (m_decoder->popResult(rect)) {
        try {
            handleDecodedRect(rect);
        } catch (const std::exception& e) {
            QX_LOG_LIMITED(m_decodeFailureLog, "ReceiverImpl::updateImageWorkerThread: " << e.what());
        } catch (...) {
            QX_LOG_LIMITED(m_decodeFailureLog, "ReceiverImpl::updateImageWorkerThread: unknown exception");
        }
        // Counted whatever happened, so that the update completes.
        ++m_rectsThisUpdate;
        // Must follow the increment above: this count can release endImageUpdate, which resets
        // m_rectsThisUpdate, and a later increment would then fall into the next update.
        countRect();
        // Pairs with the successful popResult, also after an exception.
        m_decoder->resultDone();
    }
    QX_LOG_DEBUG("ReceiverImpl::updateImageWorkerThread: thread interrupted");
}

// Merges neighbouring strips into one change notice. With a dirty area 1920 wide from the left
// edge down to 64, a rectangle at 0,64 of width 1920 joins it, while one at 0,128 first has the
// earlier area announced.
void ReceiverImpl::handleDecodedRect(const KvrCodec::DecodeResultElement& rect)
{
    const int x = rect.x, y = rect.y, width = rect.width, height = rect.height;
    m_displayModel.modify(x, y, width, height);
    // Zero means the first rectangle of this update, because the caller increments only after this
    // method returns.
    if (m_rectsThisUpdate != 0) {
        // A strip that continues the changed area downwards joins it unflushed.
        const Utilities::Pixel::Rectangle box = m_displayModel.dirtyRect();
        if (!(x == box.left && y == box.bottom && width == box.width()))
            m_displayModel.emitBufferChanged();
    } else if (m_copiesThisUpdate > 0) {
        // Copies made before the first rectangle are announced on their own, so their area is not
        // merged with it.
        m_displayModel.emitBufferChanged();
    }
    m_displayModel.addDirtyRect(x, y, width, height);
    if (auto statistics = this->statistics()) {
        statistics->updateBytesReceived();
        statistics->updateBytesSent();
        statistics->addUncompressedBytes(uncompressedBytes(width, height));
    }
}

void ReceiverImpl::putImage(const Imagery::IImage& image, const Ice::Current& current)
{
    if (ProgramEnd::refuses(current))
        return;
    markSyncPulse();
    // Cleared before the rectangle is queued, so that an earlier paint's end does not satisfy the
    // wait in endImageUpdate. An empty rectangle causes no painting and leaves the flag alone.
    if (image.width > 0 && image.height > 0)
        clearImageFinished();
    if (auto statistics = this->statistics())
        statistics->addUncompressedBytes(21);
    processImage(image.codec, image.x, image.y, image.width, image.height, image.data.data(), image.data.size());
}

// The same path as putImage, with the rectangle in separate arguments; the flag is cleared before
// queuing for the same reason.
void ReceiverImpl::putImageUpdate(KvrCodec::ImageCodec codec, Ice::Short x, Ice::Short y, Ice::Short width,
                                  Ice::Short height, const Ice::ByteSeq& data, const Ice::Current& current)
{
    if (ProgramEnd::refuses(current))
        return;
    markSyncPulse();
    if (width > 0 && height > 0)
        clearImageFinished();
    if (auto statistics = this->statistics())
        statistics->addUncompressedBytes(9);
    processImage(codec, x, y, width, height, data.data(), data.size());
}

// Returning normally is the answer. In Ice, a servant without this operation would raise
// OperationNotExistException instead.
void ReceiverImpl::isPutImageUpdateSupported(const Ice::Current&)
{
    QX_LOG_DEBUG("ReceiverImpl::isPutImageUpdateSupported");
}

// Copies inside the frame buffer directly on the calling thread, without the decoder.
void ReceiverImpl::putCopy(Ice::Short x, Ice::Short y, Ice::Short width, Ice::Short height, Ice::Short sourceX,
                           Ice::Short sourceY, const Ice::Current& current)
{
    if (ProgramEnd::refuses(current))
        return;
    markSyncPulse();
    ++m_copiesThisUpdate;
    if (width > 0 && height > 0)
        clearImageFinished();
    // Counted ahead of the checks below, so that a copy dropped there still counts towards the
    // total endImageUpdate waits for.
    countRect();
    if (auto statistics = this->statistics())
        statistics->updateBytesReceived();
    if (m_disconnecting)
        return;
    QMutexLocker lock(&m_displayModel.mutex());
    const int64_t frameWidth = m_displayModel.width();
    const int64_t frameHeight = m_displayModel.height();
    // Both the destination and the source rectangle must lie inside the frame, as one is written
    // and the other read.
    if (!insideFrame(x, y, width, height, frameWidth, frameHeight) ||
        !insideFrame(sourceX, sourceY, width, height, frameWidth, frameHeight)) {
        QX_LOG_LIMITED(m_droppedCopyLog, "ReceiverImpl::putCopy: dropping copy "
                                             << sourceX << "," << sourceY << " to " << x << "," << y << " "
                                             << width << "x" << height << " outside the frame");
        return;
    }
    m_displayModel.copyRect(x, y, width, height, sourceX, sourceY);
    m_displayModel.addDirtyRect(x, y, width, height);
}

// Averages the copies per update over windows of kCopyWindow. Updates with 4, 0 and 5 copies give
// 9 / 3 = 3, rounded down by integer division. The first update after the window has passed
// publishes the average and opens the next window; its own copies are not added.
void ReceiverImpl::updateCopyAverage()
{
    std::lock_guard<std::mutex> lock(m_averageMutex);
    const auto now = m_clock();
    if (now - m_windowStart <= kCopyWindow) {
        m_copySum += m_copiesThisUpdate;
        ++m_copySamples;
        return;
    }
    m_averageCopies = static_cast<int>(std::min<int64_t>(m_copySum / std::max(1, m_copySamples), INT_MAX));
    m_copySum = 0;
    m_copySamples = 0;
    m_windowStart = now;
}

// Finishes one update in two waits: first for the rectangles and copies to be counted, then for
// the display to paint. Between them it updates the statistics, resets the per-update counters and
// closes the update in the display model.
void ReceiverImpl::endImageUpdate(Ice::Int updateCount, const Ice::Current&)
{
    if (refusing())
        return;
    markSyncPulse();
    const int64_t wanted = std::max<Ice::Int>(0, updateCount);
    // One deadline covers both waits, so together they are bounded by a single m_timeout, not two.
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    const int64_t counted = m_completion.waitFor(wanted, deadline);
    // Asked again because a disconnect or the program's end may have come during the wait.
    if (refusing())
        return;
    // A short count is only logged. The update is still completed, so one missing rectangle does
    // not stop those that follow.
    if (counted < wanted)
        QX_LOG_LIMITED(m_shortUpdateLog,
                       "ReceiverImpl::endImageUpdate: " << counted << " of " << wanted
                                                        << " rectangles after the time-out");
    if (updateCount == 0)
        m_displayModel.addDirtyRect(0, 0, 0, 0);
    std::shared_ptr<Utilities::IConnectionStatisticsProvider> statistics = this->statistics();
    if (statistics) {
        statistics->addFrames(1);
        statistics->updateBytesReceived();
    }
    // Must come before the reset below, since it reads m_copiesThisUpdate.
    updateCopyAverage();
    m_copiesThisUpdate = 0;
    m_rectsThisUpdate = 0;
    if (statistics)
        statistics->updateBytesReceived();
    // Only the legacy image updates' display reports its paint's end: the
    // Sender is paced by it there. Elsewhere (a video stream's session, or
    // once the updates stopped) no report comes, and the call returns.
    bool paced = false;
    // The pass ends with this block, so the session is not held through the paint wait.
    if (SessionCallGate::Pass session = m_sessionGate->enter()) {
        session->decrementOutstandingImageRequests();
        paced = session->imageUpdatesRunning();
    }
    m_displayModel.endUpdate();
    if (!paced)
        return;

    std::unique_lock<std::mutex> lock(m_imageMutex);
    // Returns at once if painting has already finished, because the flag stays set until the next
    // non-empty image or copy clears it. A disconnect also ends the wait.
    if (!m_imageCondition.wait_until(lock, deadline, [&] { return m_imageFinished || m_disconnecting.load(); }))
        QX_LOG_LIMITED(
            m_paintTimeoutLog,
            "ReceiverImpl::endImageUpdate: the display did not finish painting before the time-out");
}

void ReceiverImpl::setImageFinished()
{
    std::lock_guard<std::mutex> lock(m_imageMutex);
    // Set under the mutex the waiter holds while testing it, so the wake-up cannot fall between
    // its test and its sleep.
    m_imageFinished = true;
    m_imageCondition.notify_all();
}

void ReceiverImpl::clearImageFinished()
{
    std::lock_guard<std::mutex> lock(m_imageMutex);
    m_imageFinished = false;
}

// Shutting the decoder down makes popResult return false, which lets the thread end; joining first
// would wait for a thread still blocked there. The mutex allows both prepareForDisconnect and the
// destructor to call this, and the second finds nothing to join.
void ReceiverImpl::stopWorker()
{
    std::lock_guard<std::mutex> lock(m_workerMutex);
    m_decoder->shutDown();
    if (m_updateImageThread.joinable())
        m_updateImageThread.join();
}

// The flag is set first so that new image work is refused while the rest stops. Then the count
// wait is disabled, the threads are joined, and the paint wait is released.
void ReceiverImpl::prepareForDisconnect()
{
    m_disconnecting = true;
    m_completion.disable();
    QX_LOG_DEBUG("ReceiverImpl::prepareForDisconnect: interrupting updateImageWorkerThread");
    QX_LOG_DEBUG("ReceiverImpl::prepareForDisconnect: shutting down threaded decoder");
    stopWorker();
    QX_LOG_DEBUG("ReceiverImpl::prepareForDisconnect: setting imageFinished and imageRendered to true");
    {
        // m_disconnecting was set without this mutex. Taking it here ensures that a waiter has
        // either seen the flag or is already asleep and gets the notification.
        std::lock_guard<std::mutex> lock(m_imageMutex);
        m_imageCondition.notify_all();
    }
    setImageFinished();
}

// The value from the last completed window, not a running one.
int ReceiverImpl::getAverageCopiesPerUpdate()
{
    return m_averageCopies;
}

void ReceiverImpl::setCursorShape(const Cursors::ICursorShapeData& shape, const Ice::Current& current)
{
    if (ProgramEnd::refuses(current))
        return;
    // A shape with no width or no height is not passed on, but the statistics are still updated.
    if (shape.width != 0 && shape.height != 0)
        m_displayModel.postCursorShape(shape);
    if (auto statistics = this->statistics())
        statistics->updateBytesReceived();
}

void ReceiverImpl::setCursorPosition(Ice::Short x, Ice::Short y, const Ice::Current& current)
{
    if (ProgramEnd::refuses(current))
        return;
    m_displayModel.setCursorPosition(x, y);
}

// An asynchronous dispatch: the Sender's call stays open until the callback is used, so each path
// must answer it or throw. A refused or unacceptable size is answered normally, with the
// resolution left as it is.
void ReceiverImpl::changeDisplayResolution_async(const AMD_IReceiverIntf_changeDisplayResolutionPtr& callback,
                                                 const Sender::IDisplayPropertiesPtr& properties,
                                                 const Ice::Current& current)
{
    if (!properties)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    if (ProgramEnd::refuses(current)) {
        callback->ice_response();
        return;
    }
    const Ice::Int width = properties->width;
    const Ice::Int height = properties->height;
    QX_LOG_DEBUG("ReceiverImpl::changeDisplayResolution - WxH = " << width << "x" << height);
    if (!DisplayModel::isAcceptedSize(width, height)) {
        QX_LOG_LIMITED(m_resolutionLog, "ReceiverImpl::changeDisplayResolution: ignoring resolution "
                                            << width << "x" << height << ": more than "
                                            << DisplayModel::kMaximumSide << " a side or "
                                            << DisplayModel::kMaximumPixels << " pixels in all");
        callback->ice_response();
        return;
    }
    // The reply is handed over with the request, and the dispatch thread returns without waiting
    // for the change. The changer does the work through applyResolution, as set up in the
    // constructor.
    m_resolutionChanger.post(width, height, [callback] { callback->ice_response(); });
}

// Called by m_resolutionChanger. The session's pass is given up before the display model is
// called, so the gate is not held while the model changes.
void ReceiverImpl::applyResolution(int width, int height)
{
    // The session knows the new size before the model tells the window,
    // which reads it there.
    if (SessionCallGate::Pass session = m_sessionGate->enter()) {
        session->setResolutionChangedBySender(true);
        session->setSenderDisplaySize(width, height);
    }
    m_displayModel.setResolution(width, height);
    m_displayModel.setResolutionChangeDone(true);
    m_displayModel.setResolutionChangedBySender(true);
}

void ReceiverImpl::setFloorOwner(bool isFloorOwner, const Ice::Current& current)
{
    if (ProgramEnd::refuses(current))
        return;
    m_displayModel.postFloorOwner(isFloorOwner);
}

void ReceiverImpl::getPamResponse_async(const AMD_IReceiverIntf_getPamResponsePtr& callback,
                                        const PamMessageSeq& messages, const Ice::Current&)
{
    // The prompts are answered on the session's PAM worker, never an Ice
    // thread; the job holds the session, which outlives the worker, and not
    // this servant. The job holds no pass of the call gate: it waits for the
    // user, and the session stops the worker before it goes.
    const auto refuse = [callback] {
        // Sending the reply can itself fail, for instance when the connection has gone; an
        // exception must not leave the worker's job.
        try {
            callback->ice_exception(Ice::ObjectNotExistException(__FILE__, __LINE__));
        } catch (...) {
            QX_LOG_DEBUG("ReceiverImpl::getPamResponse_async: ice_exception failed.");
        }
    };
    // The pass covers only the posting of the job. Without one there is no session to ask, and the
    // Sender gets an ObjectNotExistException.
    SessionCallGate::Pass pass = m_sessionGate->enter();
    if (!pass) {
        refuse();
        return;
    }
    IReceiverSession& session = *pass;
    // The callback and the messages are captured by value, because this dispatch returns before
    // the job runs. A cancelled job still answers the Sender, so its call does not stay open.
    const bool posted = session.postPamJob([&session, callback, messages, refuse](bool cancelled) {
        if (cancelled) {
            refuse();
            return;
        }
        Ice::StringSeq answers;
        // One answer for each message, in the order of the questions, as the Sender can match them
        // only by position.
        for (const PamMessage& message : messages) {
            std::string answer;
            session.requestPamResponse(message, &answer);
            answers.push_back(answer);
        }
        try {
            callback->ice_response(answers);
        } catch (...) {
            QX_LOG_DEBUG("ReceiverImpl::GetPamResponseThread::run: ice_response failed.");
        }
    });
    // A job that was not accepted cannot reply, so the refusal is sent from here.
    if (!posted) {
        QX_LOG_LIMITED(m_pamRefusalLog, "ReceiverImpl::getPamResponse_async: the PAM questions were refused");
        refuse();
    }
}

void ReceiverImpl::sync(const Ice::Current&)
{
    markSyncPulse();
}

void ReceiverImpl::disconnect(const Ice::Current&)
{
    QX_LOG_DEBUG("ReceiverImpl::disconnect");
    if (SessionCallGate::Pass session = m_sessionGate->enter())
        Q_EMIT session->signalDisconnectBySender(*session);
}

void ReceiverImpl::reconnect(const std::string& cookie, const Ice::Current&)
{
    QX_LOG_DEBUG("ReceiverImpl::reconnect");
    if (SessionCallGate::Pass session = m_sessionGate->enter()) {
        // The cookie goes only with the first signal; m_onReconnect carries no arguments and
        // follows it.
        Q_EMIT session->signalReconnect(*session, cookie);
        session->m_onReconnect.emit();
    }
}

void ReceiverImpl::setReconnectCookie(const std::string& cookie, const Ice::Current&)
{
    QX_LOG_DEBUG("ReceiverImpl::setReconnectCookie");
    if (SessionCallGate::Pass session = m_sessionGate->enter())
        session->setReconnectCookie(cookie);
}

void ReceiverImpl::getHostName(std::string& hostName, const Ice::Current&)
{
    char name[256] = {};
    // The zeroed buffer and the byte held back keep the name terminated even if it is cut at 255
    // characters. On failure the Sender gets an empty name.
    if (gethostname(name, sizeof(name) - 1) == 0)
        hostName = name;
    else
        hostName.clear();
}

std::string ReceiverImpl::getQxsReceiverVersion(const Ice::Current&)
{
    return receiverVersion;
}

// Like isPutImageUpdateSupported, it answers by returning normally.
void ReceiverImpl::isConnectionCompleteSupported(const Ice::Current&)
{
    QX_LOG_LIMITED(m_completeQueryLog, "ReceiverImpl::isConnectionCompleteSupported: queried by sender.");
}

// The three lens events are handed to the session only; with no pass from the gate they have no
// effect.
void ReceiverImpl::lensEnableEvent(const Ice::Current& current)
{
    if (ProgramEnd::refuses(current))
        return;
    if (SessionCallGate::Pass session = m_sessionGate->enter())
        session->enableLens();
}

void ReceiverImpl::lensDisableEvent(const Ice::Current& current)
{
    if (ProgramEnd::refuses(current))
        return;
    if (SessionCallGate::Pass session = m_sessionGate->enter())
        session->disableLens();
}

void ReceiverImpl::lensViewportEvent(const Sender::IIceLensRectSeq& viewports, const Ice::Current& current)
{
    if (ProgramEnd::refuses(current))
        return;
    if (SessionCallGate::Pass session = m_sessionGate->enter())
        session->setLensRegions(viewports);
}

// The Sender's order decides: if it offers A, B, C and this side supports C and B, the result is
// B. Nc means the two lists share nothing.
KvrCodec::ImageCodec ReceiverImpl::selectCodec(const KvrCodec::ImageCodecSeq& codecs)
{
    // The legacy decoders on this side.
    const KvrCodec::ImageCodecSeq local = KvrCodec::DecoderImplPtr(new KvrCodec::DecoderImpl)->getSupportedCodecs();
    for (KvrCodec::ImageCodec codec : codecs)
        if (std::find(local.begin(), local.end(), codec) != local.end())
            return codec;
    return KvrCodec::Nc;
}

KvrCodec::ImageCodec ReceiverImpl::chooseCodec(const KvrCodec::ImageCodecSeq& senderCodecs)
{
    return selectCodec(senderCodecs);
}

KvrCodec::ImageCodec ReceiverImpl::getCodec()
{
    // The same mutex under which processImage stores the codec. Raw is returned in either case;
    // the branch only adds a log line.
    std::lock_guard<std::mutex> lock(m_imageMutex);
    if (m_codec == KvrCodec::Raw) {
        QX_LOG_DEBUG("ReceiverImpl::getCodec - the codec has not been initialized yet");
        return KvrCodec::Raw;
    }
    return m_codec;
}

} // namespace Receiver
