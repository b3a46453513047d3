/*
 * Sends the cursor stream's start, stop, pause and resume to the Sender. The constructor sets up
 * the connection from the given proxy and takes the typed proxy from it; each command then goes
 * through SenderCallCut as an asynchronous begin/end pair on that proxy. No stream state is kept
 * here, so the order of commands is up to the caller.
 */
#include "video/IceCursorSignalingPlaneSink.h"

#include "core/Log.h"

namespace MediaStream {

namespace {

// Lets the proxy be logged from inside the initialiser list, before m_connection is built from it.
// It calls through the proxy, so plane must not be null.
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

// uncheckedCast itself makes no remote call, so the cast does not ask the Sender whether the
// object has the cursor signaling type.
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

void IceCursorSignalingPlaneSink::start(const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("IceCursorSignalingPlaneSink::start");
    // The first lambda starts the call and the second collects its result; end_start rethrows what
    // the call failed with. Both must name the same operation, as Ice rejects an end_ given
    // another operation's result.
    cut.call([this](const Ice::CallbackPtr& done) { return m_proxy->begin_start(done); },
             [this](const Ice::AsyncResultPtr& call) { m_proxy->end_start(call); });
}

void IceCursorSignalingPlaneSink::stop(const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("IceCursorSignalingPlaneSink::stop");
    cut.call([this](const Ice::CallbackPtr& done) { return m_proxy->begin_stop(done); },
             [this](const Ice::AsyncResultPtr& call) { m_proxy->end_stop(call); });
}

void IceCursorSignalingPlaneSink::pause(const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("IceCursorSignalingPlaneSink::pause");
    cut.call([this](const Ice::CallbackPtr& done) { return m_proxy->begin_pause(done); },
             [this](const Ice::AsyncResultPtr& call) { m_proxy->end_pause(call); });
}

void IceCursorSignalingPlaneSink::resume(const Receiver::SenderCallCut& cut)
{
    QX_LOG_DEBUG("IceCursorSignalingPlaneSink::resume");
    cut.call([this](const Ice::CallbackPtr& done) { return m_proxy->begin_resume(done); },
             [this](const Ice::AsyncResultPtr& call) { m_proxy->end_resume(call); });
}

} // namespace MediaStream
