/*
 * Connects a cursor plane servant to the session's cursor stream observers. An Ice call reaches
 * the servant, which calls onSendData or onSendPosition here, and these pass it through
 * notifyCursorShape or notifyCursorPosition to m_observers. init sets this path up, and
 * prepareForDelete cuts it at the servant's end while leaving the stream observers registered.
 */
#include "video/IceCursorMediaPlaneSink.h"

#include "core/Log.h"
#include "video/PlaneSinkCreation.h"

namespace MediaStream {

std::shared_ptr<IceCursorMediaPlaneSink> IceCursorMediaPlaneSink::create(const Ice::ObjectAdapterPtr& adapter,
                                                                         int32_t sessionId, const std::string& planeId)
{
    // The constructor is private, so the object is made with new here rather than through
    // std::make_shared.
    return createPlaneSink(sessionId, new IceCursorMediaPlaneSink(adapter, planeId));
}

IceCursorMediaPlaneSink::IceCursorMediaPlaneSink(const Ice::ObjectAdapterPtr& adapter, const std::string& planeId)
    : m_publication(adapter, planeId, "IceCursorMediaPlaneSink")
{
    QX_LOG_DEBUG("IceCursorMediaPlaneSink::ctor - PlaneId=" << planeId);
}

IceCursorMediaPlaneSink::~IceCursorMediaPlaneSink()
{
    QX_LOG_DEBUG("IceCursorMediaPlaneSink::dtor");
    unregisterAllObservers();
}

void IceCursorMediaPlaneSink::init(const std::shared_ptr<IceCursorMediaPlaneSink>& self)
{
    m_plane = new IceCursorMediaPlane;
    // Publishing comes before subscribing, so if publish throws, the servant has not been given
    // the sink as an observer.
    m_publication.publish(m_plane);
    m_plane->registerObserver("IceCursorMediaPlaneSink", self);
}

void IceCursorMediaPlaneSink::onSendData(const Cursors::ICursorShapeData& shape)
{
    notifyCursorShape(shape);
}

void IceCursorMediaPlaneSink::onSendPosition(Ice::Short x, Ice::Short y)
{
    notifyCursorPosition(x, y);
}

void IceCursorMediaPlaneSink::prepareForDelete()
{
    QX_LOG_DEBUG("IceCursorMediaPlaneSink::prepareForDelete");
    // m_plane is null until init has run, so a sink that was never initialised has nothing to
    // withdraw from.
    if (m_plane)
        m_plane->unregisterObserver("IceCursorMediaPlaneSink");
}

void IceCursorMediaPlaneSink::registerObserver(const std::string& name, std::shared_ptr<ICursorStreamObserver> observer)
{
    m_observers.registerObserver(name, std::move(observer));
}

void IceCursorMediaPlaneSink::unregisterObserver(const std::string& name)
{
    m_observers.unregisterObserver(name);
}

void IceCursorMediaPlaneSink::unregisterAllObservers()
{
    m_observers.unregisterAllObservers();
}

void IceCursorMediaPlaneSink::notifyCursorShape(const Cursors::ICursorShapeData& shape)
{
    m_observers.forEach([&](const std::shared_ptr<ICursorStreamObserver>& observer) { observer->onCursorShape(shape); });
}

void IceCursorMediaPlaneSink::notifyCursorPosition(Ice::Short x, Ice::Short y)
{
    m_observers.forEach(
        [&](const std::shared_ptr<ICursorStreamObserver>& observer) { observer->onCursorPosition(x, y); });
}

} // namespace MediaStream
