#pragma once
// A zoom factor with its periodic table of how many local pixels each remote
// pixel covers (0, 1 or more). The factor is truncated to whole hundredths;
// the table is built with integer fractions, so the same factor always yields
// the same table. Drawing, input and decorations all map coordinates through
// it and so agree to the pixel.
#include <cstddef>
#include <vector>

class ZoomScale
{
public:
    explicit ZoomScale(double factor);

    ZoomScale(const ZoomScale&) = delete;
    ZoomScale& operator=(const ZoomScale&) = delete;

    double factor() const { return m_factor; }
    const std::vector<int>& counts() const { return m_counts; }
    int total() const { return m_total; }

    // Local pixels covered by the remote pixel (remote >= 0).
    int count(int remote) const { return m_counts[static_cast<size_t>(remote) % m_counts.size()]; }
    // First and last local coordinate covered by the remote pixel; odd
    // functions for negative coordinates.
    int toLocalStart(int remote) const;
    int toLocalEnd(int remote) const;

    // A cyclic cursor over the table, positioned at a remote coordinate.
    class Cursor
    {
    public:
        Cursor(const ZoomScale& scale, int remote);
        int value() const { return (*m_counts)[m_index]; }
        void advance()
        {
            if (++m_index == m_counts->size())
                m_index = 0;
        }

    private:
        const std::vector<int>* m_counts;
        size_t m_index;
    };

private:
    int startOfNonNegative(int remote) const;

    std::vector<int> m_counts;
    std::vector<int> m_prefix; // m_prefix[i] = sum of the first i entries
    int m_total = 0;
    double m_factor;
};
