#pragma once
// The UDP transport library's statistics record, as the receiver reads it.
// Level 0 fills the basic fields, level 1 the advanced ones, level 2 both.
#include <cstdint>

namespace Utilities {

struct KeloSocketStats
{
    // basic
    uint16_t networkLossWithout = 0;
    uint16_t networkLossWith = 0;
    uint32_t roundTripTime = 0;
    uint32_t packetsSent = 0;
    uint64_t bytesSent = 0;
    uint32_t packetsReceived = 0;
    uint64_t bytesReceived = 0;
    uint16_t throughputPackets = 0;
    uint32_t throughputBytes = 0;
    // advanced
    uint32_t egressRxPackets = 0;
    uint64_t egressRxBytes = 0;
    uint32_t ingressTxPackets = 0;
    uint64_t ingressTxBytes = 0;
    uint32_t roundTripTimeJitter = 0;
    uint16_t burstLoss = 0;
    uint32_t retransmittedPackets = 0;
    uint32_t redundantPackets = 0;
    uint32_t recoveredPackets = 0;
};

} // namespace Utilities
