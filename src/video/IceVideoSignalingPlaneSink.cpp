/*
 * Drives the video stream at both ends: the session's local media pipeline and the Sender's
 * signaling plane. start brings up the local pipeline and then tells the Sender, and stop goes the
 * other way round, while pause, resume and setQuality go to the Sender alone. The pipeline is
 * found in the registry by session id at each use, so it must be registered before start or stop
 * is called.
 */
#include "video/IceVideoSignalingPlaneSink.h"

#include "core/Log.h"
#include "core/RegistryNotFoundException.h"
#include "video/MuvraMediaConsumer.h"

namespace MediaStream {

namespace {

// Gives the session's MuvraMediaConsumer as an IMediaPipeline. It never returns null: an empty
// lookup becomes a RegistryNotFoundException naming the key, so callers can use the result without
// a check.
std::shared_ptr<IMediaPipeline> pipelineOf(int32_t sessionId)
{
    std::shared_ptr<IMediaPipeline> pipeline =
        Zindra::ZindraRegistry::instance()->getById<MuvraMediaConsumer>(sessionId);
    if (!pipeline)
        throw Zindra::RegistryNotFoundException(Zindra::ZindraRegistry::makeKey(sessionId, "MuvraMediaConsumer"));
    return pipeline;
}

// Needs a non-null plane, as it calls ice_toString through it before the connection is made.
Ice::ObjectPrx loggedVideoPlane(const Ice::ObjectPrx& plane)
{
    QX_LOG_DEBUG("IceVideoSignalingPlaneSink::ctor: remote object proxy - " << plane->ice_toString());
    return plane;
}

} // namespace

std::shared_ptr<IceVideoSignalingPlaneSink> IceVideoSignalingPlaneSink::create(const Ice::ObjectAdapterPtr& adapter,
                                                                               int32_t sessionId,
                                                                               const Ice::ObjectPrx& plane)
{
    return createById(sessionId, new IceVideoSignalingPlaneSink(adapter, plane));
}

IceVideoSignalingPlaneSink::IceVideoSignalingPlaneSink(const Ice::ObjectAdapterPtr& adapter,
                                                       const Ice::ObjectPrx& plane)
    : m_connection(adapter, loggedVideoPlane(plane), "VideoSignalingPlaneConnection",
                   IVideoSignalingPlane::ice_staticId(),
                   "IceVideoSignalingPlaneSink::dtor: exception closing signaling plane - "),
      m_proxy(IVideoSignalingPlanePrx::uncheckedCast(m_connection.proxy()))
{
}

IceVideoSignalingPlaneSink::~IceVideoSignalingPlaneSink()
{
    QX_LOG_DEBUG("IceVideoSignalingPlaneSink::dtor");
}

void IceVideoSignalingPlaneSink::start(const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("IceVideoSignalingPlaneSink::start");
    try {
        // The pipeline starts before the Sender is told to, so that it is running when the first
        // payload comes.
        pipelineOf(getId())->start();
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("IceVideoSignalingPlaneSink::start - " << e.what());
        // Rethrown so that the Sender is not started for a session without a pipeline.
        throw;
    }
    cut.call([this](const Ice::CallbackPtr& done) { return m_proxy->begin_start(done); },
             [this](const Ice::AsyncResultPtr& call) { m_proxy->end_start(call); });
}

void IceVideoSignalingPlaneSink::stop(const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("IceVideoSignalingPlaneSink::stop");
    // The Sender is stopped first, so the pipeline is still running while the Sender winds down.
    cut.call([this](const Ice::CallbackPtr& done) { return m_proxy->begin_stop(done); },
             [this](const Ice::AsyncResultPtr& call) { m_proxy->end_stop(call); });
    QX_LOG_DEBUG("IceVideoSignalingPlaneSink::stop - proxy stopped");
    try {
        pipelineOf(getId())->stop();
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("IceVideoSignalingPlaneSink::stop - " << e.what());
        // By now the Sender's stop has gone through; the caller still learns that no pipeline was
        // found.
        throw;
    }
    QX_LOG_DEBUG("IceVideoSignalingPlaneSink::stop - muvra media consumer stopped");
}

// The local pipeline is left as it is; IMediaPipeline's own pause is not used here.
void IceVideoSignalingPlaneSink::pause(const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("IceVideoSignalingPlaneSink::pause");
    cut.call([this](const Ice::CallbackPtr& done) { return m_proxy->begin_pause(done); },
             [this](const Ice::AsyncResultPtr& call) { m_proxy->end_pause(call); });
}

void IceVideoSignalingPlaneSink::resume(const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("IceVideoSignalingPlaneSink::resume");
    cut.call([this](const Ice::CallbackPtr& done) { return m_proxy->begin_resume(done); },
             [this](const Ice::AsyncResultPtr& call) { m_proxy->end_resume(call); });
}

// Not part of ISignalingPlane, so callers need this class itself. The value goes to the Sender as
// given, and the local pipeline is not told of it.
void IceVideoSignalingPlaneSink::setQuality(int quality, const Receiver::SenderCallCut& cut)
{
    cut.call([this, quality](const Ice::CallbackPtr& done) { return m_proxy->begin_setQuality(quality, done); },
             [this](const Ice::AsyncResultPtr& call) { m_proxy->end_setQuality(call); });
}

} // namespace MediaStream
