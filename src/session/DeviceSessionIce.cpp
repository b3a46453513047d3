/*
 * Passes the communicator and adapter on to SessionIce and adds no behaviour.
 */
#include "session/DeviceSessionIce.h"

namespace KvrCore {

DeviceSessionIce::DeviceSessionIce(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter)
    : SessionIce(communicator, adapter)
{
}

DeviceSessionIce::~DeviceSessionIce() = default;

} // namespace KvrCore
