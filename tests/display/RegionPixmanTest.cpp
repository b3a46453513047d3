// Region arithmetic against pixman's 16-bit regions, which keep the same
// banded form: on the same input the box lists must be identical.
#include "RegionTestSupport.h"
#include "display/Region.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <random>
#include <tuple>
#include <vector>

using namespace Utilities;
using namespace RegionTesting;

namespace {

// Turns a pixman region into the same list of corner tuples that boxesOf gives for ours, so the
// two can be compared directly, order of boxes included.
Boxes pixmanBoxes(pixman_region16_t* region)
{
    Boxes boxes;
    int count = 0;
    const pixman_box16_t* rects = pixman_region_rectangles(region, &count);
    for (int i = 0; i < count; ++i)
        boxes.emplace_back(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    // An empty region has to compare equal to an empty list, whatever the rectangle call reported.
    if (!pixman_region_not_empty(region))
        boxes.clear();
    return boxes;
}

// The same random region built in both forms from 1 to maxBoxes rectangles.
struct RegionPair
{
    Region ours;
    pixman_region16_t theirs;

    // Feeds the same rectangles to both libraries. Positions run from -span/4 to span and sizes
    // from 1 to span/3: a span of 40 gives -10 to 40 and 1 to 13. Even the span of 3000 stays
    // within 4000, far from the 16-bit limit, so capping plays no part here.
    RegionPair(std::mt19937& random, int maxBoxes, int span)
    {
        regionInit(&ours, nullptr, 0);
        pixman_region_init(&theirs);
        std::uniform_int_distribution<int> count(1, maxBoxes);
        std::uniform_int_distribution<int> position(-span / 4, span);
        std::uniform_int_distribution<int> size(1, span / 3);
        const int n = count(random);
        for (int i = 0; i < n; ++i) {
            // Drawn in separate statements because the order in which call arguments are evaluated
            // is not fixed; inside one call the same seed could yield different rectangles.
            const int x = position(random);
            const int y = position(random);
            const int width = size(random);
            const int height = size(random);
            // The final 1 means the numbers are position and size, the form pixman's call takes as
            // well.
            EXPECT_TRUE(regionUnionRect(&ours, &ours, x, y, width, height, 1));
            EXPECT_TRUE(pixman_region_union_rect(&theirs, &theirs, x, y, width, height));
        }
    }
    ~RegionPair()
    {
        regionUninit(&ours);
        pixman_region_fini(&theirs);
    }
    // Both regions are released in the destructor, so a copy would release the same storage twice.
    RegionPair(const RegionPair&) = delete;
    RegionPair& operator=(const RegionPair&) = delete;
};

// The pixman counterpart of applyRegionOp, with the same operand order; for Subtract that order
// decides the result.
bool applyTheirs(RegionOp op, pixman_region16_t* result, pixman_region16_t* a, pixman_region16_t* b)
{
    switch (op) {
    case RegionOp::Union:
        return pixman_region_union(result, a, b);
    case RegionOp::Intersect:
        return pixman_region_intersect(result, a, b);
    case RegionOp::Subtract:
        return pixman_region_subtract(result, a, b);
    }
    // Reached for a value outside the three operations; the caller's assertion then fails instead
    // of comparing an untouched result.
    return false;
}

} // namespace

// Four shapes, 40 rounds and three operations make 480 pairs of regions. Each operation gets
// freshly built operands, because the in-place step at the end overwrites one of them.
TEST(RegionPixmanTest, SeededRandomOperationsGiveIdenticalBoxLists)
{
    struct Shape
    {
        int maxBoxes;
        int span;
    };
    // Few large boxes overlap a lot; many small ones make long bands.
    const std::vector<Shape> shapes = {{3, 40}, {12, 200}, {60, 400}, {500, 3000}};
    // The fixed seed repeats the same cases on each run. One more or one fewer draw anywhere
    // shifts all the cases after it.
    std::mt19937 random(20261214);
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 40; ++round) {
            for (RegionOp op : {RegionOp::Union, RegionOp::Intersect, RegionOp::Subtract}) {
                SCOPED_TRACE(testing::Message() << "boxes " << shape.maxBoxes << " round " << round << " op "
                                                << static_cast<int>(op));
                RegionPair a(random, shape.maxBoxes, shape.span);
                RegionPair b(random, shape.maxBoxes, shape.span);
                // The operands are compared before the operation, so a difference that arose while
                // building them is not blamed on the operation.
                ASSERT_EQ(boxesOf(a.ours), pixmanBoxes(&a.theirs));
                ASSERT_EQ(boxesOf(b.ours), pixmanBoxes(&b.theirs));
                ASSERT_TRUE(regionIsValid(&a.ours));

                // Into a separate result, then in place into each operand.
                Region result;
                regionInit(&result, nullptr, 0);
                pixman_region16_t expected;
                pixman_region_init(&expected);
                ASSERT_TRUE(applyRegionOp(op, &result, &a.ours, &b.ours));
                ASSERT_TRUE(applyTheirs(op, &expected, &a.theirs, &b.theirs));
                EXPECT_EQ(boxesOf(result), pixmanBoxes(&expected));
                EXPECT_TRUE(regionIsValid(&result));
                // Extents are compared for results that hold boxes; for empty ones the equal box
                // lists are enough.
                if (regionNotEmpty(&result)) {
                    const pixman_box16_t* extents = pixman_region_extents(&expected);
                    EXPECT_EQ(std::make_tuple(result.extents.x1, result.extents.y1, result.extents.x2,
                                              result.extents.y2),
                              std::make_tuple(extents->x1, extents->y1, extents->x2, extents->y2));
                }

                // Even rounds write over the first operand, odd rounds over the second. Subtract
                // needs both, since its operands play different parts.
                const bool intoFirst = round % 2 == 0;
                Region* target = intoFirst ? &a.ours : &b.ours;
                ASSERT_TRUE(applyRegionOp(op, target, &a.ours, &b.ours));
                EXPECT_EQ(boxesOf(*target), pixmanBoxes(&expected));
                EXPECT_TRUE(regionIsValid(target));

                regionUninit(&result);
                pixman_region_fini(&expected);
            }
        }
    }
}
