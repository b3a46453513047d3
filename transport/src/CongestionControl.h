// Congestion control of the reliable endpoint: a cubic-style window growth
// whose epoch length follows the window, a Reno-like floor, a multiplicative
// decrease on loss, and a guard that stops growth while the window would
// send faster than 120 % of the highest acknowledgment rate measured. Three
// tune modes choose the decrease factor and the epoch length per segment.
//
// Bytes and milliseconds; "now" is the library clock (µs) / 1000. The cubic
// term is computed in 64 bits and saturates, so long epochs cannot wrap.
#pragma once

#include <cstdint>

enum {
    KELO_CC_EVENT_ACK = 0,
    KELO_CC_EVENT_REVERT = 1,
    KELO_CC_EVENT_LOSS = 2,
    KELO_CC_EVENT_RESTART = 3,
};

struct keloCcBlock_t
{
    uint32_t cwnd;
    uint32_t ssthresh;
    uint16_t mss;
    uint32_t previousWmax;
    uint32_t wmax;
    uint32_t previousSsthresh;
    uint32_t epochStart; // ms; 0: no epoch
    uint32_t k;          // epoch length, ms
    uint32_t origin;
    uint32_t epochOffset;
    uint32_t renoEstimate;
    uint32_t ackedAccumulator;
    uint32_t highestAckRate; // KiB per second
    uint32_t rateAccumulator;
    uint32_t rateSampleStart; // ms; 0: none
    uint16_t beta;            // percent
    uint16_t kFactor;         // ms of epoch per segment of window
};

// ingressMss 0 falls back to 1500. 0, or 1 without a block.
uint32_t ccInit(keloCcBlock_t* cc, uint8_t tuneMode, uint32_t ingressMss);
// Runs one event and writes the new window to outCwnd: 0, or 1 for an
// unknown event or a missing block.
uint32_t ccUpdate(keloCcBlock_t* cc, uint32_t* outCwnd, uint32_t inflight, uint32_t smoothedRttUs,
                  uint32_t acknowledged, uint32_t event);

uint32_t ccSlowStart(keloCcBlock_t* cc, uint32_t acknowledged);
uint32_t ccCongAvoid(keloCcBlock_t* cc, uint32_t acknowledged, uint32_t now);
uint32_t ccFastRecovery(keloCcBlock_t* cc, uint32_t inflight);
uint32_t ccRestart(keloCcBlock_t* cc, uint32_t inflight);
uint32_t ccRevert(keloCcBlock_t* cc);
uint32_t ccCalculate(const keloCcBlock_t* cc, uint32_t cwnd);

// The growth guard's window rate in KiB per second: max(cwnd, inflight) sent
// once per smoothed round-trip time (µs).
uint32_t kelo_ccWindowRate(uint32_t window, uint32_t smoothedRttUs);
// The cubic term ⌊⌊⌊u²/K⌋·u/K⌋·D/K⌋, saturating at 2^32 − 1.
uint32_t kelo_ccCubicTerm(uint32_t u, uint32_t k, uint32_t d);
