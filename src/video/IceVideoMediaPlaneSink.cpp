/*
 * Feeds video payloads to the session's MuvraVideoSource and has the pipeline rebuilt when the
 * stream changes. onSendData compares each header with the last one; a changed header either marks
 * the generation as refused or leads to recreateVideoStream, and payloads that are not refused go
 * on to handleMedia. m_sendMutex guards m_lastHeader, m_generationRefused and this whole sequence.
 */
#include "video/IceVideoMediaPlaneSink.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "core/RegistryNotFoundException.h"
#include "video/IVideoStreamRecreator.h"
#include "video/MuvraVideoSource.h"
#include "video/PlaneSinkCreation.h"
#include "video/SlicedVideoSourceAdapter.h"

#include <Ice/Ice.h>

namespace MediaStream {

std::shared_ptr<IceVideoMediaPlaneSink> IceVideoMediaPlaneSink::create(const Ice::ObjectAdapterPtr& adapter,
                                                                       int32_t sessionId, const std::string& planeId)
{
    return createPlaneSink(sessionId, new IceVideoMediaPlaneSink(adapter, planeId));
}

IceVideoMediaPlaneSink::IceVideoMediaPlaneSink(const Ice::ObjectAdapterPtr& adapter, const std::string& planeId)
    : m_publication(adapter, planeId, "IceVideoMediaPlaneSink")
{
    QX_LOG_DEBUG("IceVideoMediaPlaneSink::ctor - PlaneId=" << planeId);
}

void IceVideoMediaPlaneSink::init(const std::shared_ptr<IceVideoMediaPlaneSink>& self)
{
    m_plane = new IceVideoMediaPlane;
    m_publication.publish(m_plane);
    m_plane->registerObserver("IceVideoMediaPlaneSink", self);
}

IceVideoMediaPlaneSink::~IceVideoMediaPlaneSink()
{
    QX_LOG_DEBUG("IceVideoMediaPlaneSink::dtor");
}

void IceVideoMediaPlaneSink::onSendData(const Ice::LongSeq& header, Ice::Byte, Ice::Byte sliceCount,
                                        const Ice::ByteSeq& payload)
{
    // Held across the rebuild and the hand-over, so no other call's payload gets in while the
    // pipeline is being replaced. The mutex is not recursive, so nothing called from here may come
    // back to onSendData on the same thread.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (header != m_lastHeader) {
        QX_LOG_DEBUG("IceVideoMediaPlaneSink::onSendData: generation change - "
                     << (header.empty() ? std::string("(empty header)") : std::to_string(header[0])));
        // Stored before the slice check, so each new header is judged once and a refusal holds
        // until the header changes. With the limit of 32 named in the log text, header {7} with 40
        // slices sets the flag and its later payloads are dropped; header {8} with 4 slices clears
        // it and rebuilds with 4.
        m_lastHeader = header;
        m_generationRefused = sliceCount > SlicedVideoSourceAdapter::kMaxSlices;
        if (m_generationRefused) {
            QX_LOG_REPEATED(TRACE_ERROR, "IceVideoMediaPlaneSink::onSendData: generations refused",
                            "IceVideoMediaPlaneSink::onSendData: "
                                << int(sliceCount)
                                << " slices per frame are more than 32; the stream "
                                   "generation is dropped");
            return;
        }
        // Unlike a missing source, a missing control is not caught here and leaves onSendData as
        // an exception.
        auto control = Zindra::ZindraRegistry::instance()->get<IVideoStreamRecreator>("MediaControl");
        if (!control)
            throw Zindra::RegistryNotFoundException("MediaControl");
        control->recreateVideoStream(getId(), int32_t(sliceCount));
    }
    if (m_generationRefused)
        return;
    handleMedia(payload);
}

void IceVideoMediaPlaneSink::handleMedia(const Ice::ByteSeq& payload)
{
    if (payload.empty())
        return;
    try {
        // Looked up for every payload, since a rebuild can put another source under the same
        // session id.
        std::shared_ptr<MuvraVideoSource> source =
            Zindra::ZindraRegistry::instance()->getById<MuvraVideoSource>(getId());
        // Thrown to be caught just below, so a null result and a throwing lookup end in the same
        // log entry and the payload is dropped.
        if (!source)
            throw Zindra::RegistryNotFoundException(Zindra::ZindraRegistry::makeKey(getId(), "MuvraVideoSource"));
        source->handleMedia(payload.data(), int32_t(payload.size()));
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_REPEATED(TRACE_ERROR, "IceVideoMediaPlaneSink::handleMedia: payloads without a source",
                        "IceVideoMediaPlaneSink::handleMedia - " << e.what());
    }
}

void IceVideoMediaPlaneSink::prepareForDelete()
{
    QX_LOG_DEBUG("IceVideoMediaPlaneSink::prepareForDelete");
    if (m_plane)
        m_plane->unregisterObserver("IceVideoMediaPlaneSink");
    else
        QX_LOG_ERROR("IceVideoMediaPlaneSink::prepareForDelete - IceVideoMediaPlane downcast failed");
}

} // namespace MediaStream
