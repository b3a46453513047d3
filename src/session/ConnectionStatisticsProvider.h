#pragma once
// Four 64-bit totals of one session: bytes received and sent over Ice, image
// frames shown and the raw (3 bytes per pixel) size of the image data shown.
// The byte totals are fed from the process-wide counters of the Ice
// statistics observer; whichever provider takes a count first gets it. Any
// thread may call any operation.
#include "session/IConnectionStatisticsProvider.h"

#include <shared_mutex>

namespace Utilities {

class ConnectionStatisticsProvider : public IConnectionStatisticsProvider
{
public:
    int64_t getBytesReceived() override;
    void updateBytesReceived() override;
    int64_t getBytesSent() override;
    void updateBytesSent() override;
    int64_t getFrames() override;
    void addFrames(int32_t count) override;
    int64_t getUncompressedBytes() override;
    void addUncompressedBytes(int32_t count) override;

    // total + count (a taken process counter, 32-bit unsigned); a sum that
    // passed the largest unsigned 64-bit value restarts the total at count.
    static int64_t addTaken(int64_t total, uint32_t count);

private:
    int64_t m_bytesReceived = 0;
    int64_t m_bytesSent = 0;
    int64_t m_frames = 0;
    int64_t m_uncompressedBytes = 0;
    std::shared_mutex m_lock;
};

} // namespace Utilities
