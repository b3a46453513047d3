/*
 * Answers remote calls for a factory's device types and for the removal of a device session by
 * passing them to the held factory session; without a factory each raises Ice's null-handle
 * exception.
 */
#include "session/DeviceFactoryIceImpl.h"

#include "session/DeviceFactoryIce.h"

namespace KvrCore {

DeviceFactoryIceImpl::DeviceFactoryIceImpl(const DeviceFactoryIntfPtr& factory)
    : SessionIceImpl(factory), m_factory(factory)
{
}

DeviceTypeSeq DeviceFactoryIceImpl::getSupportedDeviceTypes(const Ice::Current&)
{
    if (!m_factory)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    DeviceTypeSeq types;
    // Order and length are kept: supported types 9, 10, 3 go out as 10, 9, 0.
    for (int32_t type : m_factory->getSupportedDeviceTypes())
        types.push_back(static_cast<DeviceType>(DeviceFactoryIce::toSliceDeviceType(type)));
    return types;
}

void DeviceFactoryIceImpl::removeDeviceSession(const std::string& sessionId, const Ice::Current&)
{
    if (!m_factory)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_factory->removeDeviceSession(sessionId);
}

} // namespace KvrCore
