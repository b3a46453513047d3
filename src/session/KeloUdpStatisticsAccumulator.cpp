/*
 * Turns loss samples into a periodic yes or no: a sample stores its gain in a ring and counts
 * towards the next decision, which stays ready until isKeloUdpCorrectingLoss takes it. Adding and
 * taking hold the mutex exclusively, the plain readers share it.
 */
#include "session/KeloUdpStatisticsAccumulator.h"

#include "core/Log.h"

#include <mutex>

namespace Utilities {

namespace {

const int kSamplesPerDecision = 10;

} // namespace

void KeloUdpStatisticsAccumulator::addSample(uint16_t lossWithout, uint16_t lossWith)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    // Worse loss with protection is no gain, never a large one.
    m_history[m_historyNext] = lossWithout > lossWith ? static_cast<uint16_t>(lossWithout - lossWith) : 0;
    m_historyNext = (m_historyNext + 1) % m_history.size();
    if (m_historySize < m_history.size())
        ++m_historySize;
    if (++m_sampleCount == kSamplesPerDecision) {
        m_ready = true;
        m_sampleCount = 0;
    }
    if (lossWithout > m_maxLoss)
        m_maxLoss = lossWithout;
}

uint16_t KeloUdpStatisticsAccumulator::getMaxLoss()
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return m_maxLoss;
}

bool KeloUdpStatisticsAccumulator::isReadyToUpdateStatus()
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return m_ready;
}

bool KeloUdpStatisticsAccumulator::isKeloUdpCorrectingLoss()
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    if (!m_ready) {
        QX_LOG_ERROR("KeloUdpStatisticsAccumulator::isKeloUdpCorrectingLoss - Accumulator not ready to determine "
                     "status. Call isReadyToUpdateStatus before calling this method");
        return false;
    }
    int32_t sum = 0;
    // A decision taken late covers the newest samples, not those that made it ready: after 13
    // samples the sum runs over samples 4 to 13. Ten gains reach at most 655350, well within
    // int32_t.
    for (std::size_t i = 0; i < m_historySize; ++i)
        sum += m_history[i];
    m_ready = false;
    return sum > 0;
}

} // namespace Utilities
