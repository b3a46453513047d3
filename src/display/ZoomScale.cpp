/*
 * Builds one period of per-pixel counts with its running sums, from which any coordinate is mapped
 * by whole periods plus a remainder.
 */
#include "display/ZoomScale.h"

#include <climits>
#include <cstdlib>

ZoomScale::ZoomScale(double factor) : m_factor(factor)
{
    // Whole percent, truncated toward zero; kept to a range the table can be
    // built for (factors are at most 4.0 in practice).
    double scaled = factor * 100.0;
    if (!(scaled > 0.0))
        scaled = 0.0;
    if (scaled > 100000.0)
        scaled = 100000.0;
    const int p = static_cast<int>(scaled);

    // Above 200 percent the value folds back into 101 to 200 while the base count rises: 250 gives
    // r = 150 and counts 2 and 3.
    const int r = p <= 200 ? p : ((p - 201) % 100) + 101;
    const int k = p <= 200 ? 1 : (p - 201) / 100 + 2;
    const int big = p < 100 ? 0 : (p <= 200 ? 2 : k + 1);
    const int small = k;
    const int a = std::abs(r - 100);
    const int b = 100 - a;

    if (a == 100) {
        m_counts.push_back(big);
    } else if (a == 0) {
        m_counts.push_back(small);
    } else {
        // The accumulator counts in units of 1/b; the step is a/b.
        int accumulator = 0;
        // Spreads the two counts evenly until the pattern closes: 75 percent yields 1, 1, 1, 0,
        // and 150 yields 1, 2.
        do {
            if (accumulator >= b) {
                m_counts.push_back(big);
                accumulator -= b;
            } else {
                m_counts.push_back(small);
                accumulator += a;
            }
        } while (accumulator != 0);
    }
    m_prefix.reserve(m_counts.size() + 1);
    m_prefix.push_back(0);
    for (int c : m_counts) {
        m_total += c;
        m_prefix.push_back(m_total);
    }
}

int ZoomScale::startOfNonNegative(int remote) const
{
    const long long n = static_cast<long long>(m_counts.size());
    // With counts 1, 2, remote 5 is two periods of 3 plus 1, so 7.
    const long long start = (remote / n) * m_total + m_prefix[static_cast<size_t>(remote % n)];
    return static_cast<int>(start);
}

int ZoomScale::toLocalStart(int remote) const
{
    // INT_MIN has no positive int counterpart.
    if (remote < 0)
        return -startOfNonNegative(remote == INT_MIN ? INT_MAX : -remote);
    return startOfNonNegative(remote);
}

int ZoomScale::toLocalEnd(int remote) const
{
    if (remote < 0)
        return -toLocalEnd(remote == INT_MIN ? INT_MAX : -remote);
    // A pixel with count 0 ends one before its start.
    return startOfNonNegative(remote == INT_MAX ? remote : remote + 1) - 1;
}

// Points into the scale's table, so the scale must outlive the cursor.
ZoomScale::Cursor::Cursor(const ZoomScale& scale, int remote)
    : m_counts(&scale.m_counts),
      m_index(static_cast<size_t>(remote < 0 ? -static_cast<long long>(remote) : remote) % scale.m_counts.size())
{
}
