#pragma once
// Closes a connection at once, whatever calls are still on it: their callers
// get a connection failure. Nothing happens for an empty handle; a failure
// to close is logged at DEBUG under the caller's name, never thrown.
//
//   Utilities::closeConnectionForcefully(watched, "ConnectReconnectThread");
#include <Ice/Connection.h>

namespace Utilities {

void closeConnectionForcefully(const Ice::ConnectionPtr& connection, const char* caller);

} // namespace Utilities
