/*
 * Sizes the sending window of one connection from acknowledgments, losses, restarts and reverted
 * losses. The caller keeps a keloCcBlock_t, fills it with ccInit and passes each event to
 * ccUpdate, which reads the clock, feeds the acknowledgment-rate samples and picks one step
 * function. An acknowledgment grows the window by slow start up to ssthresh and along the cubic
 * curve above it. A loss or restart records the old window, cuts the current one and ends the
 * epoch, so later congestion avoidance starts a new curve.
 */
#include "CongestionControl.h"

#include "CoreOsif.h"
#include "Log.h"

namespace {

const uint32_t kCongestionCategory = KELO_LOGCAT_KELOEP;
const uint64_t kSaturated = 0xFFFFFFFFu;

uint32_t nowMs()
{
    return static_cast<uint32_t>(kelo_coreOsif()->clockMicroseconds() / 1000);
}

uint32_t congestionSaturate(uint64_t value)
{
    return value > kSaturated ? static_cast<uint32_t>(kSaturated) : static_cast<uint32_t>(value);
}

uint32_t maxOf(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

bool missing(const keloCcBlock_t* cc, const char* operation)
{
    if (cc == nullptr) {
        kelo_log(kCongestionCategory, KELO_LOG_ERROR, "NULL pointer argument in %s.\n", operation);
        return true;
    }
    return false;
}

// The growth guard; also keeps the acknowledgment-rate samples.
bool growthAllowed(keloCcBlock_t* cc, uint32_t now, uint32_t inflight, uint32_t smoothedRttUs, uint32_t acknowledged)
{
    if (smoothedRttUs == 0) {
        return true;
    }
    if (cc->rateSampleStart == 0) {
        cc->rateSampleStart = now;
        cc->rateAccumulator = 0;
        return true;
    }
    cc->rateAccumulator += acknowledged;
    const uint32_t windowRate = kelo_ccWindowRate(maxOf(cc->cwnd, inflight), smoothedRttUs);
    const uint32_t elapsed = now - cc->rateSampleStart;
    // A sample closes after more than two round trips, so elapsed is at least 1 ms here and can be
    // divided by. For example, 204800 bytes in 100 ms give 204800 * 1000 / 100 / 1024 = 2000 KiB
    // per second.
    if (static_cast<uint64_t>(elapsed) * 1000 > 2ull * smoothedRttUs) {
        const uint32_t rate = congestionSaturate(static_cast<uint64_t>(cc->rateAccumulator) * 1000 / elapsed / 1024);
        cc->highestAckRate = maxOf(cc->highestAckRate, rate);
        cc->rateSampleStart = now;
        cc->rateAccumulator = 0;
    }
    // Without a closed sample there is no limit yet. With a highest rate of 1000, a window rate of
    // up to 1200 still passes.
    return cc->highestAckRate == 0 ||
           static_cast<uint64_t>(windowRate) * 100 <= static_cast<uint64_t>(cc->highestAckRate) * 120;
}

} // namespace

uint32_t kelo_ccWindowRate(uint32_t window, uint32_t smoothedRttUs)
{
    if (smoothedRttUs == 0) {
        return 0;
    }
    // Bytes per µs × 10^6 = bytes per second, then KiB per second: the same
    // unit as the acknowledgment-rate samples.
    return congestionSaturate(static_cast<uint64_t>(window) * 1000000u / smoothedRttUs / 1024);
}

uint32_t kelo_ccCubicTerm(uint32_t u, uint32_t k, uint32_t d)
{
    if (k == 0) {
        return 0;
    }
    // Dividing after each multiplication keeps the products within 64 bits, at the price of
    // rounding down three times: u = 50, k = 100, d = 1000 gives 25, then 12, then 120, where the
    // exact value is 125.
    const uint64_t step1 = congestionSaturate(static_cast<uint64_t>(u) * u / k);
    const uint64_t step2 = congestionSaturate(step1 * u / k);
    return congestionSaturate(step2 * d / k);
}

// Epoch length in ms: whole segments in the window times kFactor, held between 100 and 10000. A
// 15000-byte window with an mss of 1500 gives 10 * 20 = 200, or 2000 in tune mode 2.
uint32_t ccCalculate(const keloCcBlock_t* cc, uint32_t cwnd)
{
    if (cc == nullptr || cc->mss == 0) {
        kelo_log(kCongestionCategory, KELO_LOG_ERROR, "ccCalculate found ingressMSS=0.\n");
        return 100;
    }
    const uint64_t k = static_cast<uint64_t>(cwnd / cc->mss) * cc->kFactor;
    return k < 100 ? 100 : (k > 10000 ? 10000 : static_cast<uint32_t>(k));
}

uint32_t ccInit(keloCcBlock_t* cc, uint8_t tuneMode, uint32_t ingressMss)
{
    if (cc == nullptr) {
        kelo_log(kCongestionCategory, KELO_LOG_ERROR, "ccInfo pointer NULL in %s.\n", "ccInit");
        return 1;
    }
    kelo_log(kCongestionCategory, KELO_LOG_INFO, "ccInit with ccTuneMode %hhu.\n", tuneMode);
    *cc = keloCcBlock_t{};
    cc->beta = tuneMode == 2 ? 50 : 80;
    cc->kFactor = tuneMode == 2 ? 200 : 20;
    if (ingressMss == 0) {
        kelo_log(kCongestionCategory, KELO_LOG_WARNING, "ccInit found ingressMSS=0.\n");
        ingressMss = 1500;
    }
    cc->mss = static_cast<uint16_t>(ingressMss > 0xFFFF ? 0xFFFF : ingressMss);
    cc->cwnd = cc->previousWmax = cc->wmax = cc->renoEstimate = 10u * cc->mss;
    cc->ssthresh = cc->previousSsthresh = 9999u * cc->mss;
    return 0;
}

uint32_t ccSlowStart(keloCcBlock_t* cc, uint32_t acknowledged)
{
    if (missing(cc, "ccSlowStart")) {
        return 1;
    }
    // Growth follows the acknowledged bytes, but by at most two segments per call, so one large
    // acknowledgment cannot make the window jump.
    const uint32_t step = acknowledged < 2u * cc->mss ? acknowledged : 2u * cc->mss;
    cc->cwnd = congestionSaturate(static_cast<uint64_t>(cc->cwnd) + step);
    cc->renoEstimate = cc->cwnd;
    return 0;
}

uint32_t ccCongAvoid(keloCcBlock_t* cc, uint32_t acknowledged, uint32_t now)
{
    if (missing(cc, "ccCongAvoid")) {
        return 1;
    }
    if (cc->cwnd < 5u * cc->mss) {
        kelo_log(kCongestionCategory, KELO_LOG_WARNING, "Congestion window less than minimum allowed (%s).\n", "ccCongAvoid");
        cc->cwnd = cc->ssthresh = 5u * cc->mss;
    }
    // The first call of an epoch only fixes the curve. Below the old maximum it starts at t = 0
    // and climbs toward wmax. At or above it, the offset k puts the start on the flat point, so
    // the curve rises away from the current window.
    if (cc->epochStart == 0) {
        cc->epochStart = now;
        cc->renoEstimate = cc->cwnd;
        cc->ackedAccumulator = 0;
        cc->k = ccCalculate(cc, cc->cwnd);
        if (cc->wmax > cc->cwnd) {
            cc->origin = cc->wmax;
            cc->epochOffset = 0;
        } else {
            cc->origin = cc->cwnd;
            cc->epochOffset = cc->k;
        }
        return 0;
    }
    const uint32_t t = now - cc->epochStart + cc->epochOffset;
    const uint32_t d = cc->origin > cc->ssthresh ? cc->origin - cc->ssthresh : 0;
    uint32_t target = 0;
    if (t < cc->k) {
        // At t = 0 the drop equals d and at t = k it is 0: with wmax 100000 and ssthresh 80000 the
        // target runs from 80000 to 100000 over the epoch.
        const uint32_t drop = kelo_ccCubicTerm(cc->k - t, cc->k, d);
        target = drop < cc->origin ? cc->origin - drop : 0;
    } else {
        target = congestionSaturate(static_cast<uint64_t>(cc->origin) + kelo_ccCubicTerm(t - cc->k, cc->k, d));
    }
    uint32_t increment = 0;
    if (target > cc->cwnd) {
        const uint32_t segments = cc->cwnd / cc->mss;
        increment = (target - cc->cwnd) / (segments == 0 ? 1 : segments);
    }
    cc->cwnd = congestionSaturate(static_cast<uint64_t>(cc->cwnd) + (increment < cc->mss ? increment : cc->mss));
    cc->ackedAccumulator = congestionSaturate(static_cast<uint64_t>(cc->ackedAccumulator) + acknowledged);
    // Each renoEstimate bytes acknowledged add one segment, about one per round trip; the estimate
    // then serves as the floor of the window.
    if (cc->ackedAccumulator > cc->renoEstimate) {
        cc->ackedAccumulator -= cc->renoEstimate;
        cc->renoEstimate = congestionSaturate(static_cast<uint64_t>(cc->renoEstimate) + cc->mss);
    }
    cc->cwnd = maxOf(cc->cwnd, cc->renoEstimate);
    return 0;
}

uint32_t ccFastRecovery(keloCcBlock_t* cc, uint32_t inflight)
{
    if (missing(cc, "ccFastRecovery")) {
        return 1;
    }
    cc->previousWmax = cc->wmax;
    cc->ackedAccumulator = 0;
    // wmax and previousSsthresh must be taken before cwnd and ssthresh are overwritten below,
    // because ccRevert restores from them.
    cc->wmax = inflight < cc->cwnd ? inflight : cc->cwnd;
    cc->previousSsthresh = cc->ssthresh;
    cc->epochStart = cc->k = cc->origin = cc->epochOffset = 0;
    const uint32_t reduced = static_cast<uint32_t>(static_cast<uint64_t>(cc->wmax) * cc->beta / 100);
    cc->cwnd = cc->ssthresh = cc->renoEstimate = maxOf(reduced, 5u * cc->mss);
    return 0;
}

uint32_t ccRestart(keloCcBlock_t* cc, uint32_t inflight)
{
    if (missing(cc, "ccRestart")) {
        return 1;
    }
    cc->previousWmax = cc->wmax;
    cc->wmax = inflight < cc->cwnd ? inflight : cc->cwnd;
    cc->previousSsthresh = cc->ssthresh;
    cc->epochStart = cc->k = cc->origin = cc->epochOffset = cc->ackedAccumulator = 0;
    cc->cwnd = cc->renoEstimate = cc->ssthresh = 10u * cc->mss;
    return 0;
}

uint32_t ccRevert(keloCcBlock_t* cc)
{
    if (missing(cc, "ccRevert")) {
        return 1;
    }
    cc->cwnd = maxOf(cc->cwnd, cc->wmax);
    cc->ssthresh = maxOf(cc->ssthresh, cc->previousSsthresh);
    return 0;
}

uint32_t ccUpdate(keloCcBlock_t* cc, uint32_t* outCwnd, uint32_t inflight, uint32_t smoothedRttUs,
                  uint32_t acknowledged, uint32_t event)
{
    if (cc == nullptr) {
        kelo_log(kCongestionCategory, KELO_LOG_ERROR, "ccInfo pointer NULL %s.\n", "ccUpdate");
        return 1;
    }
    const uint32_t now = nowMs();
    const bool allowed = growthAllowed(cc, now, inflight, smoothedRttUs, acknowledged);
    uint32_t rc = 0;
    switch (event) {
    case KELO_CC_EVENT_ACK:
        // A window already 50 segments beyond the bytes in flight is not being used, so it does
        // not grow further. The rate guard holds back congestion avoidance only, not slow start.
        if (static_cast<uint64_t>(cc->cwnd) < static_cast<uint64_t>(inflight) + 50u * cc->mss) {
            if (cc->cwnd <= cc->ssthresh) {
                rc = ccSlowStart(cc, acknowledged);
            } else if (allowed) {
                rc = ccCongAvoid(cc, acknowledged, now);
            }
        }
        break;
    case KELO_CC_EVENT_REVERT:
        rc = ccRevert(cc);
        break;
    case KELO_CC_EVENT_LOSS:
        rc = ccFastRecovery(cc, inflight);
        break;
    case KELO_CC_EVENT_RESTART:
        rc = ccRestart(cc, inflight);
        break;
    default:
        kelo_log(kCongestionCategory, KELO_LOG_ERROR, "Unknown congestion event in %s.\n", "ccUpdate");
        return 1;
    }
    if (outCwnd != nullptr) {
        *outCwnd = cc->cwnd;
    }
    return rc;
}
