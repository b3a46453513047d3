/*
 * Turns source columns and rows into lists of destination spans and fills the destination from
 * them. localSpans works out where each remote coordinate lands and cuts it to the destination;
 * scaleCopy calls it once per axis. For each source row, scaleCopy writes one destination row from
 * single pixels and then duplicates it for the rest of that row's count.
 */
#include "display/BitmapManipulator.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Utilities {

namespace {

// Local start and (cut) count of each remote coordinate of [first, last].
struct Span {
    int start;
    int count;
};

// Entry i belongs to remote coordinate first + i, so coordinates that end up with no pixels keep
// an entry with a count of 0 or less. With limits 10 to 11, a span at 8 with count 5 becomes start
// 10, count 3, and then count 2. The list may end early, once a span starts past limitEnd.
std::vector<Span> localSpans(const ZoomScale& scale, int first, int last, int limitStart, int limitEnd)
{
    std::vector<Span> spans;
    spans.reserve(static_cast<size_t>(last - first + 1));
    ZoomScale::Cursor cursor(scale, first);
    // Only the first start is looked up; later ones follow by adding counts, so the cursor and
    // this value must begin at the same coordinate.
    int local = scale.toLocalStart(first);
    for (int remote = first; remote <= last; ++remote, cursor.advance()) {
        const int count = cursor.value();
        Span span{local, count};
        local += count;
        if (span.start > limitEnd)
            break;
        if (span.start < limitStart) {
            span.count -= limitStart - span.start;
            span.start = limitStart;
        }
        if (span.start + span.count - 1 > limitEnd)
            span.count = limitEnd - span.start + 1;
        spans.push_back(span);
    }
    return spans;
}

} // namespace

BitmapManipulator::BitmapManipulator(double factor) : m_scale(std::make_shared<ZoomScale>(factor)) {}

// Replaces the scale object instead of changing it, so a pointer obtained earlier from zoomScale()
// keeps the old factor.
void BitmapManipulator::setScale(double factor)
{
    m_scale = std::make_shared<ZoomScale>(factor);
}

void BitmapManipulator::scaleCopy(const uint8_t* source, Pixel::Rectangle sourceBounds, Pixel::Rectangle sourceRect,
                                  uint8_t* destination, Pixel::Rectangle destinationBounds, int bytesPerPixel) const
{
    if (!source || !destination || bytesPerPixel < 1 || bytesPerPixel > 4)
        return;
    Pixel::Rectangle s;
    sourceBounds.intersect(sourceRect, s);
    // Edges are inclusive, so right equal to left is still one column.
    if (s.right < s.left || s.bottom < s.top)
        return;

    const ZoomScale& scale = *m_scale;
    const std::vector<Span> columns =
        localSpans(scale, s.left, s.right, destinationBounds.left, destinationBounds.right);
    const std::vector<Span> rows = localSpans(scale, s.top, s.bottom, destinationBounds.top, destinationBounds.bottom);

    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    const size_t sourceRowBytes = static_cast<size_t>(sourceBounds.width()) * bpp;
    const size_t destinationRowBytes = static_cast<size_t>(destinationBounds.width()) * bpp;
    for (size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].count <= 0)
            continue;
        // The row index doubles as the offset from s.top, which is why localSpans keeps entries
        // for dropped rows.
        const uint8_t* sourceRow = source + static_cast<size_t>(s.top - sourceBounds.top + static_cast<int>(row)) *
                                                sourceRowBytes;
        uint8_t* first = destination + static_cast<size_t>(rows[row].start - destinationBounds.top) * destinationRowBytes;
        // The bytes from "from" up to but not including "to" are the part of the row that was
        // written; SIZE_MAX means nothing to duplicate.
        size_t from = SIZE_MAX;
        size_t to = 0;
        if (bpp == 4) {
            // 32-bit pixels: whole-word stores.
            const uint32_t* sourcePixels = reinterpret_cast<const uint32_t*>(sourceRow) + (s.left - sourceBounds.left);
            // Shifted back by the left bound so that local coordinates index it directly: with
            // left 100, a span starting at 103 writes the row's fourth pixel.
            uint32_t* out = reinterpret_cast<uint32_t*>(first) - destinationBounds.left;
            for (size_t column = 0; column < columns.size(); ++column) {
                const Span& span = columns[column];
                const uint32_t pixel = sourcePixels[column];
                // A count of 0 or less runs no iterations, so dropped columns need no test here.
                for (int i = 0; i < span.count; ++i)
                    out[span.start + i] = pixel;
            }
            if (!columns.empty()) {
                // The spans follow each other without gaps, so the first and last entries give the
                // whole written range.
                from = static_cast<size_t>(columns.front().start - destinationBounds.left) * bpp;
                to = static_cast<size_t>(columns.back().start - destinationBounds.left + std::max(columns.back().count, 0)) * bpp;
                if (to < from)
                    from = SIZE_MAX;
            }
        } else {
            for (size_t column = 0; column < columns.size(); ++column) {
                const Span& span = columns[column];
                if (span.count <= 0)
                    continue;
                const uint8_t* pixel =
                    sourceRow + static_cast<size_t>(s.left - sourceBounds.left + static_cast<int>(column)) * bpp;
                uint8_t* out = first + static_cast<size_t>(span.start - destinationBounds.left) * bpp;
                for (int i = 0; i < span.count; ++i, out += bpp)
                    std::memcpy(out, pixel, bpp);
                if (from == SIZE_MAX)
                    from = static_cast<size_t>(span.start - destinationBounds.left) * bpp;
                to = static_cast<size_t>(span.start - destinationBounds.left + span.count) * bpp;
            }
        }
        if (from == SIZE_MAX)
            continue;
        // Only the written range is copied, which leaves destination pixels to the left and right
        // of the picture untouched.
        for (int i = 1; i < rows[row].count; ++i)
            std::memcpy(first + static_cast<size_t>(i) * destinationRowBytes + from, first + from, to - from);
    }
}

} // namespace Utilities
