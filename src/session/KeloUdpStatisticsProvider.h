#pragma once
// Reads the UDP transport's statistics through the library's exports
// (KeloStatsFunctions) and logs them. Refreshes are serialised; a failed
// refresh keeps the previous figures and is logged once until
// rearmFailureLog.
#include "session/IKeloUdpStatisticsProvider.h"
#include "session/KeloStatsFunctions.h"

#include <mutex>

namespace Utilities {

class KeloUdpStatisticsProvider : public IKeloUdpStatisticsProvider
{
public:
    uint16_t getNetworkLossWithoutKeloUdp() override;
    uint16_t getNetworkLossWithKeloUdp() override;
    bool getNetworkLoss(uint16_t& withoutKeloUdp, uint16_t& withKeloUdp) override;
    void rearmFailureLog() override;
    uint32_t getRoundTripTime() override;
    uint32_t getPacketsSent() override;
    uint64_t getBytesSent() override;
    uint32_t getPacketsReceived() override;
    uint64_t getBytesReceived() override;
    uint16_t getThroughputPackets() override;
    uint32_t getThroughputBytes() override;
    uint32_t getEgressRxPackets() override;
    uint64_t getEgressRxBytes() override;
    uint32_t getIngressTxPackets() override;
    uint64_t getIngressTxBytes() override;
    uint32_t getRoundTripTimeJitter() override;
    uint16_t getBurstLoss() override;
    uint32_t getRetransmittedPackets() override;
    uint32_t getRedundantPackets() override;
    uint32_t getRecoveredPackets() override;
    void clearStats() override;
    void logBasicStats() override;
    void logAdvancedStats() override;
    void logAllStats() override;

    // False when the library failed.
    bool refreshStats(int level);

private:
    // Refreshes at the level and answers a copy of the figures.
    KeloSocketStats refreshed(int level);

    KeloSocketStats m_stats{};
    bool m_failureLogged = false;
    std::mutex m_mutex;
};

} // namespace Utilities
