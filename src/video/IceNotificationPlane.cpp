/*
 * Relays notifications that Ice dispatches to this servant to the observers registered by name.
 * Each is logged first and then handed on with reason and message unchanged; PeerText wraps the
 * text for the log only.
 */
#include "video/IceNotificationPlane.h"

#include "core/PeerText.h"

namespace MediaStream {

IceNotificationPlane::IceNotificationPlane()
{
    QX_LOG_DEBUG("IceNotificationPlane::ctor");
}

IceNotificationPlane::~IceNotificationPlane()
{
    QX_LOG_DEBUG("IceNotificationPlane::dtor");
    m_observers.unregisterAllObserversAtDestruction();
}

void IceNotificationPlane::notify(Ice::Int reason, const std::string& message, const Ice::Current&)
{
    QX_LOG_DEBUG("IceNotificationPlane::notify - message=" << Utilities::PeerText(message)
                                                           << " reason=" << reason);
    // Observers get the message as a reference into the dispatch, so one that needs it later has
    // to copy it.
    m_observers.forEach(
        [&](const std::shared_ptr<INotificationPlaneObserver>& observer) { observer->notify(reason, message); });
}

void IceNotificationPlane::registerObserver(const std::string& name,
                                            std::shared_ptr<INotificationPlaneObserver> observer)
{
    m_observers.registerObserver(name, std::move(observer));
}

void IceNotificationPlane::unregisterObserver(const std::string& name)
{
    m_observers.unregisterObserver(name);
}

void IceNotificationPlane::unregisterAllObservers()
{
    m_observers.unregisterAllObservers();
}

} // namespace MediaStream
