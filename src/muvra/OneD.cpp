#include "muvra/OneD.h"

#include "muvra/Mutex.h"
#include "muvra/StopWatch.h"
#include "muvra/StringFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Statistics {

struct OneD::State
{
    std::deque<double> samples; // oldest first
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
    std::deque<int64_t> timestamps; // parallel to samples, time-window mode only
    Clock clock;
    mutable Tolm::Mutex mutex{"unnamed", false};

    State(uint32_t length, bool window, Clock c) : windowLength(length), timeWindow(window), clock(c) {}

    // Running-only and all-samples modes keep running sums.
    bool keepsRunningSums() const { return !timeWindow && windowLength < 2; }

    uint32_t countLocked() const
    {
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
    std::lock_guard<Tolm::Mutex> lock(s.mutex);
    if (s.timeWindow) {
        const int64_t now = s.clock();
        s.samples.push_back(x);
        s.timestamps.push_back(now);
        const int64_t threshold = now - int64_t(s.windowLength) * 1000;
        while (s.timestamps.front() < threshold) {
            s.samples.pop_front();
            s.timestamps.pop_front();
        }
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
    std::lock_guard<Tolm::Mutex> lock(s.mutex);
    s.runningCount = 0;
    s.samples.clear();
    s.timestamps.clear();
}

uint32_t OneD::count() const
{
    std::lock_guard<Tolm::Mutex> lock(m_state->mutex);
    return m_state->countLocked();
}

double OneD::min() const
{
    const State& s = *m_state;
    std::lock_guard<Tolm::Mutex> lock(s.mutex);
    if (s.countLocked() == 0) {
        throw "OneD::min: No data.";
    }
    if (s.keepsRunningSums()) {
        return s.runningMin;
    }
    double result = s.samples.front();
    for (double x : s.samples) {
        if (x < result) {
            result = x;
        }
    }
    return result;
}

double OneD::max() const
{
    const State& s = *m_state;
    std::lock_guard<Tolm::Mutex> lock(s.mutex);
    if (s.countLocked() == 0) {
        throw "OneD::max: No data.";
    }
    if (s.keepsRunningSums()) {
        return s.runningMax;
    }
    double result = s.samples.front();
    for (double x : s.samples) {
        if (x > result) {
            result = x;
        }
    }
    return result;
}

double OneD::mean() const
{
    const State& s = *m_state;
    std::lock_guard<Tolm::Mutex> lock(s.mutex);
    const uint32_t n = s.countLocked();
    if (n == 0) {
        throw "OneD::mean: No data.";
    }
    if (s.keepsRunningSums()) {
        return s.runningSum / s.runningCount;
    }
    double sum = 0.0;
    for (double x : s.samples) {
        sum += x;
    }
    return sum / n;
}

double OneD::rms() const
{
    const State& s = *m_state;
    std::lock_guard<Tolm::Mutex> lock(s.mutex);
    const uint32_t n = s.countLocked();
    if (n == 0) {
        throw "OneD::rms: No data.";
    }
    if (s.keepsRunningSums()) {
        return std::sqrt(s.runningSumOfSquares / n);
    }
    double sumOfSquares = 0.0;
    for (double x : s.samples) {
        sumOfSquares += x * x;
    }
    return std::sqrt(sumOfSquares / n);
}

double OneD::sdev() const
{
    const State& s = *m_state;
    std::lock_guard<Tolm::Mutex> lock(s.mutex);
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
    double sum = 0.0;
    double sumOfSquares = 0.0;
    for (double x : s.samples) {
        sum += x;
        sumOfSquares += x * x;
    }
    return std::sqrt(State::variance(sum, sumOfSquares, n));
}

double OneD::median() const
{
    State& s = *m_state;
    std::vector<double>& sorted = s.medianScratch;
    sorted.clear();
    {
        std::lock_guard<Tolm::Mutex> lock(s.mutex);
        if (s.windowLength == 0 || s.samples.empty()) {
            throw "OneD::median: No data.";
        }
        sorted.assign(s.samples.begin(), s.samples.end());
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
    std::lock_guard<Tolm::Mutex> lock(s.mutex);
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
    std::lock_guard<Tolm::Mutex> lock(s.mutex);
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
    std::lock_guard<Tolm::Mutex> lock(m_state->mutex);
    return m_state->width;
}

} // namespace Statistics
