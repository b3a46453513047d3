#pragma once
// The UDP transport's statistics, each getter refreshing them first.
// getNetworkLoss answers both loss figures from one refresh.
#include <cstdint>

namespace Utilities {

class IKeloUdpStatisticsProvider
{
public:
    virtual uint16_t getNetworkLossWithoutKeloUdp() = 0;
    virtual uint16_t getNetworkLossWithKeloUdp() = 0;
    // Both loss figures from one refresh; false when the refresh failed (the
    // figures are then the last ones read).
    virtual bool getNetworkLoss(uint16_t& withoutKeloUdp, uint16_t& withKeloUdp)
    {
        withoutKeloUdp = getNetworkLossWithoutKeloUdp();
        withKeloUdp = getNetworkLossWithKeloUdp();
        return true;
    }
    // A failed refresh is logged once; after this call (a session has ended)
    // the next failure is logged again.
    virtual void rearmFailureLog() {}
    virtual uint32_t getRoundTripTime() = 0;
    virtual uint32_t getPacketsSent() = 0;
    virtual uint64_t getBytesSent() = 0;
    virtual uint32_t getPacketsReceived() = 0;
    virtual uint64_t getBytesReceived() = 0;
    virtual uint16_t getThroughputPackets() = 0;
    virtual uint32_t getThroughputBytes() = 0;
    virtual uint32_t getEgressRxPackets() = 0;
    virtual uint64_t getEgressRxBytes() = 0;
    virtual uint32_t getIngressTxPackets() = 0;
    virtual uint64_t getIngressTxBytes() = 0;
    virtual uint32_t getRoundTripTimeJitter() = 0;
    virtual uint16_t getBurstLoss() = 0;
    virtual uint32_t getRetransmittedPackets() = 0;
    virtual uint32_t getRedundantPackets() = 0;
    virtual uint32_t getRecoveredPackets() = 0;
    virtual void clearStats() = 0;
    virtual void logBasicStats() = 0;
    virtual void logAdvancedStats() = 0;
    virtual void logAllStats() = 0;
    virtual ~IKeloUdpStatisticsProvider() = default;
};

} // namespace Utilities
