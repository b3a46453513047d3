#pragma once
// The decisions of the impairment relay for one direction of a link: loss
// (Bernoulli or Gilbert–Elliott), delay with jitter, a token-bucket rate
// limit, reordering and duplication, bounded in bytes and time. One seed
// drives every decision, so a run replays exactly.

#include <cstdint>
#include <random>
#include <vector>

namespace KeloTest {

struct ImpairmentConfig
{
    uint64_t seed = 1;
    enum LossModel { None, Bernoulli, GilbertElliott } lossModel = None;
    double loss = 0;      // Bernoulli: probability of a loss
    double goodToBad = 0; // Gilbert–Elliott: transition probabilities per datagram
    double badToGood = 1;
    double lossInGood = 0; //                 and the loss in each state
    double lossInBad = 1;
    uint32_t delayUs = 0;
    uint32_t jitterUs = 0;           // uniform in [-jitter, +jitter], never below 0
    uint64_t rateBytesPerSecond = 0; // 0: no limit
    uint32_t bucketBytes = 0;        // burst allowance of the token bucket
    uint32_t queueLimitUs = 0;       // a datagram that would wait longer for the bucket is
                                     // dropped (a full link queue); 0: no limit
    double reorder = 0;              // probability that a datagram is held back
    uint32_t reorderUs = 0;          // how long it is held back beyond its delay
    double duplicate = 0;            // probability that a datagram goes twice
    uint64_t outageAtUs = 0;         // a burst of total loss from this time (the caller's clock)
    uint32_t outageUs = 0;           // for this long; 0: none
    uint64_t maxBytes = 0;           // 0: unbounded; past it everything is dropped
    uint64_t maxDurationUs = 0;
};

class ImpairmentModel
{
public:
    explicit ImpairmentModel(const ImpairmentConfig& config);
    // Release times (µs of the caller's clock) of the copies of a datagram of
    // size bytes that arrived at now: none when it is lost.
    std::vector<uint64_t> decide(uint32_t size, uint64_t now);
    uint64_t lost() const { return lost_; }
    uint64_t duplicated() const { return duplicated_; }
    uint64_t reordered() const { return reordered_; }
    bool bounded() const { return bounded_; }
    bool inBadState() const { return bad_; }

private:
    bool chance(double p);
    bool lose();

    ImpairmentConfig config_;
    std::mt19937_64 random_;
    bool bad_ = false;
    double tokens_ = 0;
    uint64_t bucketTime_ = 0;
    bool started_ = false;
    uint64_t start_ = 0;
    uint64_t bytes_ = 0;
    uint64_t lost_ = 0;
    uint64_t duplicated_ = 0;
    uint64_t reordered_ = 0;
    bool bounded_ = false;
};

} // namespace KeloTest
