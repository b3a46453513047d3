/*
 * Keeps running totals behind one shared mutex, so getters can read side by side while an update
 * has the lock alone. The byte totals grow only when an update method takes the pending count from
 * the Ice counters; frames and uncompressed bytes are added by the caller.
 */
#include "session/ConnectionStatisticsProvider.h"

#include "app/IceConnectionStatistics.h"

#include <mutex>

namespace Utilities {

int64_t ConnectionStatisticsProvider::addTaken(int64_t total, uint32_t count)
{
    const int64_t widened = count;
    const uint64_t sum = static_cast<uint64_t>(total) + static_cast<uint64_t>(widened);
    // Unsigned addition wraps without undefined behaviour, and a wrapped sum is below the count: a
    // total with all 64 bits set plus 5 gives 4, so 5 is returned. From a total of 0 the sum
    // equals the count, and the result is the same either way.
    if (sum <= static_cast<uint64_t>(widened))
        return widened;
    return static_cast<int64_t>(sum);
}

int64_t ConnectionStatisticsProvider::getBytesReceived()
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_bytesReceived;
}

void ConnectionStatisticsProvider::updateBytesReceived()
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // Take and add happen under one exclusive lock, so two updates cannot overwrite each other's
    // sum.
    m_bytesReceived = addTaken(m_bytesReceived, IceConnectionStatistics::takeBytesReceived());
}

int64_t ConnectionStatisticsProvider::getBytesSent()
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_bytesSent;
}

void ConnectionStatisticsProvider::updateBytesSent()
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_bytesSent = addTaken(m_bytesSent, IceConnectionStatistics::takeBytesSent());
}

int64_t ConnectionStatisticsProvider::getFrames()
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_frames;
}

void ConnectionStatisticsProvider::addFrames(int32_t count)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_frames += count;
}

int64_t ConnectionStatisticsProvider::getUncompressedBytes()
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_uncompressedBytes;
}

void ConnectionStatisticsProvider::addUncompressedBytes(int32_t count)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_uncompressedBytes += count;
}

} // namespace Utilities
