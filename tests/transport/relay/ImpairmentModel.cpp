/*
 * Turns each datagram's size and arrival time into zero, one or two release times. decide() checks
 * the bounds first, then makes the random draws, then applies outage, token bucket and delay, so a
 * datagram refused at one step never reaches the next. The generator, the loss state and the
 * bucket carry over between calls, so the result depends on the order of calls as well as on the
 * seed.
 */
#include "ImpairmentModel.h"

#include <algorithm>

namespace KeloTest {

ImpairmentModel::ImpairmentModel(const ImpairmentConfig& config)
    : config_(config), random_(config.seed), tokens_(config.bucketBytes)
{
}

bool ImpairmentModel::chance(double p)
{
    // A zero probability draws nothing from random_, so switching an impairment on or off shifts
    // the later draws of the same seed.
    if (p <= 0) {
        return false;
    }
    return std::uniform_real_distribution<double>(0, 1)(random_) < p;
}

bool ImpairmentModel::lose()
{
    switch (config_.lossModel) {
    case ImpairmentConfig::Bernoulli:
        return chance(config_.loss);
    case ImpairmentConfig::GilbertElliott:
        // The state moves before the loss is drawn. With goodToBad, badToGood and lossInBad 1 and
        // lossInGood 0, the first datagram turns bad and is lost, the second turns good and
        // passes.
        bad_ = bad_ ? !chance(config_.badToGood) : chance(config_.goodToBad);
        return chance(bad_ ? config_.lossInBad : config_.lossInGood);
    default:
        return false;
    }
}

std::vector<uint64_t> ImpairmentModel::decide(uint32_t size, uint64_t now)
{
    if (!started_) {
        started_ = true;
        start_ = now;
        bucketTime_ = now;
    }
    // With maxBytes 3000, two datagrams of 1500 pass and a third is refused. bytes_ also counts
    // datagrams lost further down, but not those refused here.
    if ((config_.maxBytes != 0 && bytes_ + size > config_.maxBytes) ||
        (config_.maxDurationUs != 0 && now - start_ > config_.maxDurationUs)) {
        bounded_ = true;
        ++lost_;
        return {};
    }
    bytes_ += size;
    // Every decision draws the same numbers whatever the outcome, so one
    // seed gives one sequence of decisions.
    const bool lost = lose();
    const bool duplicate = chance(config_.duplicate);
    const bool reorder = chance(config_.reorder);
    int64_t jitter = 0;
    if (config_.jitterUs != 0) {
        jitter =
            std::uniform_int_distribution<int64_t>(-int64_t{config_.jitterUs}, config_.jitterUs)(random_);
    }
    const bool inOutage =
        config_.outageUs != 0 && now >= config_.outageAtUs && now - config_.outageAtUs < config_.outageUs;
    if (lost || inOutage) {
        ++lost_;
        return {};
    }
    // Token bucket: the datagram leaves when the bucket holds its bytes.
    uint64_t leave = now;
    if (config_.rateBytesPerSecond != 0) {
        const double rate = static_cast<double>(config_.rateBytesPerSecond) / 1e6; // bytes per µs
        // bucketTime_ may lie ahead of now while earlier datagrams wait. At 1 byte per µs with a
        // full bucket of 1500, three datagrams of 1500 arriving at 0 leave at 0, 1500 and 3000.
        leave = std::max(now, bucketTime_);
        double tokens = std::min<double>(config_.bucketBytes, tokens_ + (leave - bucketTime_) * rate);
        if (tokens < size) {
            leave += static_cast<uint64_t>((size - tokens) / rate + 0.5);
            tokens = 0;
        } else {
            tokens -= size;
        }
        // This return comes before tokens_ and bucketTime_ are stored, so a dropped datagram uses
        // up no rate.
        if (config_.queueLimitUs != 0 && leave - now > config_.queueLimitUs) {
            ++lost_; // tail drop: the bucket's queue is full
            return {};
        }
        tokens_ = tokens;
        bucketTime_ = leave;
    }
    int64_t delay = static_cast<int64_t>(config_.delayUs) + jitter;
    if (reorder) {
        ++reordered_;
        delay += config_.reorderUs;
    }
    // Negative jitter can exceed delayUs; clamping at 0 keeps the release from falling before the
    // bucket lets the datagram go.
    const uint64_t release = leave + static_cast<uint64_t>(std::max<int64_t>(delay, 0));
    std::vector<uint64_t> out{release};
    if (duplicate) {
        ++duplicated_;
        out.push_back(release + 1);
    }
    return out;
}

} // namespace KeloTest
