#pragma once
// Running traffic and image totals of one session, for the status display.
#include <cstdint>

namespace Utilities {

class IConnectionStatisticsProvider
{
public:
    virtual int64_t getBytesReceived() = 0;
    // Adds the bytes received over Ice since the last take to the total.
    virtual void updateBytesReceived() = 0;
    virtual int64_t getBytesSent() = 0;
    // Adds the bytes sent over Ice since the last take to the total.
    virtual void updateBytesSent() = 0;
    virtual int64_t getFrames() = 0;
    virtual void addFrames(int32_t count) = 0;
    virtual int64_t getUncompressedBytes() = 0;
    virtual void addUncompressedBytes(int32_t count) = 0;
    virtual ~IConnectionStatisticsProvider() = default;
};

} // namespace Utilities
