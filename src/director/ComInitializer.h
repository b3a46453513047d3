#pragma once
// Prepares the calling thread for the in-process component layer for the
// object's lifetime. Until that layer exists there is nothing to prepare.
namespace Utilities {

class ComInitializer
{
public:
    ComInitializer() = default;
    ~ComInitializer() = default;
    ComInitializer(const ComInitializer&) = delete;
    ComInitializer& operator=(const ComInitializer&) = delete;
};

} // namespace Utilities
