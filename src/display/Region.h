#pragma once
// Region arithmetic: sets of pixels as lists of non-overlapping boxes with
// 16-bit coordinates, kept in y-x banded form (boxes ordered by y1 then x1;
// boxes of one band share y1 and y2; bands never overlap and two adjoining
// bands never have the same x-spans) so that union, intersection and
// subtraction each run as one merge pass over the bands.
//
// A region is its extents alone when data is null, the empty region when
// data is the shared empty block, and broken (an operation ran out of
// memory) when data is the shared broken block; otherwise data is a heap
// block owned by the region. Plain functions on plain structures; no state
// is shared between threads, so regions owned by different threads may be
// worked on at the same time.
#include <cstddef>
#include <cstdint>

namespace Utilities {

// x2 and y2 are exclusive: the box covers x1 <= x < x2, y1 <= y < y2.
struct RegionBox
{
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
};

// One heap block: capacity and boxes in use, followed by `size` boxes.
struct RegionData
{
    int32_t size;
    int32_t numRects;
};

struct Region
{
    RegionBox extents;
    RegionData* data;
};

// A rectangle as position and size (regionFromRects).
struct RegionRect
{
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
};

// The boxes of a data block.
inline RegionBox* regionDataBoxes(RegionData* data)
{
    return reinterpret_cast<RegionBox*>(data + 1);
}

// Number of boxes (1 when the region is its extents) and the boxes themselves.
int regionNumRects(const Region* region);
const RegionBox* regionRects(const Region* region);

void regionInit(Region* region, const RegionBox* box, int size);
void regionUninit(Region* region);

// Each returns false when memory ran out; the result is then broken. The
// result may be one of the operands.
bool regionUnion(Region* result, Region* a, Region* b);
bool regionIntersect(Region* result, Region* a, Region* b);
bool regionSubtract(Region* result, Region* a, Region* b);
// mode 0: the box (x, y, x2OrWidth, y2OrHeight); mode 1: position and size.
// Coordinates are capped to the 16-bit range; an empty box leaves a copy of
// the source.
bool regionUnionRect(Region* result, Region* source, int x, int y, int x2OrWidth, int y2OrHeight, int mode);
RegionBox* regionExtents(Region* region);

Region* regionCreate(const RegionBox* box, int size);
void regionDestroy(Region* region);
bool regionCopy(Region* destination, Region* source);
bool regionDataCopy(Region* destination, Region* source);
void regionEmpty(Region* region);
void regionReset(Region* region, const RegionBox* box);
void regionTranslate(Region* region, int dx, int dy);
bool regionInverse(Region* result, Region* region, const RegionBox* box);
bool regionContainsPoint(Region* region, int x, int y, RegionBox* box);
// 0 outside, 1 wholly inside, 2 partly inside.
int regionContainsRect(Region* region, const RegionBox* box);
bool regionsEqual(Region* a, Region* b);
int64_t regionArea(Region* region);
bool regionNotEmpty(const Region* region);
bool regionIsBroken(const Region* region);
// Rectangles with x + width and y + height capped at 32767, empty ones
// skipped; ordering 1 trusts them to be banded already.
Region* regionFromRects(int count, const RegionRect* rects, int ordering);
bool regionValidate(Region* region, bool* overlap);
bool regionIsValid(const Region* region);
int regionPrint(Region* region, int verbose);
bool regionMergeColumns(Region* result, Region* source);
int regionMaxBandSize(Region* region);
bool regionsAllEmpty(Region* const* regions, int count);

// Test seam: the heap allocation the calling thread's region work uses (null
// restores malloc). Blocks are released with free.
using RegionAllocFunction = void* (*)(std::size_t);
RegionAllocFunction regionSetAllocFunction(RegionAllocFunction function);

} // namespace Utilities
