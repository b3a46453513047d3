#include "video/IceCursorSignalingPlaneSink.h"

#include "core/Log.h"

namespace MediaStream {

namespace {

Ice::ObjectPrx loggedCursorPlane(const Ice::ObjectPrx& plane)
{
    QX_LOG_DEBUG("IceCursorSignalingPlaneSink::ctor - proxy=" << plane->ice_toString());
    return plane;
}

} // namespace

std::shared_ptr<IceCursorSignalingPlaneSink> IceCursorSignalingPlaneSink::create(const Ice::ObjectAdapterPtr& adapter,
                                                                                 int32_t sessionId,
                                                                                 const Ice::ObjectPrx& plane)
{
    return createById(sessionId, new IceCursorSignalingPlaneSink(adapter, plane));
}

IceCursorSignalingPlaneSink::IceCursorSignalingPlaneSink(const Ice::ObjectAdapterPtr& adapter,
                                                         const Ice::ObjectPrx& plane)
    : m_connection(adapter, loggedCursorPlane(plane), "CursorSignalingPlaneConnection",
                   ICursorSignalingPlane::ice_staticId(),
                   "IceCursorSignalingPlaneSink::dtor: exception closing signaling plane - "),
      m_proxy(ICursorSignalingPlanePrx::uncheckedCast(m_connection.proxy()))
{
}

IceCursorSignalingPlaneSink::~IceCursorSignalingPlaneSink()
{
    QX_LOG_DEBUG("IceCursorSignalingPlaneSink::dtor");
}

void IceCursorSignalingPlaneSink::start()
{
    QX_LOG_DEBUG("IceCursorSignalingPlaneSink::start");
    m_proxy->start();
}

void IceCursorSignalingPlaneSink::stop()
{
    QX_LOG_DEBUG("IceCursorSignalingPlaneSink::stop");
    m_proxy->stop();
}

void IceCursorSignalingPlaneSink::pause()
{
    QX_LOG_DEBUG("IceCursorSignalingPlaneSink::pause");
    m_proxy->pause();
}

void IceCursorSignalingPlaneSink::resume()
{
    QX_LOG_DEBUG("IceCursorSignalingPlaneSink::resume");
    m_proxy->resume();
}

} // namespace MediaStream
