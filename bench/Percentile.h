#pragma once
// The value below which the given fraction of the samples lie (nearest rank).
#include <algorithm>
#include <cstddef>
#include <vector>

namespace QxBench {

inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()));
    return values[index];
}

} // namespace QxBench
