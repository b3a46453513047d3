#include "session/ReceiverImpl.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "session/IConnectionStatisticsProvider.h"
#include "session/IReceiverSession.h"
#include "session/ProxyContainer.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace Receiver {

namespace {

constexpr int64_t kBytesPerPixel = 4;
constexpr std::chrono::milliseconds kCopyWindow{200};

} // namespace

const char* const ReceiverImpl::receiverVersion = "7.2.4.9638";

ReceiverImpl::ReceiverImpl(IReceiverSession& session, DisplayModel& displayModel)
    : m_session(session), m_displayModel(displayModel),
      m_timeout(std::max(0, getIntProperty("Network.Timeout.Error"))),
      m_windowStart(std::chrono::steady_clock::now())
{
}

ReceiverImpl::~ReceiverImpl()
{
    if (ProxyContainer* container = m_container.load())
        container->receiverImplDestroyed();
}

bool ReceiverImpl::insideFrame(int64_t x, int64_t y, int64_t width, int64_t height, int64_t frameWidth,
                               int64_t frameHeight)
{
    return x >= 0 && y >= 0 && width > 0 && height > 0 && x <= frameWidth - width && y <= frameHeight - height;
}

void ReceiverImpl::beginImageUpdate(const Ice::Current&) {}

void ReceiverImpl::countRect()
{
    std::lock_guard<std::mutex> lock(m_imageMutex);
    ++m_completed;
    m_imageCondition.notify_all();
}

int64_t ReceiverImpl::completedRects()
{
    std::lock_guard<std::mutex> lock(m_imageMutex);
    return m_completed;
}

bool ReceiverImpl::processImage(KvrCodec::ImageCodec codec, int64_t x, int64_t y, int64_t width, int64_t height,
                                const Ice::Byte* data, size_t size)
{
    if (m_disconnecting)
        return false;
    if (codec != getCodec()) {
        {
            std::lock_guard<std::mutex> lock(m_imageMutex);
            m_codec = codec;
        }
        m_codecSignal.emit(codec);
    }
    QMutexLocker lock(&m_displayModel.mutex());
    const int64_t frameWidth = m_displayModel.width();
    const int64_t frameHeight = m_displayModel.height();
    if (!insideFrame(x, y, width, height, frameWidth, frameHeight)) {
        QX_LOG_WARN("ReceiverImpl::processImage: dropping rectangle " << x << "," << y << " " << width << "x"
                                                                       << height << " outside the frame "
                                                                       << frameWidth << "x" << frameHeight);
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(width * kBytesPerPixel);
    if (codec != KvrCodec::Raw || !data || size != rowBytes * static_cast<size_t>(height)) {
        QX_LOG_WARN("ReceiverImpl::processImage: dropping rectangle of codec " << codec << " with " << size
                                                                               << " bytes");
        return false;
    }
    uint8_t* frame = m_displayModel.frameBuffer().data();
    if (!frame)
        return false;
    const size_t stride = static_cast<size_t>(frameWidth * kBytesPerPixel);
    for (int64_t row = 0; row < height; ++row) {
        std::memcpy(frame + static_cast<size_t>(y + row) * stride + static_cast<size_t>(x * kBytesPerPixel),
                    data + static_cast<size_t>(row) * rowBytes, rowBytes);
    }
    m_displayModel.addDirtyRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                                static_cast<int>(height));
    return true;
}

void ReceiverImpl::putImage(const Imagery::IImage& image, const Ice::Current&)
{
    clearImageFinished();
    processImage(image.codec, image.x, image.y, image.width, image.height, image.data.data(), image.data.size());
    countRect();
}

void ReceiverImpl::putImageUpdate(KvrCodec::ImageCodec codec, Ice::Short x, Ice::Short y, Ice::Short width,
                                  Ice::Short height, const Ice::ByteSeq& data, const Ice::Current&)
{
    clearImageFinished();
    processImage(codec, x, y, width, height, data.data(), data.size());
    countRect();
}

void ReceiverImpl::isPutImageUpdateSupported(const Ice::Current&) {}

void ReceiverImpl::putCopy(Ice::Short x, Ice::Short y, Ice::Short width, Ice::Short height, Ice::Short sourceX,
                           Ice::Short sourceY, const Ice::Current&)
{
    clearImageFinished();
    {
        std::lock_guard<std::mutex> lock(m_imageMutex);
        ++m_copiesThisUpdate;
    }
    if (m_disconnecting)
        return;
    QMutexLocker lock(&m_displayModel.mutex());
    const int64_t frameWidth = m_displayModel.width();
    const int64_t frameHeight = m_displayModel.height();
    if (!insideFrame(x, y, width, height, frameWidth, frameHeight) ||
        !insideFrame(sourceX, sourceY, width, height, frameWidth, frameHeight)) {
        QX_LOG_WARN("ReceiverImpl::putCopy: dropping copy " << sourceX << "," << sourceY << " to " << x << "," << y
                                                            << " " << width << "x" << height
                                                            << " outside the frame");
        return;
    }
    m_displayModel.copyRect(x, y, width, height, sourceX, sourceY);
    m_displayModel.addDirtyRect(x, y, width, height);
}

void ReceiverImpl::addCopySample(int copies)
{
    // Called with m_imageMutex held.
    m_copySum += copies;
    ++m_copySamples;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_windowStart >= kCopyWindow) {
        m_averageCopies = std::max(1, m_copySum / std::max(1, m_copySamples));
        m_copySum = 0;
        m_copySamples = 0;
        m_windowStart = now;
    }
}

void ReceiverImpl::endImageUpdate(Ice::Int updateCount, const Ice::Current&)
{
    if (m_disconnecting)
        return;
    const int64_t wanted = std::max<Ice::Int>(0, updateCount);
    std::unique_lock<std::mutex> lock(m_imageMutex);
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    if (!m_imageCondition.wait_until(lock, deadline, [&] { return m_disconnecting || m_completed >= wanted; })) {
        QX_LOG_WARN("ReceiverImpl::endImageUpdate: " << m_completed << " of " << wanted
                                                     << " rectangles after the time-out");
    }
    if (m_disconnecting)
        return;
    m_completed = std::max<int64_t>(0, m_completed - wanted);
    addCopySample(m_copiesThisUpdate);
    m_copiesThisUpdate = 0;
    lock.unlock();

    if (auto statistics = m_session.getConnectionStatisticsProvider())
        statistics->addFrames(1);
    m_displayModel.endUpdate();

    lock.lock();
    if (!m_imageCondition.wait_until(lock, deadline, [&] { return m_imageFinished || m_disconnecting.load(); }))
        QX_LOG_WARN("ReceiverImpl::endImageUpdate: the display did not finish painting before the time-out");
}

void ReceiverImpl::setImageFinished()
{
    std::lock_guard<std::mutex> lock(m_imageMutex);
    m_imageFinished = true;
    m_imageCondition.notify_all();
}

void ReceiverImpl::clearImageFinished()
{
    std::lock_guard<std::mutex> lock(m_imageMutex);
    m_imageFinished = false;
}

void ReceiverImpl::prepareForDisconnect()
{
    m_disconnecting = true;
    QX_LOG_DEBUG("ReceiverImpl::prepareForDisconnect: setting imageFinished and imageRendered to true");
    setImageFinished();
}

int ReceiverImpl::getAverageCopiesPerUpdate()
{
    return m_averageCopies;
}

void ReceiverImpl::setCursorShape(const Cursors::ICursorShapeData& shape, const Ice::Current&)
{
    if (shape.width != 0 && shape.height != 0)
        m_displayModel.postCursorShape(shape);
    if (auto statistics = m_session.getConnectionStatisticsProvider())
        statistics->updateBytesReceived();
}

void ReceiverImpl::setCursorPosition(Ice::Short x, Ice::Short y, const Ice::Current&)
{
    m_displayModel.setCursorPosition(x, y);
}

void ReceiverImpl::changeDisplayResolution(const Sender::IDisplayPropertiesPtr& properties, const Ice::Current&)
{
    if (!properties)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    const Ice::Int width = properties->width;
    const Ice::Int height = properties->height;
    QX_LOG_DEBUG("ReceiverImpl::changeDisplayResolution - WxH = " << width << "x" << height);
    if (width < 1 || height < 1 || width > DisplayModel::kMaximumSide || height > DisplayModel::kMaximumSide) {
        QX_LOG_WARN("ReceiverImpl::changeDisplayResolution: ignoring resolution " << width << "x" << height);
        return;
    }
    m_displayModel.setResolution(width, height);
    m_displayModel.setResolutionChangeDone(true);
    m_displayModel.setResolutionChangedBySender(true);
    m_session.setResolutionChangedBySender(true);
}

void ReceiverImpl::setFloorOwner(bool isFloorOwner, const Ice::Current&)
{
    m_displayModel.postFloorOwner(isFloorOwner);
}

void ReceiverImpl::getPamResponse_async(const AMD_IReceiverIntf_getPamResponsePtr& callback,
                                        const PamMessageSeq& messages, const Ice::Current&)
{
    // The prompts are answered on a thread of their own, never an Ice thread.
    IceUtil::Handle<ReceiverImpl> self(this);
    std::thread([self, callback, messages] {
        Ice::StringSeq answers;
        for (const PamMessage& message : messages) {
            std::string answer;
            self->requestPamResponse(message, answer);
            answers.push_back(answer);
        }
        try {
            callback->ice_response(answers);
        } catch (...) {
            QX_LOG_DEBUG("ReceiverImpl::GetPamResponseThread::run: ice_response failed.");
        }
    }).detach();
}

void ReceiverImpl::requestPamResponse(const PamMessage& message, std::string& answer)
{
    m_session.requestPamResponse(message, &answer);
}

void ReceiverImpl::sync(const Ice::Current&)
{
    m_session.markSyncPulse();
}

void ReceiverImpl::disconnect(const Ice::Current&)
{
    QX_LOG_DEBUG("ReceiverImpl::disconnect");
    Q_EMIT m_session.signalDisconnectBySender(m_session);
}

void ReceiverImpl::reconnect(const std::string& cookie, const Ice::Current&)
{
    QX_LOG_DEBUG("ReceiverImpl::reconnect");
    Q_EMIT m_session.signalReconnect(m_session, cookie);
    m_session.m_onReconnect.emit();
}

void ReceiverImpl::setReconnectCookie(const std::string& cookie, const Ice::Current&)
{
    QX_LOG_DEBUG("ReceiverImpl::setReconnectCookie");
    m_session.setReconnectCookie(cookie);
}

void ReceiverImpl::getHostName(std::string& hostName, const Ice::Current&)
{
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) == 0)
        hostName = name;
    else
        hostName.clear();
}

std::string ReceiverImpl::getQxsReceiverVersion(const Ice::Current&)
{
    return receiverVersion;
}

void ReceiverImpl::isConnectionCompleteSupported(const Ice::Current&)
{
    QX_LOG_INFO("ReceiverImpl::isConnectionCompleteSupported: queried by sender.");
}

void ReceiverImpl::lensEnableEvent(const Ice::Current&)
{
    m_session.enableLens();
}

void ReceiverImpl::lensDisableEvent(const Ice::Current&)
{
    m_session.disableLens();
}

void ReceiverImpl::lensViewportEvent(const Sender::IIceLensRectSeq& viewports, const Ice::Current&)
{
    m_session.setLensRegions(viewports);
}

KvrCodec::ImageCodec ReceiverImpl::selectCodec(const KvrCodec::ImageCodecSeq& codecs)
{
    // The legacy decoders on this side.
    static const KvrCodec::ImageCodec local[] = {KvrCodec::Nc, KvrCodec::Fenra, KvrCodec::JpegLs, KvrCodec::Raw};
    for (KvrCodec::ImageCodec codec : codecs)
        if (std::find(std::begin(local), std::end(local), codec) != std::end(local))
            return codec;
    return KvrCodec::Nc;
}

KvrCodec::ImageCodec ReceiverImpl::chooseCodec(const KvrCodec::ImageCodecSeq& senderCodecs)
{
    return selectCodec(senderCodecs);
}

KvrCodec::ImageCodec ReceiverImpl::getCodec()
{
    std::lock_guard<std::mutex> lock(m_imageMutex);
    if (m_codec == KvrCodec::Raw) {
        QX_LOG_DEBUG("ReceiverImpl::getCodec - the codec has not been initialized yet");
        return KvrCodec::Raw;
    }
    return m_codec;
}

} // namespace Receiver
