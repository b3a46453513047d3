// The reliable endpoint feature "keloep": numbers the bytes a flow sends,
// keeps every sent segment in an egress buffer (EBM) until the peer
// acknowledges it, retransmits on time-out, three duplicate acknowledgments
// and SACK holes, paces its own acknowledgments, and holds arriving segments
// in an ingress buffer (IBM) until they can be passed upward in order. The
// congestion window decides how many bytes may be in flight.
//
// Received units are checked against what this side offered: a segment that
// ends beyond the advertised window is dropped, and an acknowledgment
// beyond the next sequence number to send is ignored.
#pragma once

#include "CongestionControl.h"
#include "Pipeline.h"
#include "SequenceQueue.h"

#include <atomic>
#include <cstdint>

enum {
    KELOEP_BUFFER_LIMIT = 1048576,
    KELOEP_SLACK = 30720,
    KELOEP_ACK_DELAY_MS = 10,
    KELOEP_PROBE_MS = 100,
    KELOEP_OVERHEAD = 21,
};

enum {
    KELOEP_TIMER_RTT_THRESH = 0,
    KELOEP_TIMER_INGRESS_RTO = 1,
    KELOEP_TIMER_EGRESS_RTO = 2,
    KELOEP_TIMER_INGRESS_ACK = 3,
    KELOEP_TIMER_EGRESS_ACK = 4,
    KELOEP_TIMER_EGRESS_PROBE = 5,
    KELOEP_TIMER_COUNT = 6,
};

// Decision bits of the acknowledgment logic.
enum {
    KELOEP_ACK_REFRESH = 2, // refresh the acknowledgment fields of data units sent
    KELOEP_ACK_PURE = 4,    // a pure acknowledgment when no data unit goes out
    KELOEP_ACK_NOW = 8,     // a pure acknowledgment with SACK now
};

struct keloKeloepContext_t
{
    keloFlowContext_t* flow;
    // Options.
    uint32_t egressMss;
    uint32_t ingressMss;
    uint8_t windowShift[2];
    uint8_t sackEnabled[2];
    uint8_t established[2];
    // Sender.
    uint32_t nextSequence;
    uint32_t ebmLower;
    uint32_t ebmInflightEnd;
    uint32_t ebmUpper;
    uint32_t inflightBytes;
    uint32_t ebmBytes;
    uint32_t ebmPackets;
    uint32_t highestAck;
    uint32_t peerWindowRight;
    uint32_t highestSacked;
    uint32_t dupCount;
    uint8_t recoveryState; // 0 open, 1 fast recovery, 2 time-out recovery
    uint32_t recoveryPoint;
    uint32_t highWater;
    uint32_t rto; // ms
    uint32_t cwnd;
    uint8_t senderPacing;
    uint32_t smoothedRtt; // µs
    uint32_t jitter;
    // What this side tells the peer.
    uint32_t ackPoint;
    uint32_t previousAckPoint;
    uint16_t windowToSend;
    uint32_t lastAckSent;
    uint16_t lastWindowSent;
    uint8_t ackPacing;
    uint8_t sackActive;
    uint32_t sackLeft;
    uint32_t sackRight;
    uint32_t highestDupSequence;
    uint32_t lastDupEnd;
    // Receiver.
    uint32_t ibmLower;
    uint32_t ibmReleaseEnd;
    uint32_t ibmUpper;
    uint32_t ibmAdmitted;
    uint32_t ibmBytes;
    uint32_t ibmPackets;
    uint32_t releasePoint;
    uint32_t releaseLimit;
    // Ingress activity: the release point last seen by the activity check.
    uint32_t lastActivity;
    keloCcBlock_t cc;
    uint8_t tuneMode;
    keloTimerGroup_t* group;
    keloPipelineTimer_t* timers[KELOEP_TIMER_COUNT];
    uint8_t armed[KELOEP_TIMER_COUNT];
    uint8_t disconnectStarted;
    uint8_t ebmEmptiedReported;
    uint32_t ebmBytesAtCheck;
    uint32_t lowestProgress;
    uint8_t egressHeld;
    keloQbmQueue_t ebm;
    keloQbmQueue_t ibm;
};

// The feature class registered as pipeline id 1.
extern keloFeatureDescriptor_t kelo_keloepFeature;

// Contexts alive in the process.
extern std::atomic<int32_t> numOfkeloepSessions;

// The global tune mode (0..2) new contexts start with.
void setkeloepCcTuneMode(uint32_t mode);
uint32_t kelo_keloepCcTuneMode();

// RTO (ms) from the smoothed round-trip time and jitter (µs).
uint32_t kelo_keloepRto(uint32_t smoothedRttUs, uint32_t jitterUs);
