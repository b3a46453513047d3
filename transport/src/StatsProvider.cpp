/*
 * Keeps running traffic counters for each flow and one global record, and turns them into smoothed
 * loss, delay and rate estimates. The counting functions only raise totals in a record's current
 * block. When a peer's report arrives, statsProcessReport compares current with previous, the
 * snapshot taken at the last report, derives the estimates, adds the flow's deltas to the global
 * record and then moves the snapshot on. The global record recomputes its own estimates at most
 * about once a second, driven by those same reports. kelo_statsProviderStart must run first, as it
 * creates the global record and registers the function table.
 */
#include "StatsProvider.h"

#include "ApiRegistry.h"
#include "Log.h"
#include "Mempool.h"

#include <atomic>
#include <cstring>
#include <limits>

namespace {

const uint32_t kStatsCategory = KELO_LOGCAT_STATS;

keloStats_t* g_global = nullptr;
// Both settings may change while reports are being processed. Relaxed access is enough because
// neither one guards other data.
std::atomic<bool> g_periodic{false};
std::atomic<int32_t> g_periodicInterval{5};
uint32_t g_globalUpdates = 0;

// Holds a value at the type's maximum where a plain cast would wrap: 70000 as uint16_t becomes
// 65535 and not 4464.
template <typename T> T statsSaturate(uint64_t value)
{
    return value > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max() : static_cast<T>(value);
}

// Smooths sample into value/deviation, taking the previous value and
// deviation from the previous block's fields.
template <typename T>
void smoothInto(uint64_t sample, T previous, T previousDeviation, T* value, T* deviation)
{
    uint64_t v = 0;
    uint64_t d = 0;
    kelo_statsSmooth(sample, previous, previousDeviation, &v, &d);
    *value = statsSaturate<T>(v);
    *deviation = statsSaturate<T>(d);
}

// Reads the old pair from previous and writes the new one to current. Repeated use before previous
// moves on starts from the same old pair each time and does not compound.
#define KELO_SMOOTH(record, field, deviationField, sample)                                                   \
    smoothInto((sample), (record)->previous.field, (record)->previous.deviationField,                        \
               &(record)->current.field, &(record)->current.deviationField)

// Loss in hundredths of a percent: 200 sent and 190 received give 10 * 10000 / 200 = 500, or 5%.
// The product is 64-bit because it can exceed 32 bits. More received than sent, as late or
// duplicated packets can cause, counts as no loss. sent must not be 0 when received is 0 too, or
// this divides by zero; both callers test it first.
uint32_t loss(uint32_t sent, uint32_t received)
{
    return sent >= received ? static_cast<uint32_t>(static_cast<uint64_t>(sent - received) * 10000u / sent)
                            : 0u;
}

// Step 2 of report processing: losses, bursts and (with an echo) the
// round-trip time.
void updateLosses(keloStats_t* r, uint32_t now, bool withRoundTrip)
{
    // The peer's sent count and our received count are each taken as the change since the previous
    // report, so they cover roughly the same period. Unsigned subtraction stays right when a
    // counter wraps once.
    const uint32_t sent = r->peerCurrent.egressTxPackets - r->peerPrevious.egressTxPackets;
    const uint32_t received = r->current.ingressRxPackets - r->previous.ingressRxPackets;
    // With nothing sent there is no sample, and the old estimate stands.
    if (sent != 0) {
        const uint32_t sample = loss(sent, received);
        r->current.lastNetworkLoss = statsSaturate<uint16_t>(sample);
        KELO_SMOOTH(r, networkLoss, networkLossDeviation, sample);
    }
    const uint32_t sentFec = r->peerCurrent.fecDataPacketsEgress - r->peerPrevious.fecDataPacketsEgress;
    const uint32_t gotFec = r->current.fecDataPacketsIngress - r->previous.fecDataPacketsIngress;
    if (sentFec != 0) {
        const uint32_t sample = loss(sentFec, gotFec);
        r->current.lastCorrectedLoss = statsSaturate<uint16_t>(sample);
        KELO_SMOOTH(r, correctedLoss, correctedLossDeviation, sample);
    }
    const uint32_t bursts = r->current.bursts - r->previous.bursts;
    const uint32_t lost = r->current.burstLostPackets - r->previous.burstLostPackets;
    uint64_t burstLoss = 0;
    if (bursts != 0 && sent != 0) {
        // Mean burst length in hundredths of a packet: 7 packets lost in 2 bursts give 350, or 3.5
        // packets.
        const uint64_t meanBurst = static_cast<uint64_t>(lost) * 100u / bursts;
        r->current.lastMeanBurstLength = statsSaturate<uint16_t>(meanBurst);
        KELO_SMOOTH(r, meanBurstLength, meanBurstLengthDeviation, meanBurst);
        burstLoss = static_cast<uint64_t>(lost) * 10000u / sent;
    }
    // Smoothed even when there was no burst, so the estimate falls back towards 0 in quiet
    // periods. The mean burst length, by contrast, keeps its value until the next burst.
    r->current.lastBurstLoss = statsSaturate<uint16_t>(burstLoss);
    KELO_SMOOTH(r, burstLoss, burstLossDeviation, burstLoss);
    // An echo of 0 means the peer had no report of ours to answer yet; statsFillReport writes it
    // that way.
    if (withRoundTrip && r->peerCurrent.echo != 0) {
        // The echo is our own time word, moved forward by the time the peer held it, so the
        // difference leaves that wait out. A negative result counts as 0.
        const int32_t difference = static_cast<int32_t>(now - r->peerCurrent.echo);
        const uint32_t sample = difference > 0 ? static_cast<uint32_t>(difference) : 0u;
        r->current.lastRoundTripTime = sample;
        KELO_SMOOTH(r, roundTripTime, jitter, sample);
        if (r->previous.roundTripTime == 0) {
            // The first sample is the estimate: smoothed from zero it would
            // take some twenty reports to come near the real round trip, and
            // the congestion control and the retransmission time-out read it.
            r->current.roundTripTime = sample;
        }
    }
}

// Step 3: rates over the time since the previous block's update.
void updateRates(keloStats_t* r, uint32_t now)
{
    r->current.lastRateUpdate = now;
    const uint32_t previousTime = r->previous.lastRateUpdate;
    // Times are in microseconds, and this is milliseconds. Without an earlier update one second is
    // assumed, since there is nothing to measure from.
    const uint32_t elapsed = previousTime == 0 ? 1000u : (now - previousTime) / 1000u;
    // Under a millisecond there is no usable interval: the rates keep their values, and the
    // divisions below are spared a zero.
    if (elapsed == 0) {
        return;
    }
    // Per second: 50 packets in 250 ms give 50 * 1000 / 250 = 200.
    const uint64_t egressPackets =
        static_cast<uint64_t>(r->current.egressTxPackets - r->previous.egressTxPackets) * 1000u / elapsed;
    const uint64_t egressBytes = (r->current.egressTxBytes - r->previous.egressTxBytes) * 1000u / elapsed;
    const uint64_t ingressPackets =
        static_cast<uint64_t>(r->current.ingressTxPackets - r->previous.ingressTxPackets) * 1000u / elapsed;
    const uint64_t ingressBytes = (r->current.ingressTxBytes - r->previous.ingressTxBytes) * 1000u / elapsed;
    r->current.lastEgressTxPacketRate = statsSaturate<uint16_t>(egressPackets);
    r->current.lastEgressTxByteRate = statsSaturate<uint32_t>(egressBytes);
    r->current.lastIngressTxPacketRate = statsSaturate<uint16_t>(ingressPackets);
    r->current.lastIngressTxByteRate = statsSaturate<uint32_t>(ingressBytes);
    KELO_SMOOTH(r, egressTxPacketRate, egressTxPacketRateDeviation, egressPackets);
    KELO_SMOOTH(r, egressTxByteRate, egressTxByteRateDeviation, egressBytes);
    KELO_SMOOTH(r, ingressTxPacketRate, ingressTxPacketRateDeviation, ingressPackets);
    KELO_SMOOTH(r, ingressTxByteRate, ingressTxByteRateDeviation, ingressBytes);
}

#define KELO_ADD_DELTA(field) g->current.field += r->current.field - r->previous.field
#define KELO_ADD_PEER_DELTA(field) g->peerCurrent.field += r->peerCurrent.field - r->peerPrevious.field

// Step 5: the period's deltas of a flow go to the global record.
void addDeltasToGlobal(keloStats_t* g, const keloStats_t* r)
{
    // Only counters are added. Losses and rates cannot be summed over flows, so updateGlobal
    // derives them from these totals. Each delta must be added once, which is why the flow's
    // previous block may move on only afterwards.
    KELO_ADD_PEER_DELTA(egressRxPackets);
    KELO_ADD_PEER_DELTA(egressRxBytes);
    KELO_ADD_PEER_DELTA(egressTxPackets);
    KELO_ADD_PEER_DELTA(egressTxBytes);
    KELO_ADD_PEER_DELTA(fecDataPacketsEgress);
    KELO_ADD_DELTA(egressRxPackets);
    KELO_ADD_DELTA(egressRxBytes);
    KELO_ADD_DELTA(egressTxPackets);
    KELO_ADD_DELTA(egressTxBytes);
    KELO_ADD_DELTA(ingressRxPackets);
    KELO_ADD_DELTA(ingressRxBytes);
    KELO_ADD_DELTA(ingressTxPackets);
    KELO_ADD_DELTA(ingressTxBytes);
    KELO_ADD_DELTA(fecDataPacketsEgress);
    KELO_ADD_DELTA(fecDataPacketsIngress);
    KELO_ADD_DELTA(fecDataBytesEgress);
    KELO_ADD_DELTA(fecDataBytesIngress);
    KELO_ADD_DELTA(burstLostPackets);
    KELO_ADD_DELTA(bursts);
    KELO_ADD_DELTA(egressDrops);
    KELO_ADD_DELTA(ingressDrops);
    KELO_ADD_DELTA(retransmittedPackets);
    KELO_ADD_DELTA(redundantPackets);
    KELO_ADD_DELTA(recoveredPackets);
}

#undef KELO_ADD_DELTA
#undef KELO_ADD_PEER_DELTA

void updateGlobal(keloStats_t* g, uint32_t now)
{
    // Deltas keep gathering in current while this returns early, so the next update covers the
    // whole time since the last one. The unsigned difference stays right when the clock wraps.
    if (now - g->current.lastRateUpdate <= 1000000u) {
        return;
    }
    updateRates(g, now);
    // No round trip here: the deltas added to the global record carry no echo.
    updateLosses(g, now, false);
    // Both snapshots move together and only after the rates and losses are computed, which would
    // otherwise see no change.
    g->previous = g->current;
    g->peerPrevious = g->peerCurrent;
    if (g_periodic.load(std::memory_order_relaxed)) {
        int32_t interval = g_periodicInterval.load(std::memory_order_relaxed);
        // An interval of 0 or less prints at every update, and testing it first keeps it out of
        // the modulo. With 5, updates 0, 5 and 10 are printed.
        if (interval <= 0 || g_globalUpdates % static_cast<uint32_t>(interval) == 0) {
            kelo_log(kStatsCategory, KELO_LOG_ALWAYS, "Global Stats Report:");
            kelo_statsLog(g, KELO_LOG_ALWAYS);
        }
        ++g_globalUpdates;
    }
}

void statsProviderUninitialize(void* provider)
{
    statsDestroyInstance(g_global);
    g_global = nullptr;
    // Switched off only after the record is destroyed, so that step can still log. The last
    // message uses the global category for the same reason.
    if (kelo_logApi != nullptr) {
        kelo_logApi->setEnabled(kStatsCategory, 0);
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "stats_api_provider %p uninitialized\n", provider);
}

} // namespace

// Moving average giving the new sample a weight of one tenth. With previous 100, deviation 10 and
// sample 200, the value is (200 + 900) / 10 = 110 and the deviation (90 + 90) / 10 = 18.
void kelo_statsSmooth(uint64_t sample, uint64_t previous, uint64_t previousDeviation, uint64_t* value,
                      uint64_t* deviation)
{
    uint64_t smoothed = 0;
    // Integer division would lose small values, so anything else is kept at 1 or more: sample 5
    // after 0 gives 1, not 0. This exception lets the value reach 0 again once it is down to 1 and
    // the samples are 0.
    if (!(previous <= 1 && sample == 0)) {
        smoothed = (sample + 9 * previous) / 10;
        if (smoothed < 1) {
            smoothed = 1;
        }
    }
    *value = smoothed;
    // There is no earlier value to measure a distance from, so half the sample serves as the
    // starting deviation.
    if (previous == 0) {
        *deviation = sample / 2;
    } else {
        // The distance is taken from the new average, not from the previous one.
        const uint64_t distance = smoothed > sample ? smoothed - sample : sample - smoothed;
        *deviation = (9 * previousDeviation + distance) / 10;
    }
}

// The caller's pointer must be null beforehand. If the allocation fails it stays null, and that is
// the only sign of failure.
void statsInitializeInstance(keloStats_t** instance)
{
    if (instance == nullptr) {
        return;
    }
    // A pointer already set is left alone, so a second call neither leaks the record nor wipes its
    // counts.
    if (*instance != nullptr) {
        kelo_log(kStatsCategory, KELO_LOG_WARNING, "Stats instance (%p) was NOT re-initialized",
                 static_cast<void*>(*instance));
        return;
    }
    *instance = static_cast<keloStats_t*>(kelo_memAlloc(sizeof(keloStats_t), 1));
    if (*instance != nullptr) {
        kelo_log(kStatsCategory, KELO_LOG_DEBUG, "Stats instance (%u bytes) initialized",
                 static_cast<uint32_t>(sizeof(keloStats_t)));
    }
}

// Takes the pointer by value, so the caller has to clear its own copy, as both callers here do for
// g_global.
void statsDestroyInstance(keloStats_t* instance)
{
    if (instance == nullptr) {
        kelo_log(kStatsCategory, KELO_LOG_ERROR, "Destroy called on NULL Stats instance");
        return;
    }
    kelo_memFree(instance);
    kelo_log(kStatsCategory, KELO_LOG_DEBUG, "Stats instance uninitialized");
}

// Hands out the live record, not a copy. It is null before the provider starts and after it ends,
// so callers must test it.
void statsGetGlobalInstance(keloStats_t** instance)
{
    if (instance != nullptr) {
        *instance = g_global;
    }
}

void statsResetGlobalInstance()
{
    if (g_global == nullptr) {
        kelo_log(kStatsCategory, KELO_LOG_WARNING, "Stats global instance was NULL, not reset.");
        return;
    }
    // Cleared in place, so pointers already handed out stay good. The flows' own records are
    // untouched and go on adding only what is new since their last report.
    std::memset(g_global, 0, sizeof *g_global);
    g_globalUpdates = 0;
    kelo_log(kStatsCategory, KELO_LOG_INFO, "Stats global instance (%p) was reset.",
             static_cast<void*>(g_global));
}

// What a packet adds depends on the pipeline and kind together; a pair not listed changes nothing.
// A null record is accepted, so callers need not test for one.
void statsCountEgress(keloStats_t* r, uint16_t pipelineId, uint32_t bytes, uint32_t kind)
{
    if (r == nullptr) {
        return;
    }
    keloStatsBlock_t& c = r->current;
    switch (pipelineId) {
    case KELO_STATS_PIPELINE_KELOEP:
        if (kind == 0) {
            ++c.egressRxPackets;
            c.egressRxBytes += bytes;
        } else if (kind == 2) {
            ++c.retransmittedPackets;
        } else if (kind == 7) {
            ++c.egressDrops;
        }
        break;
    case KELO_STATS_PIPELINE_BLOCKFEC:
        if (kind == 5) {
            ++c.redundantPackets;
        } else if (kind == 8) {
            ++c.fecDataPacketsEgress;
            c.fecDataBytesEgress += bytes;
        }
        break;
    // Counts every packet whatever its kind, unlike the two pipelines above.
    case KELO_STATS_PIPELINE_NETMON:
        ++c.egressTxPackets;
        c.egressTxBytes += bytes;
        break;
    default:
        break;
    }
}

// Mirror of statsCountEgress for the receiving side. The packets counted under NETMON are the
// received count that updateLosses sets against the peer's sent count.
void statsCountIngress(keloStats_t* r, uint16_t pipelineId, uint32_t bytes, uint32_t kind)
{
    if (r == nullptr) {
        return;
    }
    keloStatsBlock_t& c = r->current;
    switch (pipelineId) {
    case KELO_STATS_PIPELINE_KELOEP:
        if (kind == 1) {
            ++c.ingressTxPackets;
            c.ingressTxBytes += bytes;
        } else if (kind == 7) {
            ++c.ingressDrops;
        }
        break;
    case KELO_STATS_PIPELINE_BLOCKFEC:
        if (kind == 6) {
            ++c.recoveredPackets;
        } else if (kind == 8) {
            ++c.fecDataPacketsIngress;
            c.fecDataBytesIngress += bytes;
        }
        break;
    case KELO_STATS_PIPELINE_NETMON:
        ++c.ingressRxPackets;
        c.ingressRxBytes += bytes;
        break;
    default:
        break;
    }
}

// A single missing packet is not a burst and is left out of both counters. Gaps of 1, 3 and 4 add
// 7 lost packets in 2 bursts.
void statsCountGap(keloStats_t* r, uint16_t missing)
{
    if (r == nullptr || missing <= 1) {
        return;
    }
    r->current.burstLostPackets += missing;
    ++r->current.bursts;
}

void statsAddDelaySample(keloStats_t* r, int32_t change)
{
    if (r == nullptr) {
        return;
    }
    // Summed in 64 bits so that the addition cannot overflow before it is clamped to 0 and the
    // 32-bit maximum. Because of the floor at 0, a run of negative changes leaves no debt for
    // later increases to pay off.
    int64_t accumulator = static_cast<int64_t>(r->current.delayAccumulator) + change;
    if (accumulator < 0) {
        accumulator = 0;
    }
    if (accumulator > std::numeric_limits<int32_t>::max()) {
        accumulator = std::numeric_limits<int32_t>::max();
    }
    r->current.delayAccumulator = static_cast<int32_t>(accumulator);
    KELO_SMOOTH(r, relativeDelay, relativeDelayDeviation, static_cast<uint64_t>(accumulator));
}

// Only copies estimates and counters out; the record itself is unchanged, so a report can be built
// at any time between two received ones.
void statsFillReport(keloStats_t* r, uint32_t now, keloStatsReport_t* report)
{
    if (r == nullptr || report == nullptr) {
        return;
    }
    const keloStatsBlock_t& c = r->current;
    report->networkLoss = c.networkLoss;
    report->correctedLoss = c.correctedLoss;
    report->meanBurstLength = c.meanBurstLength;
    report->burstLoss = c.burstLoss;
    report->relativeDelay = c.relativeDelay;
    report->egressRxPackets = c.egressRxPackets;
    report->egressRxBytes = c.egressRxBytes;
    report->egressTxBytes = c.egressTxBytes;
    report->egressTxPackets = c.egressTxPackets;
    report->fecDataPacketsEgress = c.fecDataPacketsEgress;
    report->timeWord = now;
    if (r->peerReportTime == 0) {
        report->echo = 0;
    } else {
        // The time since the peer's report came in is added to its time word. A word of 5000 that
        // arrived at 9000 and is answered at 12000 echoes 8000. The peer subtracts this from its
        // own clock, so the two clocks need not agree. A negative wait adds nothing.
        const int32_t held = static_cast<int32_t>(now - r->reportTime);
        report->echo = held < 0 ? r->peerReportTime : r->peerReportTime + static_cast<uint32_t>(held);
    }
}

void statsProcessReport(keloStats_t* r, uint32_t now, const keloStatsReport_t* report)
{
    if (r == nullptr || report == nullptr) {
        return;
    }
    // Must come before the new report overwrites peerCurrent, or the peer's deltas would all be 0.
    r->peerPrevious = r->peerCurrent;
    r->peerCurrent = *report;
    r->peerReportTime = report->timeWord;
    r->reportTime = now;
    updateLosses(r, now, true);
    updateRates(r, now);
    kelo_log(kStatsCategory, KELO_LOG_DEBUG, "Flow Stats Report (%p):", static_cast<void*>(r));
    kelo_statsLog(r, KELO_LOG_DEBUG);
    // The test against r keeps the global record from being added to itself.
    if (g_global != nullptr && g_global != r) {
        addDeltasToGlobal(g_global, r);
        updateGlobal(g_global, now);
    }
    // Has to be last: the estimates and the global deltas above are all differences against the
    // old snapshot.
    r->previous = r->current;
}

void kelo_statsLog(const keloStats_t* r, int32_t level)
{
    if (r == nullptr) {
        return;
    }
    const keloStatsBlock_t& c = r->current;
    kelo_log(kStatsCategory, level, "BASIC STATS:\n");
    kelo_log(kStatsCategory, level, "\tNetwork loss\t %hu\n", c.networkLoss);
    kelo_log(kStatsCategory, level, "\tCorrected loss\t %hu\n", c.correctedLoss);
    // Round trip and jitter are kept in microseconds and shown in whole milliseconds, so less than
    // one shows as 0.
    kelo_log(kStatsCategory, level, "\tRTT [msec]\t %u\n", c.roundTripTime / 1000);
    kelo_log(kStatsCategory, level, "\tEgress Tx pkts\t %u\n", c.egressTxPackets);
    kelo_log(kStatsCategory, level, "\tIngress Rx pkts\t %u\n", c.ingressRxPackets);
    kelo_log(kStatsCategory, level, "\tThroughput PPS\t %u\n", static_cast<uint32_t>(c.egressTxPacketRate));
    kelo_log(kStatsCategory, level, "Advanced Stats:\n");
    kelo_log(kStatsCategory, level, "\tEgress Rx Pkts\t %u\n", c.egressRxPackets);
    kelo_log(kStatsCategory, level, "\tIngress Tx Pkts\t %u\n", c.ingressTxPackets);
    kelo_log(kStatsCategory, level, "\tRTT Jitter [msec]\t %u\n", c.jitter / 1000);
    kelo_log(kStatsCategory, level, "\tBurst Loss\t %u\n", static_cast<uint32_t>(c.burstLoss) / 1000);
    kelo_log(kStatsCategory, level, "\tRetransmitted packets\t %u\n", c.retransmittedPackets);
    kelo_log(kStatsCategory, level, "\tredundant packets\t %u\n", c.redundantPackets);
    kelo_log(kStatsCategory, level, "\trecovered packets\t %u\n", c.recoveredPackets);
}

void kelo_statsSetPeriodicLogging(bool on)
{
    g_periodic.store(on, std::memory_order_relaxed);
    // Starting again from 0 makes the first global update after switching on print at once,
    // without waiting for an interval.
    g_globalUpdates = 0;
    if (on) {
        kelo_log(kStatsCategory, KELO_LOG_INFO,
                 "Logging of Periodic statistics is now ON at interval of approximately %d seconds.",
                 static_cast<int>(g_periodicInterval.load(std::memory_order_relaxed)));
    } else {
        kelo_log(kStatsCategory, KELO_LOG_INFO, "Logging of Periodic statistics is now OFF.");
    }
}

// Any value is accepted and applies from the next global update. It counts updates, which are at
// least a second apart, so the real spacing can be longer.
void kelo_statsSetPeriodicInterval(int32_t seconds)
{
    g_periodicInterval.store(seconds, std::memory_order_relaxed);
    kelo_log(kStatsCategory, KELO_LOG_DEBUG, "stats_api_provider printPeriodicStatsInterval_s set to %d",
             static_cast<int>(seconds));
}

// Initialized by position, so the order has to match the members of keloStatsApi_t.
const keloStatsApi_t kelo_statsApi = {
    1,
    statsInitializeInstance,
    statsDestroyInstance,
    statsGetGlobalInstance,
    statsResetGlobalInstance,
    statsCountEgress,
    statsCountIngress,
    statsCountGap,
    statsAddDelaySample,
    statsFillReport,
    statsProcessReport,
};

int kelo_statsProviderStart()
{
    // Defined before anything is logged in this category, which the next call already does.
    kelo_logDefineCategory(kStatsCategory, " stats", KELO_LOG_DEBUG, 1, 1);
    statsInitializeInstance(&g_global);
    if (g_global == nullptr) {
        return KELO_ERR_NOMEM;
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "stats_api_provider %p initialized",
             static_cast<const void*>(&kelo_statsApi));
    // Registered only once the global record exists, so users of the table find it in place.
    int rc = registerApiProvider(KELO_API_STATS, "stats_api_provider",
                                 const_cast<keloStatsApi_t*>(&kelo_statsApi), statsProviderUninitialize);
    // A failed registration is undone here, leaving g_global null as it was before the start.
    if (rc != KELO_OK) {
        statsDestroyInstance(g_global);
        g_global = nullptr;
    }
    return rc;
}
