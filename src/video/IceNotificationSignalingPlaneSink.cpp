#include "video/IceNotificationSignalingPlaneSink.h"

#include "core/Log.h"

namespace MediaStream {

std::shared_ptr<IceNotificationSignalingPlaneSink>
IceNotificationSignalingPlaneSink::create(const Ice::ObjectAdapterPtr& adapter, int32_t sessionId,
                                          const Ice::ObjectPrx& plane)
{
    return createById(sessionId, new IceNotificationSignalingPlaneSink(adapter, plane));
}

IceNotificationSignalingPlaneSink::IceNotificationSignalingPlaneSink(const Ice::ObjectAdapterPtr& adapter,
                                                                     const Ice::ObjectPrx& plane)
    : m_connection(adapter, plane, std::string(), INotificationSignalingPlane::ice_staticId(),
                   "IceNotificationSignalingPlaneSink: exception closing signaling plane - "),
      m_proxy(INotificationSignalingPlanePrx::uncheckedCast(m_connection.proxy()))
{
}

IceNotificationSignalingPlaneSink::~IceNotificationSignalingPlaneSink()
{
    QX_LOG_DEBUG("IceNotificationSignalingPlaneSink::dtor");
}

void IceNotificationSignalingPlaneSink::start()
{
    m_proxy->start();
}

void IceNotificationSignalingPlaneSink::stop()
{
    m_proxy->stop();
}

void IceNotificationSignalingPlaneSink::pause() {}

void IceNotificationSignalingPlaneSink::resume() {}

} // namespace MediaStream
