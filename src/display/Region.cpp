/*
 * Implements set operations on pixel areas with 16-bit coordinates, stored as boxes sorted into
 * bands. Boxes of one band share top and bottom, run left to right and do not touch; adjoining
 * bands with equal spans are joined. A null data pointer means that extents is the only box, a
 * shared block of size 0 means empty or broken, and anything else is a heap block. Union,
 * intersection and subtraction settle simple cases first and leave the rest to regionOp. A failed
 * allocation marks the result as broken, and later set operations pass that on.
 */
#include "display/Region.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Utilities {

namespace {

// The shared blocks have size 0: they are never written and never freed.
RegionData g_emptyData{0, 0};
// Has no boxes either and differs from g_emptyData by address alone; regionIsBroken compares that
// address.
RegionData g_brokenData{0, 0};
// Handed out by regionCreate when not even the Region can be allocated, so its callers get no null
// pointer. regionDestroy recognises the address and leaves it alone.
Region g_brokenRegion{{0, 0, 0, 0}, &g_brokenData};
const RegionBox kEmptyBox{0, 0, 0, 0};

// Freed memory is given straight back to the heap: no cache is shared by
// the threads that compute regions.
thread_local RegionAllocFunction t_allocFunction = nullptr;

// Blocks from the replacement function are released with std::free, so it must return memory that
// free accepts, or null to report failure.
void* regionHeapAlloc(std::size_t bytes)
{
    return t_allocFunction ? t_allocFunction(bytes) : std::malloc(bytes);
}

// Size classes: 8 and 32 boxes, then multiples of 1024.
int regionCapacityFor(int n)
{
    if (n <= 8)
        return 8;
    if (n <= 32)
        return 32;
    // Rounds up to the next multiple: 33 gives 1024, 1024 stays, 1025 gives 2048.
    return (n + 1023) / 1024 * 1024;
}

// The header and its boxes share one block. The count starts at 0; the boxes are uninitialised
// until written.
RegionData* regionAllocData(int n)
{
    const int capacity = regionCapacityFor(n);
    void* memory =
        regionHeapAlloc(sizeof(RegionData) + static_cast<std::size_t>(capacity) * sizeof(RegionBox));
    if (!memory)
        return nullptr;
    auto* data = static_cast<RegionData*>(memory);
    data->size = capacity;
    data->numRects = 0;
    return data;
}

void regionFreeData(Region* region)
{
    if (region->data && region->data->size)
        std::free(region->data);
}

// True for broken regions as well as empty ones, so callers that must tell them apart ask
// regionIsBroken too.
bool regionIsNil(const Region* region)
{
    return region->data && !region->data->numRects;
}

// Returns false in every case, so that a failing operation can return this call directly.
bool regionBreak(Region* region)
{
    regionFreeData(region);
    region->extents = kEmptyBox;
    region->data = &g_brokenData;
    return false;
}

// Keeps the top left corner and shrinks the extents to nothing there. The old block is not freed
// here; callers do that first.
void regionCollapse(Region* region, RegionData* data)
{
    region->extents.x2 = region->extents.x1;
    region->extents.y2 = region->extents.y1;
    region->data = data;
}

// Right and bottom edges are exclusive, so 0 to 10 and 10 to 20 touch without overlapping.
bool extentsOverlap(const RegionBox& a, const RegionBox& b)
{
    return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
}

bool extentsSubsume(const RegionBox& outer, const RegionBox& inner)
{
    return outer.x1 <= inner.x1 && outer.x2 >= inner.x2 && outer.y1 <= inner.y1 && outer.y2 >= inner.y2;
}

// Pins a coordinate to the int16_t range instead of letting it wrap: 40000 becomes 32767.
int16_t clamp16(long long value)
{
    return static_cast<int16_t>(std::min<long long>(32767, std::max<long long>(-32768, value)));
}

// Room for n more boxes; the region is broken when memory runs out.
bool regionRectAlloc(Region* region, int n)
{
    // The only box lives in extents and has to move into the new block, hence the one extra place.
    if (!region->data) {
        RegionData* data = regionAllocData(n + 1);
        if (!data)
            return regionBreak(region);
        data->numRects = 1;
        regionDataBoxes(data)[0] = region->extents;
        region->data = data;
        return true;
    }
    // A shared block has nothing to copy and must not be written, so the region gets a block of
    // its own.
    if (!region->data->size) {
        RegionData* data = regionAllocData(n);
        if (!data)
            return regionBreak(region);
        region->data = data;
        return true;
    }
    const int numRects = region->data->numRects;
    // A request for one box comes from appending to a full block. The count is doubled up to 500
    // and then grows by 250, so that single appends do not each copy the list: 600 boxes ask for
    // 850 and get a block of 1024.
    if (n == 1) {
        n = numRects;
        if (n > 500)
            n = 250;
    }
    const int needed = numRects + n;
    if (needed <= region->data->size)
        return true;
    RegionData* data = regionAllocData(needed);
    if (!data)
        return regionBreak(region);
    data->numRects = numRects;
    std::memcpy(regionDataBoxes(data), regionDataBoxes(region->data),
                static_cast<std::size_t>(numRects) * sizeof(RegionBox));
    std::free(region->data);
    region->data = data;
    return true;
}

bool regionAppendBox(Region* region, int x1, int y1, int x2, int y2)
{
    if (region->data->numRects >= region->data->size && !regionRectAlloc(region, 1))
        return false;
    RegionBox& box = regionDataBoxes(region->data)[region->data->numRects++];
    box = RegionBox{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                    static_cast<int16_t>(y2)};
    return true;
}

// Joins the current band to the previous one when they adjoin and have the
// same x-spans; returns the start of the surviving band.
int regionCoalesce(Region* region, int previousStart, int currentStart)
{
    const int previousCount = currentStart - previousStart;
    if (!previousCount || region->data->numRects - currentStart != previousCount)
        return currentStart;
    RegionBox* boxes = regionDataBoxes(region->data);
    if (boxes[previousStart].y2 != boxes[currentStart].y1)
        return currentStart;
    for (int i = 0; i < previousCount; ++i) {
        if (boxes[previousStart + i].x1 != boxes[currentStart + i].x1 ||
            boxes[previousStart + i].x2 != boxes[currentStart + i].x2)
            return currentStart;
    }
    // The upper band takes over the lower one's bottom, and the lower boxes fall off the end of
    // the list, which works because the current band is the last. Span 0 to 10 on rows 0 to 5 and
    // again on rows 5 to 9 becomes one box on rows 0 to 9.
    const int16_t y2 = boxes[currentStart].y2;
    for (int i = 0; i < previousCount; ++i)
        boxes[previousStart + i].y2 = y2;
    region->data->numRects -= previousCount;
    return previousStart;
}

// Room for n more boxes, growing the block at least twofold so that a
// result built band by band is copied a logarithmic number of times.
inline bool regionReserve(Region* region, int n)
{
    if (region->data->numRects + n <= region->data->size)
        return true;
    return regionRectAlloc(region, std::max(n, region->data->numRects));
}

// Writes boxes into room made by regionReserve, and records their count.
class BandWriter
{
public:
    // Holds raw pointers into the block, so the region must not be reallocated while a writer
    // exists; add does not check for room.
    explicit BandWriter(Region* region)
        : m_data(region->data), m_out(regionDataBoxes(region->data) + region->data->numRects)
    {
    }
    // The region's count is out of date until this runs, so nobody may read it before the writer
    // leaves its scope.
    ~BandWriter() { m_data->numRects = static_cast<int32_t>(m_out - regionDataBoxes(m_data)); }
    BandWriter(const BandWriter&) = delete;
    BandWriter& operator=(const BandWriter&) = delete;

    void add(int x1, int y1, int x2, int y2)
    {
        *m_out++ = RegionBox{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                             static_cast<int16_t>(y2)};
    }

private:
    RegionData* m_data;
    RegionBox* m_out;
};

// Repeats the x-spans of a band with new rows, which is how part of a band is cut out.
bool regionAppendBand(Region* region, const RegionBox* begin, const RegionBox* end, int y1, int y2)
{
    if (!regionReserve(region, static_cast<int>(end - begin)))
        return false;
    BandWriter out(region);
    for (const RegionBox* box = begin; box != end; ++box)
        out.add(box->x1, y1, box->x2, y2);
    return true;
}

// For an empty rest, where band equals end, nothing is read and end comes back; the walk relies on
// this when it moves past the last band.
const RegionBox* regionBandEnd(const RegionBox* band, const RegionBox* end)
{
    const RegionBox* box = band;
    while (box != end && box->y1 == band->y1)
        ++box;
    return box;
}

using OverlapFunction = bool (*)(Region*, const RegionBox*, const RegionBox*, const RegionBox*,
                                 const RegionBox*, int, int);

// Each overlap function writes at most as many boxes as its two bands hold.
bool unionOverlap(Region* region, const RegionBox* a, const RegionBox* aEnd, const RegionBox* b,
                  const RegionBox* bEnd, int y1, int y2)
{
    if (!regionReserve(region, static_cast<int>((aEnd - a) + (bEnd - b))))
        return false;
    BandWriter out(region);
    int x1;
    int x2;
    // The leftmost box opens a running span. merge either widens that span or writes it and opens
    // the next, always taking the box that starts further left. Both bands must hold at least one
    // box.
    if (a->x1 < b->x1) {
        x1 = a->x1;
        x2 = a->x2;
        ++a;
    } else {
        x1 = b->x1;
        x2 = b->x2;
        ++b;
    }
    auto merge = [&](const RegionBox* next) {
        // Touching spans are joined as well: 0 to 10 and 10 to 20 become 0 to 20, since boxes of a
        // band may not touch.
        if (next->x1 <= x2) {
            if (next->x2 > x2)
                x2 = next->x2;
        } else {
            out.add(x1, y1, x2, y2);
            x1 = next->x1;
            x2 = next->x2;
        }
    };
    while (a != aEnd && b != bEnd) {
        if (a->x1 < b->x1)
            merge(a++);
        else
            merge(b++);
    }
    for (; a != aEnd; ++a)
        merge(a);
    for (; b != bEnd; ++b)
        merge(b);
    // The last span is still pending when both bands have run out.
    out.add(x1, y1, x2, y2);
    return true;
}

bool intersectOverlap(Region* region, const RegionBox* a, const RegionBox* aEnd, const RegionBox* b,
                      const RegionBox* bEnd, int y1, int y2)
{
    if (!regionReserve(region, static_cast<int>((aEnd - a) + (bEnd - b))))
        return false;
    BandWriter out(region);
    while (a != aEnd && b != bEnd) {
        const int x1 = std::max(a->x1, b->x1);
        const int x2 = std::min(a->x2, b->x2);
        if (x1 < x2)
            out.add(x1, y1, x2, y2);
        // The box that ends first can meet nothing further right, so it is passed; when both end
        // together both are passed.
        if (a->x2 == x2)
            ++a;
        if (b->x2 == x2)
            ++b;
    }
    return true;
}

bool subtractOverlap(Region* region, const RegionBox* a, const RegionBox* aEnd, const RegionBox* b,
                     const RegionBox* bEnd, int y1, int y2)
{
    if (!regionReserve(region, static_cast<int>((aEnd - a) + (bEnd - b))))
        return false;
    BandWriter out(region);
    // The fence is the left edge of what remains of the current a box. With a from 0 to 100 and b
    // from 20 to 30 and 50 to 120, this writes 0 to 20 and 30 to 50, and then the fence at 120
    // finishes the a box.
    int fence = a->x1;
    while (a != aEnd && b != bEnd) {
        if (b->x2 <= fence) {
            ++b;
        } else if (b->x1 < a->x2) {
            // b covers the fence or starts inside the a box (the fence is
            // always left of the a box's end): keep what lies before b.
            if (b->x1 > fence)
                out.add(fence, y1, b->x1, y2);
            fence = b->x2;
            // b stays current when it reaches the end of the a box, because it may also cover part
            // of the next one.
            if (fence >= a->x2) {
                if (++a != aEnd)
                    fence = a->x1;
            } else {
                ++b;
            }
        } else {
            // b starts beyond this a box, so the rest of the box survives whole.
            if (a->x2 > fence)
                out.add(fence, y1, a->x2, y2);
            if (++a != aEnd)
                fence = a->x1;
        }
    }
    // With no b boxes left, the remainder of the current a box and all later ones are kept.
    while (a != aEnd) {
        out.add(fence, y1, a->x2, y2);
        if (++a != aEnd)
            fence = a->x1;
    }
    return true;
}

// The band walk shared by union, intersection and subtraction; the overlap
// function is a template argument so that the walk calls it directly.
template <OverlapFunction overlap>
bool regionOp(Region* result, Region* a, Region* b, bool appendNonA, bool appendNonB)
{
    if (regionIsBroken(a) || regionIsBroken(b))
        return regionBreak(result);

    // Both regions must hold at least one box, because the first ones are read without a test; the
    // callers deal with nil regions beforehand.
    const RegionBox* aBox = regionRects(a);
    const RegionBox* aEnd = aBox + regionNumRects(a);
    const RegionBox* bBox = regionRects(b);
    const RegionBox* bEnd = bBox + regionNumRects(b);
    // Only a first guess at the room needed; the append functions reserve more when it falls
    // short.
    const int newSize = 2 * std::max(regionNumRects(a), regionNumRects(b));

    // The result may also be an operand. Its block is then kept until the walk is over, since aBox
    // or bBox point into it, and the result gets a new one. A single box needs no such care: it
    // lies in extents, which the walk leaves alone.
    RegionData* keptData = nullptr;
    if ((result == a && regionNumRects(a) > 1) || (result == b && regionNumRects(b) > 1)) {
        keptData = result->data;
        result->data = &g_emptyData;
    }
    if (!result->data)
        result->data = &g_emptyData;
    else if (result->data->size)
        result->data->numRects = 0;
    if (newSize > result->data->size && !regionRectAlloc(result, newSize)) {
        std::free(keptData);
        return false;
    }

    bool ok = true;
    // ybot is the bottom of the rows dealt with so far, and previousBand the index where the last
    // written band starts, the candidate for joining.
    int ybot = std::min(aBox->y1, bBox->y1);
    int previousBand = 0;
    auto coalesce = [&](int currentBand) {
        // Bands with different box counts cannot be joined, so the call is spared for them.
        if (currentBand - previousBand == result->data->numRects - currentBand)
            previousBand = regionCoalesce(result, previousBand, currentBand);
        else
            previousBand = currentBand;
    };
    // A band's boxes over the rows top..bottom, when there are any.
    auto appendRows = [&](const RegionBox* band, const RegionBox* bandEnd, int top, int bottom) {
        if (top >= bottom)
            return true;
        const int currentBand = result->data->numRects;
        if (!regionAppendBand(result, band, bandEnd, top, bottom))
            return false;
        coalesce(currentBand);
        return true;
    };
    // A band's end is found once, when the walk enters the band; the band
    // stays current over every y-interval it shares with the other region.
    const RegionBox* aBandEnd = regionBandEnd(aBox, aEnd);
    const RegionBox* bBandEnd = regionBandEnd(bBox, bEnd);
    // Each pass treats the rows that only the higher band has, then the rows both share. For a on
    // rows 0 to 10 and b on rows 5 to 15, it offers a alone for 0 to 5 and both for 5 to 10, then
    // passes a; rows 10 to 15 of b are left for the code after the loop.
    do {
        const int ay1 = aBox->y1;
        const int by1 = bBox->y1;
        int ytop;
        if (ay1 < by1) {
            // The band may have been partly used in an earlier pass, so its rows start at ybot if
            // that is lower, and they stop where b begins.
            ok = !appendNonA || appendRows(aBox, aBandEnd, std::max(ay1, ybot), std::min<int>(aBox->y2, by1));
            ytop = by1;
        } else if (by1 < ay1) {
            ok = !appendNonB || appendRows(bBox, bBandEnd, std::max(by1, ybot), std::min<int>(bBox->y2, ay1));
            ytop = ay1;
        } else {
            ytop = ay1;
        }
        if (!ok)
            break;
        // When the bands share no rows, this is not below ytop and the overlap step is skipped.
        ybot = std::min(aBox->y2, bBox->y2);
        if (ybot > ytop) {
            const int currentBand = result->data->numRects;
            ok = overlap(result, aBox, aBandEnd, bBox, bBandEnd, ytop, ybot);
            if (!ok)
                break;
            coalesce(currentBand);
        }
        // A band is passed only when its rows are used up; one that reaches further down stays for
        // the next pass.
        if (aBox->y2 == ybot) {
            aBox = aBandEnd;
            aBandEnd = regionBandEnd(aBox, aEnd);
        }
        if (bBox->y2 == ybot) {
            bBox = bBandEnd;
            bBandEnd = regionBandEnd(bBox, bEnd);
        }
    } while (aBox != aEnd && bBox != bEnd);

    if (ok) {
        const RegionBox* rest = nullptr;
        const RegionBox* restEnd = nullptr;
        if (aBox != aEnd && appendNonA) {
            rest = aBox;
            restEnd = aEnd;
        } else if (bBox != bEnd && appendNonB) {
            rest = bBox;
            restEnd = bEnd;
        }
        if (rest) {
            const RegionBox* bandEnd = regionBandEnd(rest, restEnd);
            // Only the first remaining band can be partly used or join the last one written; the
            // later ones were already coalesced in their own region.
            ok = appendRows(rest, bandEnd, std::max<int>(rest->y1, ybot), rest->y2);
            // The bands below the other region are taken as they stand.
            const int tail = static_cast<int>(restEnd - bandEnd);
            if (ok && tail > 0) {
                ok = regionReserve(result, tail);
                if (ok) {
                    std::memcpy(regionDataBoxes(result->data) + result->data->numRects, bandEnd,
                                static_cast<std::size_t>(tail) * sizeof(RegionBox));
                    result->data->numRects += tail;
                }
            }
        }
    }
    std::free(keptData);
    if (!ok)
        return false; // the append that failed broke the result

    // Brings the result back to its standard form: no boxes means the shared empty block, one box
    // moves into extents. In the other cases the extents are still old, and the caller must set
    // them.
    const int numRects = result->data->numRects;
    if (!numRects) {
        regionFreeData(result);
        result->data = &g_emptyData;
    } else if (numRects == 1) {
        result->extents = regionDataBoxes(result->data)[0];
        regionFreeData(result);
        result->data = nullptr;
    }
    return true;
}

void regionSetExtents(Region* region)
{
    if (!region->data)
        return;
    if (!region->data->size) {
        region->extents.x2 = region->extents.x1;
        region->extents.y2 = region->extents.y1;
        return;
    }
    const RegionBox* boxes = regionDataBoxes(region->data);
    const int count = region->data->numRects;
    // Band order puts the smallest y1 in the first box and the largest y2 in the last, so only the
    // x edges need a scan.
    RegionBox extents{boxes[0].x1, boxes[0].y1, boxes[count - 1].x2, boxes[count - 1].y2};
    for (int i = 0; i < count; ++i) {
        extents.x1 = std::min(extents.x1, boxes[i].x1);
        extents.x2 = std::max(extents.x2, boxes[i].x2);
    }
    region->extents = extents;
}

} // namespace

int regionNumRects(const Region* region)
{
    return region->data ? region->data->numRects : 1;
}

// The pointer leads into the region itself and goes stale when the region is changed or freed.
const RegionBox* regionRects(const Region* region)
{
    return region->data ? regionDataBoxes(region->data) : &region->extents;
}

void regionInit(Region* region, const RegionBox* box, int size)
{
    if (box) {
        region->extents = *box;
        region->data = nullptr;
        return;
    }
    region->extents = kEmptyBox;
    region->data = &g_emptyData;
    if (size > 1) {
        // The size is only a hint: if the allocation fails, the region is simply empty and not
        // broken, and later appends try again.
        if (RegionData* data = regionAllocData(size))
            region->data = data;
    }
}

void regionUninit(Region* region)
{
    regionFreeData(region);
    // Null data reads as a single box, so the region must be initialised again before further use.
    region->data = nullptr;
}

bool regionUnion(Region* result, Region* a, Region* b)
{
    if (a == b)
        return regionCopy(result, a);
    // With one side empty the union is a copy of the other, but a broken side must spoil the
    // result instead of passing for empty.
    if (regionIsNil(a)) {
        if (regionIsBroken(a))
            return regionBreak(result);
        return regionCopy(result, b);
    }
    if (regionIsNil(b)) {
        if (regionIsBroken(b))
            return regionBreak(result);
        return regionCopy(result, a);
    }
    // A single box that covers the other region's extents is already the union.
    if (!a->data && extentsSubsume(a->extents, b->extents))
        return regionCopy(result, a);
    if (!b->data && extentsSubsume(b->extents, a->extents))
        return regionCopy(result, b);
    // Computed before the walk, which may overwrite the extents of an operand that is also the
    // result.
    const RegionBox extents{std::min(a->extents.x1, b->extents.x1), std::min(a->extents.y1, b->extents.y1),
                            std::max(a->extents.x2, b->extents.x2), std::max(a->extents.y2, b->extents.y2)};
    if (!regionOp<unionOverlap>(result, a, b, true, true))
        return false;
    result->extents = extents;
    return true;
}

bool regionIntersect(Region* result, Region* a, Region* b)
{
    if (regionIsNil(a) || regionIsNil(b) || !extentsOverlap(a->extents, b->extents)) {
        // Broken regions also count as nil, so they are sorted out before the answer may be empty.
        if (regionIsBroken(a) || regionIsBroken(b))
            return regionBreak(result);
        regionFreeData(result);
        regionCollapse(result, &g_emptyData);
        return true;
    }
    if (!a->data && !b->data) {
        // Two single boxes need no band walk. The corners go through a local because the result
        // may be one of the operands.
        const RegionBox extents{
            std::max(a->extents.x1, b->extents.x1), std::max(a->extents.y1, b->extents.y1),
            std::min(a->extents.x2, b->extents.x2), std::min(a->extents.y2, b->extents.y2)};
        regionFreeData(result);
        result->extents = extents;
        result->data = nullptr;
        return true;
    }
    if (!b->data && extentsSubsume(b->extents, a->extents))
        return regionCopy(result, a);
    if (!a->data && extentsSubsume(a->extents, b->extents))
        return regionCopy(result, b);
    if (a == b)
        return regionCopy(result, a);
    // Rows that only one region covers are dropped, so both append flags are false.
    if (!regionOp<intersectOverlap>(result, a, b, false, false))
        return false;
    regionSetExtents(result);
    return true;
}

bool regionSubtract(Region* result, Region* a, Region* b)
{
    if (regionIsNil(a) || regionIsNil(b) || !extentsOverlap(a->extents, b->extents)) {
        if (regionIsBroken(b))
            return regionBreak(result);
        // Nothing is taken away. The copy also carries over a broken mark from a.
        return regionCopy(result, a);
    }
    if (a == b) {
        regionFreeData(result);
        regionCollapse(result, &g_emptyData);
        return true;
    }
    // Rows covered by a alone are kept, those covered by b alone are dropped.
    if (!regionOp<subtractOverlap>(result, a, b, true, false))
        return false;
    regionSetExtents(result);
    return true;
}

bool regionUnionRect(Region* result, Region* source, int x, int y, int x2OrWidth, int y2OrHeight, int mode)
{
    long long x2 = x2OrWidth;
    long long y2 = y2OrHeight;
    // Mode 1 reads the last two numbers as width and height, other modes as the right and bottom
    // edges: x = 10 with 5 ends at 15 in mode 1. The sum is made in long long so that it cannot
    // overflow before clamping.
    if (mode == 1) {
        x2 += x;
        y2 += y;
    }
    Region box{{clamp16(x), clamp16(y), clamp16(x2), clamp16(y2)}, nullptr};
    // A box that is empty, or has become so by clamping, adds nothing.
    if (box.extents.x1 >= box.extents.x2 || box.extents.y1 >= box.extents.y2)
        return regionCopy(result, source);
    return regionUnion(result, source, &box);
}

RegionBox* regionExtents(Region* region)
{
    return &region->extents;
}

Region* regionCreate(const RegionBox* box, int size)
{
    auto* region = static_cast<Region*>(regionHeapAlloc(sizeof(Region)));
    if (!region)
        return &g_brokenRegion;
    regionInit(region, box, size);
    return region;
}

void regionDestroy(Region* region)
{
    if (!region || region == &g_brokenRegion)
        return;
    regionFreeData(region);
    std::free(region);
}

bool regionCopy(Region* destination, Region* source)
{
    if (destination == source)
        return true;
    destination->extents = source->extents;
    // Without a heap block the pointer itself can be shared: it is null or one of the static
    // blocks, including the broken one.
    if (!source->data || !source->data->size) {
        regionFreeData(destination);
        destination->data = source->data;
        return true;
    }
    // The destination's block is reused when it is large enough, which spares an allocation when
    // copying repeatedly.
    if (!destination->data || destination->data->size < source->data->numRects) {
        regionFreeData(destination);
        destination->data = regionAllocData(source->data->numRects);
        if (!destination->data)
            return regionBreak(destination);
    }
    destination->data->numRects = source->data->numRects;
    std::memmove(regionDataBoxes(destination->data), regionDataBoxes(source->data),
                 static_cast<std::size_t>(source->data->numRects) * sizeof(RegionBox));
    return true;
}

bool regionDataCopy(Region* destination, Region* source)
{
    // Acts only on a destination without a block; in the other cases nothing changes and the call
    // still succeeds. The extents are not touched below, so they remain the caller's concern.
    if (destination->data || destination == source || !source->data)
        return true;
    RegionData* data = regionAllocData(std::max(source->data->size, 1));
    if (!data)
        return regionBreak(destination);
    data->numRects = std::min(source->data->numRects, data->size);
    std::memcpy(regionDataBoxes(data), regionDataBoxes(source->data),
                static_cast<std::size_t>(data->numRects) * sizeof(RegionBox));
    destination->data = data;
    return true;
}

void regionEmpty(Region* region)
{
    regionFreeData(region);
    regionCollapse(region, &g_emptyData);
}

void regionReset(Region* region, const RegionBox* box)
{
    // The old block goes before the box is read, so box must not point into this region's own
    // list.
    regionFreeData(region);
    region->extents = *box;
    region->data = nullptr;
}

void regionTranslate(Region* region, int dx, int dy)
{
    if (regionIsBroken(region))
        return;
    const int count = regionNumRects(region);
    std::vector<RegionBox> moved;
    moved.reserve(static_cast<std::size_t>(count));
    const RegionBox* boxes = regionRects(region);
    for (int i = 0; i < count; ++i) {
        // Boxes pushed against the coordinate limit shrink and may vanish: x from 32760 to 32767
        // moved by 10 becomes 32767 to 32767 and is dropped.
        const RegionBox box{clamp16(static_cast<long long>(boxes[i].x1) + dx),
                            clamp16(static_cast<long long>(boxes[i].y1) + dy),
                            clamp16(static_cast<long long>(boxes[i].x2) + dx),
                            clamp16(static_cast<long long>(boxes[i].y2) + dy)};
        if (box.x1 < box.x2 && box.y1 < box.y2)
            moved.push_back(box);
    }
    if (moved.empty()) {
        regionFreeData(region);
        region->extents = kEmptyBox;
        region->data = &g_emptyData;
        return;
    }
    if (moved.size() == 1) {
        regionReset(region, &moved[0]);
        return;
    }
    // Clipping may have made bands adjoin or boxes touch: rebuild the bands.
    Region rebuilt;
    regionInit(&rebuilt, nullptr, 0);
    for (const RegionBox& box : moved) {
        if (!regionUnionRect(&rebuilt, &rebuilt, box.x1, box.y1, box.x2, box.y2, 0))
            break;
    }
    // The rebuilt block changes hands here and must not be freed separately. After a failed union,
    // the broken mark is what gets handed over.
    regionFreeData(region);
    *region = rebuilt;
}

bool regionInverse(Region* result, Region* region, const RegionBox* box)
{
    Region boxRegion{*box, nullptr};
    if (regionIsNil(region) || !extentsOverlap(*box, region->extents)) {
        if (regionIsBroken(region))
            return regionBreak(result);
        // Nothing of the region lies in the box, so the inverse is the whole box.
        regionReset(result, box);
        return true;
    }
    // The inverse is the box minus the region.
    if (!regionOp<subtractOverlap>(result, &boxRegion, region, true, false))
        return false;
    regionSetExtents(result);
    return true;
}

bool regionContainsPoint(Region* region, int x, int y, RegionBox* box)
{
    const int count = regionNumRects(region);
    const RegionBox* boxes = regionRects(region);
    if (!count || x < region->extents.x1 || x >= region->extents.x2 || y < region->extents.y1 ||
        y >= region->extents.y2)
        return false;
    for (int i = 0; i < count; ++i) {
        if (y >= boxes[i].y1 && y < boxes[i].y2 && x >= boxes[i].x1 && x < boxes[i].x2) {
            if (box)
                *box = boxes[i];
            return true;
        }
    }
    return false;
}

int regionContainsRect(Region* region, const RegionBox* box)
{
    if (!regionNotEmpty(region) || box->x1 >= box->x2 || box->y1 >= box->y2 ||
        !extentsOverlap(region->extents, *box))
        return 0;
    Region boxRegion{*box, nullptr};
    Region inside;
    regionInit(&inside, nullptr, 0);
    regionIntersect(&inside, &boxRegion, region);
    // The answer is 0 for no common pixel, 1 for a box wholly inside and 2 for one partly inside.
    // Equal areas prove the box is covered, since the intersection cannot exceed it. If memory
    // runs out, the broken intersection counts as empty and gives 0.
    int answer = 2;
    if (!regionNotEmpty(&inside))
        answer = 0;
    else if (regionArea(&inside) == regionArea(&boxRegion))
        answer = 1;
    regionUninit(&inside);
    return answer;
}

bool regionsEqual(Region* a, Region* b)
{
    const RegionBox& ea = a->extents;
    const RegionBox& eb = b->extents;
    if (ea.x1 != eb.x1 || ea.y1 != eb.y1 || ea.x2 != eb.x2 || ea.y2 != eb.y2)
        return false;
    const int count = regionNumRects(a);
    if (count != regionNumRects(b))
        return false;
    // Bytes can be compared because equal areas have the same box list in standard form, and a box
    // is four 16-bit numbers without padding.
    return std::memcmp(regionRects(a), regionRects(b), static_cast<std::size_t>(count) * sizeof(RegionBox)) ==
           0;
}

int64_t regionArea(Region* region)
{
    int64_t area = 0;
    const RegionBox* boxes = regionRects(region);
    // A box over the full coordinate range covers 65535 by 65535 pixels, too many for a 32-bit
    // int, hence the cast before multiplying.
    for (int i = 0; i < regionNumRects(region); ++i)
        area += static_cast<int64_t>(boxes[i].x2 - boxes[i].x1) * (boxes[i].y2 - boxes[i].y1);
    return area;
}

bool regionNotEmpty(const Region* region)
{
    return !region->data || region->data->numRects != 0;
}

bool regionIsBroken(const Region* region)
{
    return region->data == &g_brokenData;
}

Region* regionFromRects(int count, const RegionRect* rects, int ordering)
{
    Region* region = regionCreate(nullptr, count);
    if (regionIsBroken(region) || count <= 0)
        return region;
    // A count of 1 or a failed hint leaves the region without a block; this provides one or breaks
    // the region.
    if (!regionRectAlloc(region, count))
        return region;
    for (int i = 0; i < count; ++i) {
        // The edges are summed as int and cut at 32767, so a wide rectangle near the limit does
        // not wrap to negative.
        const int x2 = std::min(32767, rects[i].x + static_cast<int>(rects[i].width));
        const int y2 = std::min(32767, rects[i].y + static_cast<int>(rects[i].height));
        if (rects[i].x < x2 && rects[i].y < y2)
            regionAppendBox(region, rects[i].x, rects[i].y, x2, y2); // room was made above
    }
    const int kept = region->data->numRects;
    if (!kept) {
        regionFreeData(region);
        region->extents = kEmptyBox;
        region->data = &g_emptyData;
        return region;
    }
    if (kept == 1) {
        // Copied out first, because regionReset frees the block before it reads the box.
        const RegionBox only = regionDataBoxes(region->data)[0];
        regionReset(region, &only);
        return region;
    }
    // With ordering 1 the boxes are stored as given: the caller vouches that they are already in
    // band order, coalesced and free of overlap.
    if (ordering == 1) {
        regionSetExtents(region);
        return region;
    }
    bool overlap = false;
    regionValidate(region, &overlap);
    return region;
}

bool regionValidate(Region* region, bool* overlap)
{
    if (overlap)
        *overlap = false;
    if (!region->data)
        return true;
    if (regionIsBroken(region))
        return false;
    const int count = region->data->numRects;
    std::vector<RegionBox> boxes(regionDataBoxes(region->data), regionDataBoxes(region->data) + count);
    std::sort(boxes.begin(), boxes.end(), [](const RegionBox& a, const RegionBox& b) {
        return a.y1 != b.y1 ? a.y1 < b.y1 : a.x1 < b.x1;
    });
    int64_t area = 0;
    Region rebuilt;
    regionInit(&rebuilt, nullptr, 0);
    for (const RegionBox& box : boxes) {
        if (box.x1 >= box.x2 || box.y1 >= box.y2)
            continue;
        // The separate areas exceed the area of the union only when boxes overlapped: two 10 by 10
        // boxes sharing 5 columns sum to 200 but cover 150.
        area += static_cast<int64_t>(box.x2 - box.x1) * (box.y2 - box.y1);
        if (!regionUnionRect(&rebuilt, &rebuilt, box.x1, box.y1, box.x2, box.y2, 0))
            break;
    }
    regionFreeData(region);
    *region = rebuilt;
    if (regionIsBroken(region))
        return false;
    if (overlap)
        *overlap = area != regionArea(region);
    return true;
}

bool regionIsValid(const Region* region)
{
    const RegionBox& extents = region->extents;
    if (extents.x1 > extents.x2 || extents.y1 > extents.y2)
        return false;
    const int count = regionNumRects(region);
    // An empty region must have extents without size, and the shared broken block does not
    // qualify.
    if (!count)
        return extents.x1 == extents.x2 && extents.y1 == extents.y2 &&
               (region->data->size || region->data == &g_emptyData);
    // A single box belongs in extents; one held in a block is not in standard form.
    if (count == 1)
        return !region->data;
    const RegionBox* boxes = regionRects(region);
    RegionBox bounds = boxes[0];
    for (int i = 0; i < count; ++i) {
        const RegionBox& box = boxes[i];
        if (box.x1 >= box.x2 || box.y1 >= box.y2)
            return false;
        bounds.x1 = std::min(bounds.x1, box.x1);
        bounds.y1 = std::min(bounds.y1, box.y1);
        bounds.x2 = std::max(bounds.x2, box.x2);
        bounds.y2 = std::max(bounds.y2, box.y2);
        if (i == 0)
            continue;
        const RegionBox& previous = boxes[i - 1];
        // Boxes of one band need the same bottom and a gap between them; even touching is invalid,
        // since they should have been one box.
        if (box.y1 == previous.y1) {
            if (box.y2 != previous.y2 || box.x1 <= previous.x2)
                return false;
            continue;
        }
        if (box.y1 < previous.y2)
            return false; // bands overlap or are out of order
    }
    // Adjoining bands with identical spans should have been coalesced.
    int start = 0;
    while (start < count) {
        int end = start;
        while (end < count && boxes[end].y1 == boxes[start].y1)
            ++end;
        if (end < count && boxes[end].y1 == boxes[start].y2) {
            int next = end;
            while (next < count && boxes[next].y1 == boxes[end].y1)
                ++next;
            if (next - end == end - start) {
                bool same = true;
                for (int k = 0; k < end - start && same; ++k)
                    same =
                        boxes[start + k].x1 == boxes[end + k].x1 && boxes[start + k].x2 == boxes[end + k].x2;
                if (same)
                    return false;
            }
        }
        start = end;
    }
    return bounds.x1 == extents.x1 && bounds.y1 == extents.y1 && bounds.x2 == extents.x2 &&
           bounds.y2 == extents.y2;
}

int regionPrint(Region* region, int verbose)
{
    const int count = regionNumRects(region);
    const int size = region->data ? region->data->size : 0;
    const RegionBox& e = region->extents;
    std::fprintf(stderr, "    num: %d size: %d: ", count, size);
    std::fprintf(stderr, "extents x,y,w,h: %d %d %d %d\n", e.x1, e.y1, e.x2 - e.x1, e.y2 - e.y1);
    if (verbose == 1) {
        const RegionBox* boxes = regionRects(region);
        for (int i = 0; i < count; ++i)
            std::fprintf(stderr, "    Rect%d x,y,w,h: %d %d %d %d \n", i + 1, boxes[i].x1, boxes[i].y1,
                         boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
    }
    return count;
}

// Joins boxes that stand exactly on top of each other even when their bands differ. The result
// covers the same area but may no longer be in band order, so it suits reading the boxes and not
// further set operations. With fewer than two boxes it returns false and leaves the result as it
// was.
bool regionMergeColumns(Region* result, Region* source)
{
    const int count = regionNumRects(source);
    if (count <= 1)
        return false;
    std::vector<RegionBox> merged;
    std::vector<bool> used(static_cast<std::size_t>(count), false);
    const RegionBox* boxes = regionRects(source);
    for (int i = 0; i < count; ++i) {
        if (used[i])
            continue;
        RegionBox box = boxes[i];
        for (int j = i + 1; j < count; ++j) {
            // Lower boxes come later in the list, so one forward scan follows a whole column. For
            // 0 to 10 on rows 0 to 5, 5 to 8 and 8 to 12, y2 grows to 8, then 12.
            if (!used[j] && boxes[j].y1 == box.y2 && boxes[j].x1 == box.x1 && boxes[j].x2 == box.x2) {
                box.y2 = boxes[j].y2;
                used[j] = true;
            }
        }
        merged.push_back(box);
    }
    // The boxes are already in merged, so the result may be the source region itself.
    regionFreeData(result);
    result->data = &g_emptyData;
    if (!regionRectAlloc(result, static_cast<int>(merged.size())))
        return false;
    for (const RegionBox& box : merged)
        regionAppendBox(result, box.x1, box.y1, box.x2, box.y2);
    result->extents = source->extents;
    return true;
}

// Finds the longest run of boxes with the same top; a nil region gives 0 and a single box gives 1.
int regionMaxBandSize(Region* region)
{
    const int count = regionNumRects(region);
    const RegionBox* boxes = regionRects(region);
    int largest = 0;
    for (int start = 0; start < count;) {
        int end = start;
        while (end < count && boxes[end].y1 == boxes[start].y1)
            ++end;
        largest = std::max(largest, end - start);
        start = end;
    }
    return largest;
}

// Broken regions count as empty here, and an empty list of regions gives true.
bool regionsAllEmpty(Region* const* regions, int count)
{
    for (int i = 0; i < count; ++i) {
        if (regionNotEmpty(regions[i]))
            return false;
    }
    return true;
}

// Affects the calling thread only. The returned value lets a caller restore the earlier function;
// null goes back to malloc.
RegionAllocFunction regionSetAllocFunction(RegionAllocFunction function)
{
    const RegionAllocFunction previous = t_allocFunction;
    t_allocFunction = function;
    return previous;
}

} // namespace Utilities
