// The statistics provider ("stats_api_provider", statistics kind 1): packet
// and byte counters per direction, loss in the network and after recovery,
// round-trip time and jitter, rates and burst loss. Each flow has a record;
// one global record collects the deltas of all flows. The network monitor
// exchanges 48-byte reports with the peer and hands each received report to
// processReport, which turns the counters of both ends into smoothed values.
//
// Smoothing of every smoothed value (sample x, previous value p and deviation
// d from the previous block): value = 0 when p <= 1 and x = 0, else
// max((x + 9p) / 10, 1); deviation = x / 2 when p = 0, else
// (9d + |value - x|) / 10. Values that exceed their field saturate.
#pragma once

#include <cstdint>

struct keloStatsBlock_t
{
    // Smoothed values and deviations.
    uint16_t networkLoss; // hundredths of a percent
    uint16_t networkLossDeviation;
    uint16_t correctedLoss;
    uint16_t correctedLossDeviation;
    uint32_t roundTripTime; // microseconds
    uint32_t jitter;
    uint16_t egressTxPacketRate; // packets per second
    uint16_t egressTxPacketRateDeviation;
    uint32_t egressTxByteRate; // bytes per second
    uint32_t egressTxByteRateDeviation;
    uint16_t ingressTxPacketRate;
    uint16_t ingressTxPacketRateDeviation;
    uint32_t ingressTxByteRate;
    uint32_t ingressTxByteRateDeviation;
    uint16_t meanBurstLength; // packets x 100
    uint16_t meanBurstLengthDeviation;
    uint16_t burstLoss; // hundredths of a percent
    uint16_t burstLossDeviation;
    uint32_t relativeDelay; // microseconds
    uint32_t relativeDelayDeviation;
    // Last samples.
    uint16_t lastNetworkLoss;
    uint16_t lastCorrectedLoss;
    uint32_t lastRoundTripTime;
    uint16_t lastEgressTxPacketRate;
    uint32_t lastEgressTxByteRate;
    uint16_t lastIngressTxPacketRate;
    uint32_t lastIngressTxByteRate;
    uint16_t lastMeanBurstLength;
    uint16_t lastBurstLoss;
    int32_t delayAccumulator; // never below 0
    // Counters.
    uint32_t egressRxPackets; // taken from the application
    uint64_t egressRxBytes;
    uint32_t egressTxPackets; // sent on the wire
    uint64_t egressTxBytes;
    uint32_t ingressRxPackets; // received from the wire
    uint64_t ingressRxBytes;
    uint32_t ingressTxPackets; // passed to the application
    uint64_t ingressTxBytes;
    uint32_t fecDataPacketsEgress;
    uint32_t fecDataPacketsIngress;
    uint64_t fecDataBytesEgress;
    uint64_t fecDataBytesIngress;
    uint32_t burstLostPackets;
    uint32_t bursts;
    uint32_t egressDrops;
    uint32_t ingressDrops;
    uint32_t retransmittedPackets;
    uint32_t redundantPackets;
    uint32_t recoveredPackets;
    uint32_t lastRateUpdate; // microseconds of the core clock
    uint8_t reserved[24];
};
static_assert(sizeof(keloStatsBlock_t) == 232, "statistics block");

// A report exchanged with the peer (host order here; network order on the
// wire).
struct keloStatsReport_t
{
    uint16_t networkLoss;
    uint16_t correctedLoss;
    uint16_t meanBurstLength;
    uint16_t burstLoss;
    uint32_t relativeDelay;
    uint32_t egressRxPackets;
    uint64_t egressRxBytes;
    uint64_t egressTxBytes;
    uint32_t egressTxPackets;
    uint32_t fecDataPacketsEgress;
    uint32_t timeWord; // the sender's clock in microseconds
    uint32_t echo;     // the last time word received from the peer plus the time held; 0 for none
};
static_assert(sizeof(keloStatsReport_t) == 48, "statistics report");

struct keloStats_t
{
    keloStatsBlock_t current;
    keloStatsBlock_t previous;
    keloStatsReport_t peerCurrent;
    keloStatsReport_t peerPrevious;
    uint32_t reportTime;     // local time of the current report
    uint32_t peerReportTime; // the peer's time word of the current report
};
static_assert(sizeof(keloStats_t) == 568, "statistics record");

// Pipeline ids the counters know.
enum {
    KELO_STATS_PIPELINE_KELOEP = 1,
    KELO_STATS_PIPELINE_BLOCKFEC = 2,
    KELO_STATS_PIPELINE_NETMON = 4,
};

// The provider record; its first word is the statistics kind (1).
struct keloStatsApi_t
{
    uint32_t kind;
    void (*initializeInstance)(keloStats_t** instance);
    void (*destroyInstance)(keloStats_t* instance);
    void (*getGlobalInstance)(keloStats_t** instance);
    void (*resetGlobalInstance)();
    void (*countEgress)(keloStats_t* instance, uint16_t pipelineId, uint32_t bytes, uint32_t kind);
    void (*countIngress)(keloStats_t* instance, uint16_t pipelineId, uint32_t bytes, uint32_t kind);
    void (*countGap)(keloStats_t* instance, uint16_t missing);
    void (*addDelaySample)(keloStats_t* instance, int32_t change);
    void (*fillReport)(keloStats_t* instance, uint32_t now, keloStatsReport_t* report);
    void (*processReport)(keloStats_t* instance, uint32_t now, const keloStatsReport_t* report);
};

void statsInitializeInstance(keloStats_t** instance);
void statsDestroyInstance(keloStats_t* instance);
void statsGetGlobalInstance(keloStats_t** instance);
void statsResetGlobalInstance();
void statsCountEgress(keloStats_t* instance, uint16_t pipelineId, uint32_t bytes, uint32_t kind);
void statsCountIngress(keloStats_t* instance, uint16_t pipelineId, uint32_t bytes, uint32_t kind);
void statsCountGap(keloStats_t* instance, uint16_t missing);
void statsAddDelaySample(keloStats_t* instance, int32_t change);
void statsFillReport(keloStats_t* instance, uint32_t now, keloStatsReport_t* report);
void statsProcessReport(keloStats_t* instance, uint32_t now, const keloStatsReport_t* report);

// Writes the statistics text of a record at a level (nothing for null).
void kelo_statsLog(const keloStats_t* instance, int32_t level);

// Periodic logging of the global record (off at start; interval 5).
void kelo_statsSetPeriodicLogging(bool on);
void kelo_statsSetPeriodicInterval(int32_t seconds);

// One step of the smoothing rule on 64-bit values.
void kelo_statsSmooth(uint64_t sample, uint64_t previous, uint64_t previousDeviation, uint64_t* value,
                      uint64_t* deviation);

extern const keloStatsApi_t kelo_statsApi;

// Registers "stats_api_provider" (log category 15 " stats") and creates the
// global record.
int kelo_statsProviderStart();
