/*
 * Sends start and stop for the notification stream to the Sender through m_proxy, each as a
 * begin/end pair handed to SenderCallCut. pause and resume make no call, so pausing a session's
 * streams does not reach the Sender for this one.
 */
#include "video/IceNotificationSignalingPlaneSink.h"

#include "core/Log.h"

namespace MediaStream {

std::shared_ptr<IceNotificationSignalingPlaneSink>
IceNotificationSignalingPlaneSink::create(const Ice::ObjectAdapterPtr& adapter, int32_t sessionId,
                                          const Ice::ObjectPrx& plane)
{
    return createById(sessionId, new IceNotificationSignalingPlaneSink(adapter, plane));
}

// The typed proxy is taken from m_connection and not from plane, so calls use the proxy that the
// connection object provides.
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

void IceNotificationSignalingPlaneSink::start(const Receiver::SenderCallCut& cut)
{
    // The lambdas capture this, so the sink has to stay alive until the cut has finished with
    // them.
    cut.call([this](const Ice::CallbackPtr& done) { return m_proxy->begin_start(done); },
             [this](const Ice::AsyncResultPtr& call) { m_proxy->end_start(call); });
}

void IceNotificationSignalingPlaneSink::stop(const Receiver::SenderCallCut& cut)
{
    cut.call([this](const Ice::CallbackPtr& done) { return m_proxy->begin_stop(done); },
             [this](const Ice::AsyncResultPtr& call) { m_proxy->end_stop(call); });
}

// The empty body lets callers treat this stream like the others through ISignalingPlane; the cut
// is unused because there is no wait to cancel.
void IceNotificationSignalingPlaneSink::pause(const Receiver::SenderCallCut&) {}

void IceNotificationSignalingPlaneSink::resume(const Receiver::SenderCallCut&) {}

} // namespace MediaStream
