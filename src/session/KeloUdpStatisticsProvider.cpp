/*
 * Reads the UDP transport's statistics through the installed function table and hands them out as
 * single figures, a loss pair or log lines. The single-figure getters go through refreshed, which
 * asks the library anew at each call by way of refreshStats and then copies the cached record. The
 * mutex guards that record and the flag that limits the error line. When the library reports a
 * failure, callers get the figures of the last successful read.
 */
#include "session/KeloUdpStatisticsProvider.h"

#include "core/Log.h"

namespace Utilities {

namespace {

// Widening high before the shift keeps its bits, which a 32-bit shift by 32 would not: low 5 and
// high 1 give 4294967301.
uint64_t joined(uint32_t low, uint32_t high)
{
    return static_cast<uint64_t>(high) << 32 | low;
}

} // namespace

KeloSocketStats KeloUdpStatisticsProvider::refreshed(int level)
{
    // refreshStats takes and releases the mutex itself, so it must run before the lock below, as a
    // std::mutex cannot be locked twice by one thread. Another thread may refresh in between; the
    // copy is then that newer record, still a whole one. The result is dropped because the last
    // figures serve after a failure.
    refreshStats(level);
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stats;
}

bool KeloUdpStatisticsProvider::refreshStats(int level)
{
    // Held across the library call, so that two refreshes of different levels cannot start from
    // the same record and the later one undo the other's figures.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The library writes into a copy: a failure keeps the last figures.
    KeloSocketStats stats = m_stats;
    // Fields that the library leaves alone at this level keep their cached values, since the whole
    // copy is stored back.
    if (KeloStatsFunctions::current().getStats(&stats, level) == 0) {
        m_stats = stats;
        return true;
    }
    // A later success does not reset the flag; rearmFailureLog does. Getters polled during a
    // lasting failure thus write one line, not one per call.
    if (!m_failureLogged) {
        m_failureLogged = true;
        QX_LOG_ERROR("KeloUdpStatisticsProvider::refreshStats - error retrieving Kelo UDP statistics "
                     "(not logged again until a session ends)");
    }
    return false;
}

// Takes both losses from one record under one lock, so they belong together. The outputs are
// written even when the result is false, and then hold the last figures.
bool KeloUdpStatisticsProvider::getNetworkLoss(uint16_t& withoutKeloUdp, uint16_t& withKeloUdp)
{
    const bool fresh = refreshStats(0);
    std::lock_guard<std::mutex> lock(m_mutex);
    withoutKeloUdp = m_stats.networkLoss;
    withKeloUdp = m_stats.correctedLoss;
    return fresh;
}

void KeloUdpStatisticsProvider::rearmFailureLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failureLogged = false;
}

// Asking for the two losses through the single getters makes two library reads, which may differ;
// getNetworkLoss gives a matching pair from one.
uint16_t KeloUdpStatisticsProvider::getNetworkLossWithoutKeloUdp()
{
    return refreshed(0).networkLoss;
}

uint16_t KeloUdpStatisticsProvider::getNetworkLossWithKeloUdp()
{
    return refreshed(0).correctedLoss;
}

uint32_t KeloUdpStatisticsProvider::getRoundTripTime()
{
    return refreshed(0).roundTripTime;
}

uint32_t KeloUdpStatisticsProvider::getPacketsSent()
{
    return refreshed(0).txPackets;
}

uint64_t KeloUdpStatisticsProvider::getBytesSent()
{
    // One copy serves both halves: a refresh for each could join the low half of one reading with
    // the high half of another.
    const KeloSocketStats stats = refreshed(0);
    return joined(stats.txBytesLow, stats.txBytesHigh);
}

uint32_t KeloUdpStatisticsProvider::getPacketsReceived()
{
    return refreshed(0).rxPackets;
}

uint64_t KeloUdpStatisticsProvider::getBytesReceived()
{
    const KeloSocketStats stats = refreshed(0);
    return joined(stats.rxBytesLow, stats.rxBytesHigh);
}

uint16_t KeloUdpStatisticsProvider::getThroughputPackets()
{
    return refreshed(0).packetThroughput;
}

uint32_t KeloUdpStatisticsProvider::getThroughputBytes()
{
    return refreshed(0).byteThroughput;
}

uint32_t KeloUdpStatisticsProvider::getEgressRxPackets()
{
    // The getter's name takes the transport's view, the field the application's: what the
    // transport receives for the network is what the application sent.
    return refreshed(1).appTxPackets;
}

uint64_t KeloUdpStatisticsProvider::getEgressRxBytes()
{
    const KeloSocketStats stats = refreshed(1);
    return joined(stats.appTxBytesLow, stats.appTxBytesHigh);
}

uint32_t KeloUdpStatisticsProvider::getIngressTxPackets()
{
    // Likewise, what the transport passes up is what the application receives.
    return refreshed(1).appRxPackets;
}

uint64_t KeloUdpStatisticsProvider::getIngressTxBytes()
{
    const KeloSocketStats stats = refreshed(1);
    return joined(stats.appRxBytesLow, stats.appRxBytesHigh);
}

uint32_t KeloUdpStatisticsProvider::getRoundTripTimeJitter()
{
    return refreshed(1).jitter;
}

uint16_t KeloUdpStatisticsProvider::getBurstLoss()
{
    return refreshed(1).burstLoss;
}

uint32_t KeloUdpStatisticsProvider::getRetransmittedPackets()
{
    return refreshed(1).retransmittedPackets;
}

uint32_t KeloUdpStatisticsProvider::getRedundantPackets()
{
    return refreshed(1).redundantPackets;
}

uint32_t KeloUdpStatisticsProvider::getRecoveredPackets()
{
    return refreshed(1).recoveredPackets;
}

// Leaves m_stats alone, so the cached figures stay until the next successful refresh. A failure is
// logged at each call, without the flag that refreshStats uses.
void KeloUdpStatisticsProvider::clearStats()
{
    if (KeloStatsFunctions::current().clearStats() != 0)
        QX_LOG_ERROR("KeloUdpStatisticsProvider::clearStats - error resetting Kelo UDP statistics ");
}

void KeloUdpStatisticsProvider::logBasicStats()
{
    QX_LOG_DEBUG("KeloUdpStatisticsProvider::logBasicStats");
    // One read feeds the lines below, so they describe the same record; after a failed refresh
    // they repeat the last figures.
    const KeloSocketStats stats = refreshed(0);
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Network Loss (without KeloUDP):  - " << static_cast<uint64_t>(stats.networkLoss));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Network Loss (with KeloUDP):  - " << static_cast<uint64_t>(stats.correctedLoss));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Round Trip Time:  - " << static_cast<uint64_t>(stats.roundTripTime));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Packets Sent:  - " << static_cast<uint64_t>(stats.txPackets));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Bytes Sent:  - " << joined(stats.txBytesLow, stats.txBytesHigh));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Packets Received:  - " << static_cast<uint64_t>(stats.rxPackets));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Bytes Received:  - " << joined(stats.rxBytesLow, stats.rxBytesHigh));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Throughput (Packets/Second):  - " << static_cast<uint64_t>(stats.packetThroughput));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Throughput (Bytes/Second):  - " << static_cast<uint64_t>(stats.byteThroughput));
}

void KeloUdpStatisticsProvider::logAdvancedStats()
{
    QX_LOG_DEBUG("KeloUdpStatisticsProvider::logAdvancedStats");
    const KeloSocketStats stats = refreshed(1);
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Egress Rx Packets (packets received by Kelo UDP to send to the network:  - " << static_cast<uint64_t>(stats.appTxPackets));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Egress Rx Bytes (bytes received by Kelo UDP to send to the network:  - " << joined(stats.appTxBytesLow, stats.appTxBytesHigh));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Ingress Tx Packets (packets sent by Kelo UDP to the application:  - " << static_cast<uint64_t>(stats.appRxPackets));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Ingress Tx Bytes (bytes sent by Kelo UDP to the application:  - " << joined(stats.appRxBytesLow, stats.appRxBytesHigh));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Round Trip Time Jitter:  - " << static_cast<uint64_t>(stats.jitter));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Burst Loss (sequential packets lost):  - " << static_cast<uint64_t>(stats.burstLoss));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Redundant Packets:  - " << static_cast<uint64_t>(stats.redundantPackets));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Recovered Packets:  - " << static_cast<uint64_t>(stats.recoveredPackets));
    QX_LOG_DEBUG("KeloUdpStatisticsProvider - Retransmitted Packets:  - " << static_cast<uint64_t>(stats.retransmittedPackets));
}

// Makes two library reads, level 0 and then level 1, so the two groups of figures may be moments
// apart.
void KeloUdpStatisticsProvider::logAllStats()
{
    QX_LOG_DEBUG("KeloUdpStatisticsProvider::logAllStats");
    logBasicStats();
    logAdvancedStats();
}

} // namespace Utilities
