#pragma once
// Samples of one quantity with minimum, maximum, mean, median, root mean
// square, standard deviation and a histogram. The constructor's two
// arguments select the mode:
//   (0, false)  running only: no samples kept, running sums
//   (1, false)  all samples since the last reset, plus running sums
//   (n, false)  the last n samples (n >= 2)
//   (d, true)   the samples added within d milliseconds before the latest add
// Samples may be added from one thread while others query: every object
// carries its own lock. median() may be asked of one object from one thread
// at a time.
//
// The time window keeps the newest samples (up to kRecentSamples) and, beside
// them, aggregates (count, sum, sum of squares, minimum, maximum) in buckets of
// timeWindowSlack(d) microseconds, so that its memory stays bounded at any
// sample rate. While the newest samples hold the whole window, every answer is
// exact. Beyond that, count, min, max, mean, rms and sdev come from the
// buckets: the window's edge is then rounded down to a bucket boundary, so
// they are those of the exact window whose edge lies between 0 and
// timeWindowSlack(d) microseconds earlier (every sample of the exact window,
// plus possibly samples less than that much older than its edge); median is
// then the median of the newest kRecentSamples samples of the window.
#include <cstdint>
#include <memory>

namespace Statistics {

class OneD
{
public:
    // Microsecond clock of the time-window mode; null means the framework clock.
    using Clock = int64_t (*)();

    // Throws "Statistics::OneD: Cannot create object because the time duration
    // is zero." for a time window of 0 ms.
    OneD(uint32_t windowLength, bool timeWindow, Clock clock = nullptr);
    ~OneD();

    // Samples of a time window that are kept one by one.
    static constexpr uint32_t kRecentSamples = 1024;
    // How far, in microseconds, the edge of a time window of windowMs
    // milliseconds may lie before the exact edge once the window holds more
    // than kRecentSamples samples (a bucket's width, at most 1/64 of the window).
    static int64_t timeWindowSlack(uint32_t windowMs);

    OneD(const OneD&) = delete;
    OneD& operator=(const OneD&) = delete;

    void add(double x);
    // Forgets the samples and the running sums; the histogram keeps its
    // counters and bounds.
    void reset();

    // Kept samples, or in running-only mode the samples since the last reset.
    uint32_t count() const;

    // Each throws "OneD::<name>: No data." (a C string) while there is no sample.
    double min() const;
    double max() const;
    double mean() const;
    double rms() const;
    double sdev() const;
    // Not available in running-only mode ("OneD::median: No data.").
    double median() const;

    // Counts later samples into bins + 2 counters: 0 underflow, 1..bins the
    // regular bins, bins + 1 overflow. Throws "Statistics::OneD::doHistogram:
    // hmax(%f) <= hmin(%f)" when upper <= lower.
    void doHistogram(double lower, double upper, uint32_t bins);
    // A copy of the bins + 2 counters (null before doHistogram); returns the
    // running count.
    uint32_t getHistogram(std::unique_ptr<uint32_t[]>& counters) const;
    double binWidth() const;

private:
    struct State;
    State* m_state;
};

} // namespace Statistics
