/*
 * Defines the storage of the descriptor's layout constants and builds its per-user object name.
 */
#include "plugins/ConnectionDescriptor.h"

#include <unistd.h>

namespace KvrPlugin {

const size_t ConnectionDescriptor::kSize;
const size_t ConnectionDescriptor::kEndpointOffset;
const size_t ConnectionDescriptor::kEndpointSize;
const size_t ConnectionDescriptor::kPasswordOffset;
const size_t ConnectionDescriptor::kPasswordSize;
const size_t ConnectionDescriptor::kPasswordLength;

std::string ConnectionDescriptor::objectName()
{
    // The effective user id is used; for uid 1000 the name ends in ".1000".
    return "/Qxreceiver.Plugins.ConnectionDescriptor." + std::to_string(geteuid());
}

} // namespace KvrPlugin
