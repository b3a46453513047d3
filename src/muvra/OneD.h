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
