/*
 * Copies the receiver session's connected flag into result when the work runs; until then result
 * is false.
 */
#include "plugins/IsConnectedObject.h"

#include "session/IReceiverSession.h"

namespace Receiver {

IsConnectedObject::IsConnectedObject(IPluginDirector* director, int sessionNumber)
    : PluginSessionWorkObject(director, sessionNumber)
{
}

IsConnectedObject::~IsConnectedObject() = default;

void IsConnectedObject::run()
{
    result = session().isConnected();
}

} // namespace Receiver
