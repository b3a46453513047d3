#pragma once
// Keeps the gain of the last 10 loss samples (loss without protection minus
// loss with it; a protection that made things worse counts as no gain) and
// the largest loss seen. Every 10 samples a decision becomes ready: whether
// the protection corrected any loss in the kept samples.
#include "session/IKeloUdpStatisticsAccumulator.h"

#include <array>
#include <cstddef>
#include <shared_mutex>

namespace Utilities {

class KeloUdpStatisticsAccumulator : public IKeloUdpStatisticsAccumulator
{
public:
    void addSample(uint16_t lossWithout, uint16_t lossWith) override;
    uint16_t getMaxLoss() override;
    bool isReadyToUpdateStatus() override;
    // Answers and clears the ready decision; false (with an error line) when
    // none is ready.
    bool isKeloUdpCorrectingLoss() override;

private:
    uint16_t m_maxLoss = 0;
    bool m_ready = false;
    // The last samples' gains, oldest overwritten first.
    std::array<uint16_t, 10> m_history{};
    std::size_t m_historySize = 0;
    std::size_t m_historyNext = 0;
    int m_sampleCount = 0;
    std::shared_mutex m_mutex;
};

} // namespace Utilities
