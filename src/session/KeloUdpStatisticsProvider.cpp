#include "session/KeloUdpStatisticsProvider.h"

#include "core/Log.h"
#include "session/KeloStatsFunctions.h"

namespace Utilities {

template <class T> T KeloUdpStatisticsProvider::read(int level, T KeloSocketStats::*field)
{
    refreshStats(level);
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stats.*field;
}

void KeloUdpStatisticsProvider::refreshStats(int level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (KeloStatsFunctions::current().getStats(&m_stats, level) != 0)
        QX_LOG_ERROR("KeloUdpStatisticsProvider::refreshStats - error retrieving Kelo UDP statistics ");
}

uint16_t KeloUdpStatisticsProvider::getNetworkLossWithoutKeloUdp()
{
    return read(0, &KeloSocketStats::networkLossWithout);
}

uint16_t KeloUdpStatisticsProvider::getNetworkLossWithKeloUdp()
{
    return read(0, &KeloSocketStats::networkLossWith);
}

uint32_t KeloUdpStatisticsProvider::getRoundTripTime()
{
    return read(0, &KeloSocketStats::roundTripTime);
}

uint32_t KeloUdpStatisticsProvider::getPacketsSent()
{
    return read(0, &KeloSocketStats::packetsSent);
}

uint64_t KeloUdpStatisticsProvider::getBytesSent()
{
    return read(0, &KeloSocketStats::bytesSent);
}

uint32_t KeloUdpStatisticsProvider::getPacketsReceived()
{
    return read(0, &KeloSocketStats::packetsReceived);
}

uint64_t KeloUdpStatisticsProvider::getBytesReceived()
{
    return read(0, &KeloSocketStats::bytesReceived);
}

uint16_t KeloUdpStatisticsProvider::getThroughputPackets()
{
    return read(0, &KeloSocketStats::throughputPackets);
}

uint32_t KeloUdpStatisticsProvider::getThroughputBytes()
{
    return read(0, &KeloSocketStats::throughputBytes);
}

uint32_t KeloUdpStatisticsProvider::getEgressRxPackets()
{
    return read(1, &KeloSocketStats::egressRxPackets);
}

uint64_t KeloUdpStatisticsProvider::getEgressRxBytes()
{
    return read(1, &KeloSocketStats::egressRxBytes);
}

uint32_t KeloUdpStatisticsProvider::getIngressTxPackets()
{
    return read(1, &KeloSocketStats::ingressTxPackets);
}

uint64_t KeloUdpStatisticsProvider::getIngressTxBytes()
{
    return read(1, &KeloSocketStats::ingressTxBytes);
}

uint32_t KeloUdpStatisticsProvider::getRoundTripTimeJitter()
{
    return read(1, &KeloSocketStats::roundTripTimeJitter);
}

uint16_t KeloUdpStatisticsProvider::getBurstLoss()
{
    return read(1, &KeloSocketStats::burstLoss);
}

uint32_t KeloUdpStatisticsProvider::getRetransmittedPackets()
{
    return read(1, &KeloSocketStats::retransmittedPackets);
}

uint32_t KeloUdpStatisticsProvider::getRedundantPackets()
{
    return read(1, &KeloSocketStats::redundantPackets);
}

uint32_t KeloUdpStatisticsProvider::getRecoveredPackets()
{
    return read(1, &KeloSocketStats::recoveredPackets);
}

void KeloUdpStatisticsProvider::clearStats()
{
    if (KeloStatsFunctions::current().clearStats() != 0)
        QX_LOG_ERROR("KeloUdpStatisticsProvider::clearStats - error resetting Kelo UDP statistics ");
}

void KeloUdpStatisticsProvider::logBasicStats()
{
    QX_LOG_DEBUG("KeloUdpStatisticsProvider::logBasicStats");
    refreshStats(0);
    KeloSocketStats stats;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stats = m_stats;
    }
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Network Loss (without KeloUDP):  - " << static_cast<uint64_t>(stats.networkLossWithout));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Network Loss (with KeloUDP):  - " << static_cast<uint64_t>(stats.networkLossWith));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Round Trip Time:  - " << static_cast<uint64_t>(stats.roundTripTime));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Packets Sent:  - " << static_cast<uint64_t>(stats.packetsSent));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Bytes Sent:  - " << static_cast<uint64_t>(stats.bytesSent));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Packets Received:  - " << static_cast<uint64_t>(stats.packetsReceived));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Bytes Received:  - " << static_cast<uint64_t>(stats.bytesReceived));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Throughput (Packets/Second):  - " << static_cast<uint64_t>(stats.throughputPackets));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Throughput (Bytes/Second):  - " << static_cast<uint64_t>(stats.throughputBytes));
}

void KeloUdpStatisticsProvider::logAdvancedStats()
{
    QX_LOG_DEBUG("KeloUdpStatisticsProvider::logAdvancedStats");
    refreshStats(1);
    KeloSocketStats stats;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stats = m_stats;
    }
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Egress Rx Packets (packets received by Kelo UDP to send to the network:  - " << static_cast<uint64_t>(stats.egressRxPackets));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Egress Rx Bytes (bytes received by Kelo UDP to send to the network:  - " << static_cast<uint64_t>(stats.egressRxBytes));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Ingress Tx Packets (packets sent by Kelo UDP to the application:  - " << static_cast<uint64_t>(stats.ingressTxPackets));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Ingress Tx Bytes (bytes sent by Kelo UDP to the application:  - " << static_cast<uint64_t>(stats.ingressTxBytes));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Round Trip Time Jitter:  - " << static_cast<uint64_t>(stats.roundTripTimeJitter));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Burst Loss (sequential packets lost):  - " << static_cast<uint64_t>(stats.burstLoss));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Redundant Packets:  - " << static_cast<uint64_t>(stats.redundantPackets));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Recovered Packets:  - " << static_cast<uint64_t>(stats.recoveredPackets));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Retransmitted Packets:  - " << static_cast<uint64_t>(stats.retransmittedPackets));
}

void KeloUdpStatisticsProvider::logAllStats()
{
    QX_LOG_DEBUG("KeloUdpStatisticsProvider::logAllStats");
    logBasicStats();
    logAdvancedStats();
}

} // namespace Utilities
