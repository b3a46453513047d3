#pragma once
// The value below which the given fraction of the samples lie (nearest rank).
//
// With few samples a high percentile is simply the largest sample: the rank
// of p99 is the last one below 101 samples. isMaximum tells when that is so,
// and percentileName names the figure for what it is ("max" then); a
// benchmark that wants a real p99 takes at least samplesFor(0.99) samples.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace QxBench {

inline std::size_t percentileRank(std::size_t count, double fraction)
{
    return std::min(count - 1, static_cast<std::size_t>(fraction * count));
}

inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[percentileRank(values.size(), fraction)];
}

// The middle sample, or the mean of the two middle ones.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A figure over repetitions: the median with the lowest and highest.
struct Spread
{
    double median = 0, lowest = 0, highest = 0;
};

inline Spread spreadOf(const std::vector<double>& values)
{
    if (values.empty())
        return {};
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    return {median(values), *lowest, *highest};
}

// "0.95 (0.90-1.02)".
inline std::string spreadText(const Spread& spread)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", spread.median, spread.lowest, spread.highest);
    return text;
}

// Whether the percentile of count samples is their maximum.
inline bool isMaximum(std::size_t count, double fraction)
{
    return count > 0 && percentileRank(count, fraction) == count - 1;
}

// The fewest samples whose percentile at the fraction (below 1) lies below
// the maximum.
inline std::size_t samplesFor(double fraction)
{
    if (!(fraction < 1.0))
        return 0;
    std::size_t count = 1;
    while (isMaximum(count, fraction))
        ++count;
    return count;
}

// "p99" for the fraction 0.99, or "max" when count samples make it the maximum.
inline std::string percentileName(std::size_t count, double fraction)
{
    if (isMaximum(count, fraction))
        return "max";
    return "p" + std::to_string(static_cast<int>(std::lround(fraction * 100)));
}

} // namespace QxBench
