/*
 * Turns a region into a plain list of corner tuples that tests can compare, and runs one of three
 * region operations chosen by an enum value, so one test body can serve them all.
 */
#pragma once
// Helpers shared by the region arithmetic tests.
#include "display/Region.h"

#include <tuple>
#include <vector>

namespace RegionTesting {

using Boxes = std::vector<std::tuple<int, int, int, int>>;

// The boxes of a region; an empty region has none.
inline Boxes boxesOf(const Utilities::Region& region)
{
    Boxes boxes;
    if (!Utilities::regionNotEmpty(&region))
        return boxes;
    const Utilities::RegionBox* rects = Utilities::regionRects(&region);
    for (int i = 0; i < Utilities::regionNumRects(&region); ++i)
        boxes.emplace_back(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    return boxes;
}

enum class RegionOp { Union, Intersect, Subtract };

inline bool applyRegionOp(RegionOp op, Utilities::Region* result, Utilities::Region* a, Utilities::Region* b)
{
    switch (op) {
    case RegionOp::Union:
        return Utilities::regionUnion(result, a, b);
    case RegionOp::Intersect:
        return Utilities::regionIntersect(result, a, b);
    case RegionOp::Subtract:
        return Utilities::regionSubtract(result, a, b);
    }
    // Reached only by a value outside the enumerators; the result region is then left untouched.
    return false;
}

} // namespace RegionTesting
