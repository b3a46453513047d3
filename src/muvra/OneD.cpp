#include "muvra/OneD.h"

#include "muvra/StopWatch.h"
#include "muvra/StringFormat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace Statistics {

namespace {

// The object's lock: held only for a few stores per add, and by queries for a
// walk over at most a few thousand entries, so a waiter spins before it yields.
class SpinLock
{
public:
    void lock()
    {
        for (int spins = 0; m_held.exchange(true, std::memory_order_acquire); ++spins) {
            while (m_held.load(std::memory_order_relaxed)) {
                if (spins++ > 64)
                    std::this_thread::yield();
            }
        }
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

// Rounds towards minus infinity: bucket numbers of times before 0 stay in
// order.
int64_t bucketOf(int64_t time, int shift)
{
    return time >= 0 ? time >> shift : -((-time + (int64_t(1) << shift) - 1) >> shift);
}

int bucketShift(uint32_t windowMs)
{
    const int64_t window = int64_t(windowMs) * 1000;
    int shift = 0;
    while ((int64_t(1) << shift) * 128 < window)
        ++shift;
    return shift;
}

// Count, extremes and sums over a set of samples, as the queries need them.
struct Figures
{
    uint32_t count = 0;
    double min = 0.0;
    double max = 0.0;
    double sum = 0.0;
    double sumOfSquares = 0.0;

    // Samples come oldest first: the minimum is replaced only by a strictly
    // smaller sample, the maximum only by a strictly larger one.
    void add(double x)
    {
        if (count == 0) {
            min = max = x;
        } else {
            if (x < min)
                min = x;
            if (x > max)
                max = x;
        }
        ++count;
        sum += x;
        sumOfSquares += x * x;
    }

    void merge(const Figures& other)
    {
        if (other.count == 0)
            return;
        if (count == 0 || other.min < min)
            min = other.min;
        if (count == 0 || other.max > max)
            max = other.max;
        count += other.count;
        sum += other.sum;
        sumOfSquares += other.sumOfSquares;
    }
};

// The figures of the samples whose time falls into one bucket.
struct Bucket
{
    int64_t number = INT64_MIN; // which bucket the slot holds
    Figures figures;
};

} // namespace

struct OneD::State
{
    std::deque<double> samples; // oldest first; all-samples and sliding-count modes
    uint32_t windowLength;
    bool timeWindow;
    std::vector<double> medianScratch;
    double runningMin = 0.0;
    double runningMax = 0.0;
    double runningSum = 0.0;
    double runningSumOfSquares = 0.0;
    double lower = 0.0;
    double upper = 0.0;
    double width = 0.0;
    std::unique_ptr<uint32_t[]> counters;
    uint32_t bins = 0;
    uint32_t numCounters = 0;
    uint32_t runningCount = 0;
    Clock clock;
    mutable SpinLock mutex;

    // Time-window mode. The newest samples with their times, oldest first, in
    // a ring of kRecentSamples; the time of the newest sample that left the
    // ring because it was full while it was still inside the window.
    std::unique_ptr<double[]> recent;
    std::unique_ptr<int64_t[]> recentTimes;
    uint32_t recentFirst = 0;
    uint32_t recentCount = 0;
    int64_t pushedOut = INT64_MIN;
    // Buckets numbered by time >> shift, in a ring indexed by number modulo
    // its size; the live ones are oldestBucket..newestBucket.
    int shift = 0;
    std::vector<Bucket> buckets;
    int64_t oldestBucket = 0;
    int64_t newestBucket = -1;
    uint32_t bucketedCount = 0;
    int64_t latest = INT64_MIN; // time of the latest add
    int64_t threshold = INT64_MIN; // the exact window's edge at the latest add

    State(uint32_t length, bool window, Clock c) : windowLength(length), timeWindow(window), clock(c)
    {
        if (timeWindow) {
            recent.reset(new double[kRecentSamples]);
            recentTimes.reset(new int64_t[kRecentSamples]);
            shift = bucketShift(windowLength);
            const int64_t window = int64_t(windowLength) * 1000;
            const int64_t width = int64_t(1) << shift;
            // A power of two, so that a bucket's slot is its number masked.
            size_t slots = 1;
            while (slots < size_t((window + width - 1) / width + 2))
                slots *= 2;
            buckets.resize(slots);
        }
    }

    // The newest samples still hold every sample of the window.
    bool recentIsWhole() const { return pushedOut < threshold; }

    size_t slotIndex(int64_t number) const { return size_t(uint64_t(number) & (buckets.size() - 1)); }
    Bucket& slotOf(int64_t number) { return buckets[slotIndex(number)]; }

    void dropBucket(int64_t number)
    {
        Bucket& bucket = slotOf(number);
        if (bucket.number == number) {
            bucketedCount -= bucket.figures.count;
            bucket = Bucket();
        }
    }

    void addTimed(double x, int64_t now)
    {
        if (now > latest || recentCount == 0) {
            latest = now;
            threshold = now - int64_t(windowLength) * 1000;
        }

        // The newest samples, trimmed as the exact window is.
        while (recentCount > 0 && recentTimes[recentFirst] < threshold) {
            recentFirst = (recentFirst + 1) % kRecentSamples;
            --recentCount;
        }
        if (recentCount == kRecentSamples) {
            pushedOut = std::max(pushedOut, recentTimes[recentFirst]);
            recentFirst = (recentFirst + 1) % kRecentSamples;
            --recentCount;
        }
        const uint32_t last = (recentFirst + recentCount) % kRecentSamples;
        recent[last] = x;
        recentTimes[last] = now;
        ++recentCount;

        // The buckets: forget those wholly before the window's edge, open
        // those up to the newest; a sample from before the edge (a worker's
        // reading older than another's later add) counts in the oldest one.
        const int64_t size = int64_t(buckets.size());
        const int64_t oldest = bucketOf(threshold, shift);
        const int64_t newest = bucketOf(latest, shift);
        if (oldest - oldestBucket >= size || newest - newestBucket >= size || bucketedCount == 0) {
            for (Bucket& bucket : buckets)
                bucket = Bucket();
            bucketedCount = 0;
            oldestBucket = oldest;
            newestBucket = oldest - 1;
        }
        for (; oldestBucket < oldest; ++oldestBucket)
            dropBucket(oldestBucket);
        for (; newestBucket < newest; ++newestBucket)
            dropBucket(newestBucket + 1);
        const int64_t number = std::max(bucketOf(now, shift), oldestBucket);
        Bucket& bucket = slotOf(number);
        bucket.number = number;
        bucket.figures.add(x);
        ++bucketedCount;
    }

    // The figures of the time window's samples (lock held).
    Figures timedFigures() const
    {
        Figures f;
        if (recentIsWhole()) {
            for (uint32_t k = 0; k < recentCount; ++k)
                f.add(recent[(recentFirst + k) % kRecentSamples]);
            return f;
        }
        for (int64_t number = oldestBucket; number <= newestBucket; ++number) {
            const Bucket& bucket = buckets[slotIndex(number)];
            if (bucket.number == number)
                f.merge(bucket.figures);
        }
        return f;
    }

    // The figures of the kept samples in the sliding-count mode, the
    // all-samples mode's queue or the time window (lock held).
    Figures keptFigures() const
    {
        if (timeWindow)
            return timedFigures();
        Figures f;
        for (double x : samples)
            f.add(x);
        return f;
    }

    // Running-only and all-samples modes keep running sums.
    bool keepsRunningSums() const { return !timeWindow && windowLength < 2; }

    uint32_t countLocked() const
    {
        if (timeWindow)
            return recentIsWhole() ? recentCount : bucketedCount;
        return windowLength != 0 ? static_cast<uint32_t>(samples.size()) : runningCount;
    }

    uint32_t binIndex(double x) const
    {
        if (x > upper) {
            return bins + 1;
        }
        if (x < lower) {
            return 0;
        }
        if (x == upper) {
            return bins;
        }
        // Rounding may put a value just below the upper bound past the last
        // regular bin; it belongs to that bin.
        const double bin = std::floor((x - lower) / width);
        if (!(bin >= 0.0)) {
            return 1;
        }
        if (bin >= double(bins)) {
            return bins;
        }
        return static_cast<uint32_t>(bin) + 1;
    }

    // Sample variance with N - 1; rounding in the sums can make it slightly
    // negative, which is no variance at all.
    static double variance(double sum, double sumOfSquares, uint32_t n)
    {
        const double v = (sumOfSquares - sum * sum / n) / (n - 1);
        return v > 0.0 ? v : 0.0;
    }
};

int64_t OneD::timeWindowSlack(uint32_t windowMs)
{
    return int64_t(1) << bucketShift(windowMs);
}

OneD::OneD(uint32_t windowLength, bool timeWindow, Clock clock) : m_state(nullptr)
{
    if (timeWindow && windowLength == 0) {
        throw "Statistics::OneD: Cannot create object because the time duration is zero.";
    }
    m_state = new State(windowLength, timeWindow, clock != nullptr ? clock : &Tolm::StopWatch::now);
}

OneD::~OneD()
{
    delete m_state;
}

void OneD::add(double x)
{
    State& s = *m_state;
    // The clock is read before the lock is taken, to keep the lock short.
    const int64_t now = s.timeWindow ? s.clock() : 0;
    std::lock_guard<SpinLock> lock(s.mutex);
    if (s.timeWindow) {
        s.addTimed(x, now);
    } else if (s.windowLength < 2) {
        if (s.runningCount == 0) {
            s.runningMin = x;
            s.runningMax = x;
            s.runningSum = x;
            s.runningSumOfSquares = x * x;
        } else {
            s.runningSum += x;
            s.runningSumOfSquares += x * x;
            if (x < s.runningMin) {
                s.runningMin = x;
            }
            if (x > s.runningMax) {
                s.runningMax = x;
            }
        }
        if (s.windowLength == 1) {
            s.samples.push_back(x);
        }
        ++s.runningCount;
    } else {
        s.samples.push_back(x);
        if (s.samples.size() > s.windowLength) {
            s.samples.pop_front();
        }
    }

    if (s.counters && s.bins != 0 && s.upper - s.lower > 0.0) {
        ++s.counters[s.binIndex(x)];
    }
}

void OneD::reset()
{
    State& s = *m_state;
    std::lock_guard<SpinLock> lock(s.mutex);
    s.runningCount = 0;
    s.samples.clear();
    s.recentFirst = 0;
    s.recentCount = 0;
    s.pushedOut = INT64_MIN;
    for (Bucket& bucket : s.buckets) {
        bucket = Bucket();
    }
    s.bucketedCount = 0;
    s.latest = INT64_MIN;
    s.threshold = INT64_MIN;
}

uint32_t OneD::count() const
{
    std::lock_guard<SpinLock> lock(m_state->mutex);
    return m_state->countLocked();
}

double OneD::min() const
{
    const State& s = *m_state;
    std::lock_guard<SpinLock> lock(s.mutex);
    if (s.countLocked() == 0) {
        throw "OneD::min: No data.";
    }
    return s.keepsRunningSums() ? s.runningMin : s.keptFigures().min;
}

double OneD::max() const
{
    const State& s = *m_state;
    std::lock_guard<SpinLock> lock(s.mutex);
    if (s.countLocked() == 0) {
        throw "OneD::max: No data.";
    }
    return s.keepsRunningSums() ? s.runningMax : s.keptFigures().max;
}

double OneD::mean() const
{
    const State& s = *m_state;
    std::lock_guard<SpinLock> lock(s.mutex);
    if (s.countLocked() == 0) {
        throw "OneD::mean: No data.";
    }
    if (s.keepsRunningSums()) {
        return s.runningSum / s.runningCount;
    }
    const Figures f = s.keptFigures();
    return f.sum / f.count;
}

double OneD::rms() const
{
    const State& s = *m_state;
    std::lock_guard<SpinLock> lock(s.mutex);
    const uint32_t n = s.countLocked();
    if (n == 0) {
        throw "OneD::rms: No data.";
    }
    if (s.keepsRunningSums()) {
        return std::sqrt(s.runningSumOfSquares / n);
    }
    const Figures f = s.keptFigures();
    return std::sqrt(f.sumOfSquares / f.count);
}

double OneD::sdev() const
{
    const State& s = *m_state;
    std::lock_guard<SpinLock> lock(s.mutex);
    const uint32_t n = s.countLocked();
    if (n == 0) {
        throw "OneD::sdev: No data.";
    }
    if (n == 1) {
        return 0.0;
    }
    if (s.keepsRunningSums()) {
        return std::sqrt(State::variance(s.runningSum, s.runningSumOfSquares, n));
    }
    const Figures f = s.keptFigures();
    return std::sqrt(State::variance(f.sum, f.sumOfSquares, f.count));
}

double OneD::median() const
{
    State& s = *m_state;
    std::vector<double>& sorted = s.medianScratch;
    sorted.clear();
    {
        std::lock_guard<SpinLock> lock(s.mutex);
        if (s.windowLength == 0 || s.countLocked() == 0) {
            throw "OneD::median: No data.";
        }
        if (s.timeWindow) {
            for (uint32_t k = 0; k < s.recentCount; ++k) {
                sorted.push_back(s.recent[(s.recentFirst + k) % kRecentSamples]);
            }
        } else {
            sorted.assign(s.samples.begin(), s.samples.end());
        }
    }
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    if (n % 2 == 1) {
        return sorted[n / 2];
    }
    return (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

void OneD::doHistogram(double lower, double upper, uint32_t bins)
{
    if (lower >= upper) {
        throw stringf("Statistics::OneD::doHistogram: hmax(%f) <= hmin(%f)", upper, lower);
    }
    State& s = *m_state;
    std::unique_ptr<uint32_t[]> counters(new uint32_t[std::size_t(bins) + 2]());
    std::lock_guard<SpinLock> lock(s.mutex);
    s.lower = lower;
    s.upper = upper;
    s.bins = bins;
    s.width = (upper - lower) / bins;
    s.numCounters = bins + 2;
    s.counters = std::move(counters);
}

uint32_t OneD::getHistogram(std::unique_ptr<uint32_t[]>& counters) const
{
    const State& s = *m_state;
    std::lock_guard<SpinLock> lock(s.mutex);
    if (s.counters) {
        counters.reset(new uint32_t[s.numCounters]);
        std::memcpy(counters.get(), s.counters.get(), sizeof(uint32_t) * s.numCounters);
    } else {
        counters.reset();
    }
    return s.runningCount;
}

double OneD::binWidth() const
{
    std::lock_guard<SpinLock> lock(m_state->mutex);
    return m_state->width;
}

} // namespace Statistics
