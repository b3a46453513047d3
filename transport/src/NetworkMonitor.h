// The network monitor feature "netmon": every unit a flow sends carries a
// 16-bit sequence number and the send time; the receiving side turns gaps
// into loss runs and the difference between arrival spacing and send
// spacing into delay-variation samples for the flow's statistics. In the
// service reports it exchanges the 48-byte statistics block with the peer.
//
// Spacing: both sides of a sample are kept in milliseconds (the low 16 bits
// of the sender's µs time stamp / 1000 and of the local clock in ms); the
// sample handed to the statistics is in µs. The wire time stamp stays µs.
#pragma once

#include "Pipeline.h"
#include "StatsProvider.h"

#include <cstdint>

struct keloNetmonContext_t
{
    uint16_t nextSequence;
    uint8_t primed; // a first unit set the references
    uint16_t lastSequence;
    uint16_t lastSendTime;    // ms, low 16 bits
    uint16_t lastArrivalTime; // ms, low 16 bits
};

enum {
    KELO_NETMON_OVERHEAD = 10,
    KELO_NETMON_REPORT_ID = 2,
    KELO_NETMON_REPORT_SIZE = 48,
};

extern keloFeatureDescriptor_t kelo_netmonFeature;

// One arrival: sequence and send time (µs) of the unit, local time in ms.
void kelo_netmonSample(keloNetmonContext_t* context, const keloStatsApi_t* stats, keloStats_t* instance,
                       uint16_t sequence, uint32_t sendTimeUs, uint64_t arrivalMs);

// The 48-byte wire form of a report and back.
void kelo_netmonWriteReport(const keloStatsReport_t* report, uint8_t out[KELO_NETMON_REPORT_SIZE]);
void kelo_netmonReadReport(const uint8_t in[KELO_NETMON_REPORT_SIZE], keloStatsReport_t* report);
