/*
 * Checks the figures that OneD gives over its kept samples: count, min, max, mean, rms, sdev,
 * median and histogram. Tests of time windows replace the clock with fakeClock, which returns the
 * shared gNow, so a test sets gNow and then calls add to place a sample in time. Small cases
 * compare against figures worked out by hand. Long streams go through checkWindow, which
 * recomputes the figures from a full list of the samples and accepts a window edge slightly early.
 * The last test runs adds and queries concurrently.
 */
#include "muvra/OneD.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Statistics::OneD;

// Keeps its value from one test to the next, so a test that uses fakeClock sets it before its
// first add.
std::atomic<int64_t> gNow{0}; // microseconds of the injected clock

int64_t fakeClock()
{
    return gNow.load();
}

// The prefix on a std::string tells the two thrown types apart, so an expected text also pins down
// the type. An exception of another type passes through to the caller.
std::string oneDThrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const char* text) {
        return text;
    } catch (const std::string& text) {
        return "std::string: " + text;
    }
    return "(nothing thrown)";
}

struct ModeCase
{
    const char* name;
    // With timeWindow this is a duration in milliseconds. Otherwise it is a mode: 0 keeps running
    // figures without a median, 1 keeps all samples, and a larger number keeps that many of the
    // newest.
    uint32_t windowLength;
    bool timeWindow;
    uint32_t count;
    double min, max, mean, sdev, median; // NAN median: not available
};

class OneDModes : public ::testing::TestWithParam<ModeCase>
{
};

TEST_P(OneDModes, AnswersOverTheKeptSamples)
{
    const ModeCase c = GetParam();
    gNow = 0;
    OneD stats(c.windowLength, c.timeWindow, &fakeClock);
    for (double x : {1.0, 2.0, 3.0, 4.0}) {
        stats.add(x);
    }
    EXPECT_EQ(stats.count(), c.count);
    EXPECT_DOUBLE_EQ(stats.min(), c.min);
    EXPECT_DOUBLE_EQ(stats.max(), c.max);
    EXPECT_DOUBLE_EQ(stats.mean(), c.mean);
    EXPECT_DOUBLE_EQ(stats.sdev(), c.sdev);
    // NAN compares unequal even to itself, so the marker has to be tested with isnan.
    if (std::isnan(c.median)) {
        EXPECT_EQ(oneDThrownText([&] { stats.median(); }), "OneD::median: No data.");
    } else {
        EXPECT_DOUBLE_EQ(stats.median(), c.median);
    }
}

// For 1 to 4 the squared deviations from 2.5 add up to 5, and dividing by n - 1 = 3 gives sdev
// sqrt(5/3). The window of three keeps 2, 3 and 4: mean 3, squared deviations 2, divided by 2,
// sdev 1.
INSTANTIATE_TEST_SUITE_P(
    Samples1234, OneDModes,
    ::testing::Values(ModeCase{"runningOnly", 0, false, 4, 1, 4, 2.5, std::sqrt(5.0 / 3.0), NAN},
                      ModeCase{"allSamples", 1, false, 4, 1, 4, 2.5, std::sqrt(5.0 / 3.0), 2.5},
                      ModeCase{"slidingThree", 3, false, 3, 2, 4, 3, 1, 3},
                      ModeCase{"timeWindow", 2000, true, 4, 1, 4, 2.5, std::sqrt(5.0 / 3.0), 2.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OneD, TimeWindowIsTrimmedOnlyByAdd)
{
    OneD stats(2000, true, &fakeClock);
    gNow = 0;
    stats.add(10);
    gNow = 1000 * 1000;
    stats.add(20);
    // The window now starts at 2500 - 2000 = 500 ms, so the next add drops the 10 from time 0 and
    // keeps the 20 from 1000 ms.
    gNow = 2500 * 1000;
    stats.add(30);
    EXPECT_EQ(stats.count(), 2u);
    EXPECT_DOUBLE_EQ(stats.min(), 20);

    gNow += int64_t(3600) * 1000 * 1000; // an hour later, no add: still the same two
    EXPECT_EQ(stats.count(), 2u);
    EXPECT_DOUBLE_EQ(stats.mean(), 25);

    stats.add(40);
    EXPECT_EQ(stats.count(), 1u);
    EXPECT_DOUBLE_EQ(stats.max(), 40);
}

TEST(OneD, TimeWindowKeepsSamplesExactlyAtItsEdge)
{
    OneD stats(2000, true, &fakeClock);
    gNow = 0;
    stats.add(1);
    // The window edge falls exactly on time 0, and the first sample still counts. One microsecond
    // later the edge is at 1 us, so the third add drops that sample and the count stays 2.
    gNow = 2000 * 1000;
    stats.add(2);
    EXPECT_EQ(stats.count(), 2u);
    gNow += 1;
    stats.add(3);
    EXPECT_EQ(stats.count(), 2u);
}

// A time window that holds more samples than it keeps one by one answers from
// its buckets: its figures must be those of the exact window with an edge at
// most timeWindowSlack earlier, and its median that of the newest samples.
struct TimedSample
{
    int64_t time; // microseconds
    double value;
};

struct ExactFigures
{
    uint32_t count = 0;
    double min = 0, max = 0, mean = 0, rms = 0, sdev = 0;
};

// The first sample at or after the edge (the times rise).
size_t firstInside(const std::vector<TimedSample>& added, int64_t edge)
{
    // Binary search, valid only while the times do not fall. When no sample is inside, the result
    // is added.size(), which gives callers an empty range.
    return size_t(std::lower_bound(added.begin(), added.end(), edge,
                                   [](const TimedSample& s, int64_t t) { return s.time < t; }) -
                  added.begin());
}

// The exact window: every sample at or after the edge.
ExactFigures exactFigures(const std::vector<TimedSample>& added, int64_t edge)
{
    ExactFigures f;
    double sum = 0, sumOfSquares = 0;
    for (size_t k = firstInside(added, edge); k < added.size(); ++k) {
        const double x = added[k].value;
        // The first sample sets both extremes; starting from the default 0 would give a wrong min
        // for positive data and a wrong max for negative data.
        f.min = f.count == 0 ? x : std::min(f.min, x);
        f.max = f.count == 0 ? x : std::max(f.max, x);
        ++f.count;
        sum += x;
        sumOfSquares += x * x;
    }
    if (f.count > 0) {
        f.mean = sum / f.count;
        f.rms = std::sqrt(sumOfSquares / f.count);
        // Sample variance from the two sums. A single sample would divide by zero, so it gets 0,
        // and rounding can push the difference slightly below zero, which the next line turns into
        // 0.
        const double v = f.count > 1 ? (sumOfSquares - sum * sum / f.count) / (f.count - 1) : 0.0;
        f.sdev = v > 0 ? std::sqrt(v) : 0.0;
    }
    return f;
}

bool close(double a, double b)
{
    // The tolerance is relative for large values and an absolute 1e-9 below magnitude 1, where a
    // purely relative one would shrink to nothing near zero.
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// Checks the object against the exact windows whose edge lies within the
// slack before the true edge; returns a description of the mismatch.
std::string checkWindow(const OneD& stats, const std::vector<TimedSample>& added, uint32_t windowMs,
                        bool mustBeExact)
{
    // Measured from the newest sample, not from the current clock, because the window is trimmed
    // only by add. The list must not be empty.
    const int64_t edge = added.back().time - int64_t(windowMs) * 1000;
    // A slack of 0 leaves the true edge as the only candidate, so the figures must then match the
    // exact window.
    const int64_t slack = mustBeExact ? 0 : OneD::timeWindowSlack(windowMs);
    // Every distinct window within the slack starts at a sample's time.
    std::vector<int64_t> edges{edge};
    for (size_t k = firstInside(added, edge - slack); k < added.size() && added[k].time < edge; ++k) {
        edges.push_back(added[k].time);
    }
    const ExactFigures exact = exactFigures(added, edge);
    for (int64_t candidate : edges) {
        // Comparing counts first is cheap and avoids recomputing the figures for most edges that
        // cannot match.
        if (added.size() - firstInside(added, candidate) != stats.count()) {
            continue;
        }
        const ExactFigures f = exactFigures(added, candidate);
        // Min and max are themselves samples and must be equal; the other figures come from sums
        // and carry rounding.
        if (stats.count() == f.count && stats.min() == f.min && stats.max() == f.max && close(stats.mean(), f.mean) &&
            close(stats.rms(), f.rms) && close(stats.sdev(), f.sdev)) {
            // The median: of the newest kept samples, all inside the exact window.
            const size_t n = std::min<size_t>(exact.count, OneD::kRecentSamples);
            std::vector<double> newest;
            for (size_t k = added.size() - n; k < added.size(); ++k) {
                newest.push_back(added[k].value);
            }
            std::sort(newest.begin(), newest.end());
            // With n = 5 this takes index 2; with n = 4 it averages indexes 1 and 2.
            const double median = n % 2 == 1 ? newest[n / 2] : (newest[n / 2 - 1] + newest[n / 2]) / 2.0;
            if (stats.median() != median) {
                return "median " + std::to_string(stats.median()) + " instead of " + std::to_string(median);
            }
            return "";
        }
    }
    return "count " + std::to_string(stats.count()) + " mean " + std::to_string(stats.mean()) + " min " +
           std::to_string(stats.min()) + " max " + std::to_string(stats.max()) + " match no window edge within " +
           std::to_string(slack) + " us before the exact one (exact count " + std::to_string(exact.count) +
           ", mean " + std::to_string(exact.mean) + ")";
}

struct StreamCase
{
    const char* name;
    uint32_t windowMs;
    bool mustBeExact; // never more samples in the window than kept one by one
    // Appends the stream's samples; every checkEvery-th one is checked.
    std::function<void(std::vector<TimedSample>&)> build;
    size_t checkEvery;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneDTimeWindowBound : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(OneDTimeWindowBound, MatchesTheExactWindowWithinTheSlack)
{
    const StreamCase c = GetParam();
    std::vector<TimedSample> stream;
    c.build(stream);
    ASSERT_FALSE(stream.empty());
    OneD stats(c.windowMs, true, &fakeClock);
    std::vector<TimedSample> added;
    for (size_t i = 0; i < stream.size(); ++i) {
        // The clock has to move before add, which stamps the sample with it. The same sample must
        // be in the list before checkWindow runs, since its last entry defines the edge.
        gNow = stream[i].time;
        stats.add(stream[i].value);
        added.push_back(stream[i]);
        if (i % c.checkEvery == 0 || i + 1 == stream.size()) {
            const std::string mismatch = checkWindow(stats, added, c.windowMs, c.mustBeExact);
            ASSERT_EQ(mismatch, "") << "after sample " << i << " at " << stream[i].time << " us";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, OneDTimeWindowBound,
    ::testing::Values(
        StreamCase{"constant", 2000, false,
                   [](std::vector<TimedSample>& s) {
                       // One sample per 100 us puts up to 20001 samples in the two-second window,
                       // both ends included.
                       for (int64_t t = 0; t < 5000000; t += 100) {
                           s.push_back({t, 5.0});
                       }
                   },
                   997},
        StreamCase{"ramp", 2000, false,
                   [](std::vector<TimedSample>& s) {
                       // Each value is its own time in milliseconds, so min reveals exactly where
                       // the kept window begins.
                       for (int64_t t = 1000; t < 6000000; t += 70) {
                           s.push_back({t, double(t) / 1000.0});
                       }
                   },
                   1009},
        StreamCase{"burstThenSilence", 2000, false,
                   [](std::vector<TimedSample>& s) {
                       // The 5000 samples span just under 50 ms, so later each 500 us step of the
                       // edge passes 50 of them.
                       for (int i = 0; i < 5000; ++i) {
                           s.push_back({int64_t(i) * 10, double(i % 100)});
                       }
                       // The burst leaves the window while these arrive.
                       for (int64_t t = 1990000; t < 2100000; t += 500) {
                           s.push_back({t, 1000.0});
                       }
                   },
                   7},
        StreamCase{"wrapOfTheWindow", 100, false,
                   [](std::vector<TimedSample>& s) {
                       // Many turns of the bucket ring, a pause longer than
                       // the whole ring, then the same again.
                       for (int64_t t = -50000; t < 1000000; t += 23) {
                           s.push_back({t, double((t / 23) % 37) - 18.0});
                       }
                       for (int64_t t = 1700000; t < 1900000; t += 17) {
                           s.push_back({t, double((t / 17) % 11)});
                       }
                   },
                   211},
        StreamCase{"slowIsExact", 2000, true,
                   [](std::vector<TimedSample>& s) {
                       // At 3001 us apart, at most 667 samples fit into two seconds.
                       for (int64_t t = 0; t < 9000000; t += 3001) {
                           s.push_back({t, double(t % 7)});
                       }
                   },
                   13}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OneD, EmptyQueriesThrowNoData)
{
    for (uint32_t window : {0u, 1u, 5u}) {
        OneD stats(window, false);
        EXPECT_EQ(stats.count(), 0u);
        EXPECT_EQ(oneDThrownText([&] { stats.min(); }), "OneD::min: No data.");
        EXPECT_EQ(oneDThrownText([&] { stats.max(); }), "OneD::max: No data.");
        EXPECT_EQ(oneDThrownText([&] { stats.mean(); }), "OneD::mean: No data.");
        EXPECT_EQ(oneDThrownText([&] { stats.rms(); }), "OneD::rms: No data.");
        EXPECT_EQ(oneDThrownText([&] { stats.sdev(); }), "OneD::sdev: No data.");
        EXPECT_EQ(oneDThrownText([&] { stats.median(); }), "OneD::median: No data.");
    }
    // Here the constructor itself throws, and the missing prefix shows that it throws a plain C
    // string.
    EXPECT_EQ(oneDThrownText([] { OneD stats(0, true); }),
              "Statistics::OneD: Cannot create object because the time duration is zero.");
}

TEST(OneD, SmallSampleFigures)
{
    OneD one(1, false);
    one.add(5);
    EXPECT_EQ(one.sdev(), 0.0);

    OneD two(5, false);
    two.add(1);
    two.add(3);
    // For 1 and 3 the squared deviations sum to 2, divided by n - 1 = 1; the mean square is (1 +
    // 9) / 2 = 5.
    EXPECT_DOUBLE_EQ(two.sdev(), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(two.rms(), std::sqrt(5.0));

    OneD even(1, false);
    for (double x : {4.0, 1.0, 3.0, 2.0}) {
        even.add(x);
    }
    EXPECT_DOUBLE_EQ(even.median(), 2.5);

    OneD odd(1, false);
    for (double x : {5.0, 1.0, 3.0}) {
        odd.add(x);
    }
    EXPECT_DOUBLE_EQ(odd.median(), 3);
}

TEST(OneD, VarianceNeverGoesNegative)
{
    // Three samples of 0.1 leave the sum of squares a hair below sum * sum / N.
    for (uint32_t window : {0u, 1u, 3u}) {
        OneD stats(window, false);
        for (int i = 0; i < 3; ++i) {
            stats.add(0.1);
        }
        // The root of a negative variance would be NaN, which fails this comparison.
        EXPECT_EQ(stats.sdev(), 0.0) << "window " << window;
    }
}

TEST(OneD, ResetStartsTheRunningFiguresAgain)
{
    OneD stats(1, false);
    for (double x : {1.0, 100.0, -3.0}) {
        stats.add(x);
    }
    stats.reset();
    EXPECT_EQ(stats.count(), 0u);
    stats.add(7);
    EXPECT_EQ(stats.count(), 1u);
    // Extremes surviving the reset would show up here as -3 and 100.
    EXPECT_DOUBLE_EQ(stats.min(), 7);
    EXPECT_DOUBLE_EQ(stats.max(), 7);
    EXPECT_DOUBLE_EQ(stats.mean(), 7);
}

TEST(OneD, HistogramCountsLaterSamplesIntoBins)
{
    OneD stats(0, false);
    std::unique_ptr<uint32_t[]> counters;
    stats.getHistogram(counters);
    EXPECT_EQ(counters, nullptr);

    stats.add(3); // before the histogram: not counted
    stats.doHistogram(0, 10, 5);
    EXPECT_DOUBLE_EQ(stats.binWidth(), 2);
    for (double x : {10.0, 10.5, -1.0, 0.0, 1.99, 2.0, 9.99}) {
        stats.add(x);
    }
    // Matches all eight adds, including the 3 from before the histogram, while the counters below
    // add up to only seven.
    EXPECT_EQ(stats.getHistogram(counters), 8u);
    ASSERT_NE(counters, nullptr);
    // Five bins plus two: index 0 counts values below the range and index 6 those above it. The
    // upper bound 10.0 itself falls into the last bin together with 9.99, and only 10.5 overflows.
    const std::vector<uint32_t> got(counters.get(), counters.get() + 7);
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 1, 0, 0, 2, 1}));

    // Just below the upper bound, (x - lower) / width may round up to the
    // number of bins: still the last regular bin, not the overflow.
    OneD edge(0, false);
    edge.doHistogram(0, 1, 3);
    edge.add(0.9999999999999999);
    edge.getHistogram(counters);
    EXPECT_EQ(counters[3], 1u);
    EXPECT_EQ(counters[4], 0u);

    EXPECT_EQ(oneDThrownText([&] { stats.doHistogram(2, 1, 4); }),
              "std::string: Statistics::OneD::doHistogram: hmax(1.000000) <= hmin(2.000000)");
}

TEST(OneD, AddsAndQueriesFromSeveralThreads)
{
    OneD stats(50, false);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            // Queries on an empty object throw, and an exception leaving the thread function would
            // end the program. The count cannot return to 0 because nothing calls reset.
            if (stats.count() > 0) {
                // The window may move between the two calls, yet lo <= hi holds. While it fills,
                // max can only rise; once full, at least 25 of its 50 samples come from one
                // writer, which covers all of 0 to 16.
                const double lo = stats.min();
                const double hi = stats.max();
                EXPECT_LE(lo, hi);
                stats.sdev();
            }
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                stats.add(i % 17);
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    // Set only after the writers have finished, so the reader overlaps them; it must be joined
    // before the locals it captures by reference go away.
    done = true;
    reader.join();
    EXPECT_EQ(stats.count(), 50u);
}

} // namespace
