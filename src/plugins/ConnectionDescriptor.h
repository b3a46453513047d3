#pragma once
// The connection descriptor: the named shared-memory object through which a
// started plug-in learns where the plug-in manager listens and which password
// to register with. 112 bytes, both fields protected in place for the user's
// processes (Platform::MemoryProtection):
//   0..79    endpoint: the proxy text, zero-filled, shorter than 80 bytes
//   80..111  password: 12 characters ("=" last), then zeros
#include <cstddef>
#include <string>

namespace KvrPlugin {

class ConnectionDescriptor
{
public:
    static const size_t kSize = 112;
    static const size_t kEndpointOffset = 0;
    static const size_t kEndpointSize = 80;
    static const size_t kPasswordOffset = 80;
    static const size_t kPasswordSize = 32;
    static const size_t kPasswordLength = 12;

    // "/Qxreceiver.Plugins.ConnectionDescriptor.<uid>": one per user.
    static std::string objectName();

    ConnectionDescriptor() = delete;
};

} // namespace KvrPlugin
