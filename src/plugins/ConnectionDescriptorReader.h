#pragma once
// A plug-in's view of the connection descriptor: opens the shared-memory
// object read-only, maps it for as long as the reader lives, and decrypts a
// copy of its fields. The receiver's fields in the shared object stay as they
// are. Failures throw std::runtime_error with the reason.
#include "platform/MemoryProtection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KvrPlugin {

class ConnectionDescriptorReader
{
public:
    explicit ConnectionDescriptorReader(
        const std::string& objectName,
        const std::string& keyFolder = Platform::MemoryProtection::defaultKeyFolder());
    ~ConnectionDescriptorReader();

    ConnectionDescriptorReader(const ConnectionDescriptorReader&) = delete;
    ConnectionDescriptorReader& operator=(const ConnectionDescriptorReader&) = delete;

    // The mapped bytes as they stand now, still protected.
    std::vector<uint8_t> rawBytes() const;
    // The whole descriptor, decrypted (a copy).
    std::vector<uint8_t> decryptedBytes();
    // The endpoint and password texts, up to their first zero byte.
    std::string getEndpoint();
    std::string getPassword();

private:
    std::string textAt(size_t offset, size_t size);

    Platform::MemoryProtection m_protection;
    const uint8_t* m_view = nullptr;
};

} // namespace KvrPlugin
