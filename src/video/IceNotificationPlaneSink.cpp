/*
 * Carries the Sender's notifications from the servant to the object registered as UIDirector,
 * adding the session id. init creates, publishes and subscribes to the servant; from then on each
 * notification arrives in notify, until prepareForDelete withdraws the sink.
 */
#include "video/IceNotificationPlaneSink.h"

#include "core/Log.h"
#include "core/PeerText.h"
#include "core/RegistryNotFoundException.h"
#include "video/IDisplayMessage.h"
#include "video/PlaneSinkCreation.h"

namespace MediaStream {

std::shared_ptr<IceNotificationPlaneSink> IceNotificationPlaneSink::create(const Ice::ObjectAdapterPtr& adapter,
                                                                           int32_t sessionId,
                                                                           const std::string& planeId)
{
    return createPlaneSink(sessionId, new IceNotificationPlaneSink(adapter, planeId));
}

IceNotificationPlaneSink::IceNotificationPlaneSink(const Ice::ObjectAdapterPtr& adapter, const std::string& planeId)
    : m_publication(adapter, planeId, "IceNotificationPlaneSink")
{
}

IceNotificationPlaneSink::~IceNotificationPlaneSink()
{
    QX_LOG_DEBUG("IceNotificationPlaneSink::dtor");
}

void IceNotificationPlaneSink::init(const std::shared_ptr<IceNotificationPlaneSink>& self)
{
    m_plane = new IceNotificationPlane;
    m_publication.publish(m_plane);
    m_plane->registerObserver("IceNotificationPlaneSink", self);
}

void IceNotificationPlaneSink::prepareForDelete()
{
    if (m_plane)
        m_plane->unregisterObserver("IceNotificationPlaneSink");
}

void IceNotificationPlaneSink::notify(int reason, const std::string& message)
{
    QX_LOG_DEBUG("IceNotificationPlaneSink::notify: reason(" << reason << ") \""
                                                             << Utilities::PeerText(message) << "\"");
    // A lookup that throws RegistryNotFoundException is logged and goes no further, so it does not
    // surface as a failure of the Sender's call.
    try {
        // Looked up for each notification, so the sink holds no reference to the director between
        // calls.
        auto director = Zindra::ZindraRegistry::instance()->get<Utilities::IDisplayMessage>("UIDirector");
        // A null result drops the notification, with only the debug entry above to show for it.
        if (director)
            director->showForSession(getId(), reason, message);
    } catch (const Zindra::RegistryNotFoundException& e) {
        QX_LOG_ERROR("IceNotificationPlaneSink::notify - " << e.what());
    }
}

} // namespace MediaStream
