/*
 * Ties a servant's time on the adapter to this object's lifetime: publish adds it, the destructor
 * removes it.
 */
#include "video/PlanePublication.h"

#include "core/Log.h"
#include "video/PlaneIdentity.h"

#include <Ice/Ice.h>

namespace MediaStream {

PlanePublication::PlanePublication(const Ice::ObjectAdapterPtr& adapter, const std::string& planeId,
                                   const std::string& owner)
    : m_adapter(adapter), m_planeId(planeId), m_owner(owner)
{
}

PlanePublication::~PlanePublication()
{
    if (!m_published)
        return;
    try {
        m_adapter->remove(PlaneIdentity::fromPlaneId(m_planeId));
    } catch (const Ice::Exception& e) {
        QX_LOG_ERROR(m_owner << "::dtor - " << e);
    }
}

void PlanePublication::publish(const Ice::ObjectPtr& servant)
{
    m_adapter->add(servant, PlaneIdentity::fromPlaneId(m_planeId));
    // Set only after add succeeds; otherwise the destructor could remove another servant already
    // holding that identity.
    m_published = true;
}

} // namespace MediaStream
