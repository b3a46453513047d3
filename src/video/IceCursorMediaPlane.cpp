/*
 * Relays each cursor call that Ice dispatches to this servant to the observers registered by name,
 * without keeping or changing the shape or position. The Ice::Current is dropped, so observers
 * learn nothing of the calling connection.
 */
#include "video/IceCursorMediaPlane.h"

namespace MediaStream {

IceCursorMediaPlane::IceCursorMediaPlane() = default;

IceCursorMediaPlane::~IceCursorMediaPlane()
{
    QX_LOG_DEBUG("IceCursorMediaPlane::dtor");
    m_observers.unregisterAllObserversAtDestruction();
}

void IceCursorMediaPlane::sendData(const Cursors::ICursorShapeData& shape, const Ice::Current&)
{
    // The lambda holds references to the dispatch arguments, so it is good only during this call.
    m_observers.forEach([&](const std::shared_ptr<ICursorMediaPlaneObserver>& observer) { observer->onSendData(shape); });
}

void IceCursorMediaPlane::sendPosition(Ice::Short x, Ice::Short y, const Ice::Current&)
{
    m_observers.forEach(
        [&](const std::shared_ptr<ICursorMediaPlaneObserver>& observer) { observer->onSendPosition(x, y); });
}

void IceCursorMediaPlane::registerObserver(const std::string& name, std::shared_ptr<ICursorMediaPlaneObserver> observer)
{
    m_observers.registerObserver(name, std::move(observer));
}

void IceCursorMediaPlane::unregisterObserver(const std::string& name)
{
    m_observers.unregisterObserver(name);
}

void IceCursorMediaPlane::unregisterAllObservers()
{
    m_observers.unregisterAllObservers();
}

} // namespace MediaStream
