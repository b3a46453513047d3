// Region arithmetic: known answers, the broken state after an allocation
// failure, 16-bit capping and two threads working at once.
#include "display/Region.h"
#include "RegionTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace Utilities;
using namespace RegionTesting;

namespace {

// Holds a region for the length of a scope: set up empty on construction and released on
// destruction, also when an assertion leaves the test early.
struct OwnedRegion
{
    Region region;
    OwnedRegion() { regionInit(&region, nullptr, 0); }
    // Unites the boxes one by one, so they may overlap or come in any order. The final 0 says that
    // the four numbers are two corners and not a position and a size.
    explicit OwnedRegion(const Boxes& boxes)
    {
        regionInit(&region, nullptr, 0);
        for (const auto& box : boxes) {
            EXPECT_TRUE(regionUnionRect(&region, &region, std::get<0>(box), std::get<1>(box),
                                        std::get<2>(box), std::get<3>(box), 0));
        }
    }
    ~OwnedRegion() { regionUninit(&region); }
    // A copy would share the region's block, and both destructors would release it.
    OwnedRegion(const OwnedRegion&) = delete;
    OwnedRegion& operator=(const OwnedRegion&) = delete;
};

// One row of the table. Boxes are given by their corners, and expected lists them band by band
// from the top, left to right within a band, since the comparison depends on order.
struct KnownAnswer
{
    const char* name;
    RegionOp op;
    Boxes a;
    Boxes b;
    Boxes expected;
};

} // namespace

TEST(RegionTest, KnownAnswersFromTheBandRules)
{
    // The right and bottom edges lie outside a box. Boxes ending and starting at x 10 therefore
    // join without a gap when united and share nothing when intersected. The hole from 2,2 to 4,4
    // cuts its box into bands at y 0 to 2, 2 to 4 and 4 to 10, the middle one with a box on each
    // side.
    const std::vector<KnownAnswer> cases = {
        {"side by side unite into one box",
         RegionOp::Union,
         {{0, 0, 10, 10}},
         {{10, 0, 20, 10}},
         {{0, 0, 20, 10}}},
        {"stacked bands coalesce", RegionOp::Union, {{0, 0, 10, 10}}, {{0, 10, 10, 20}}, {{0, 0, 10, 20}}},
        {"touching boxes do not intersect",
         RegionOp::Intersect,
         {{0, 0, 10, 10}, {20, 20, 30, 30}},
         {{10, 0, 20, 10}},
         {}},
        {"a hole leaves three bands",
         RegionOp::Subtract,
         {{0, 0, 10, 10}},
         {{2, 2, 4, 4}},
         {{0, 0, 10, 2}, {0, 2, 2, 4}, {4, 2, 10, 4}, {0, 4, 10, 10}}},
        {"overlapping bands split",
         RegionOp::Union,
         {{0, 0, 10, 10}},
         {{5, 5, 15, 15}},
         {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        {"intersection of two-box regions",
         RegionOp::Intersect,
         {{0, 0, 10, 10}, {20, 0, 30, 10}},
         {{5, 5, 25, 20}},
         {{5, 5, 10, 10}, {20, 5, 25, 10}}},
    };
    for (const KnownAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRegion a(c.a);
        OwnedRegion b(c.b);
        OwnedRegion result;
        ASSERT_TRUE(applyRegionOp(c.op, &result.region, &a.region, &b.region));
        EXPECT_EQ(boxesOf(result.region), c.expected);
        EXPECT_TRUE(regionIsValid(&result.region));
        EXPECT_EQ(regionNotEmpty(&result.region), !c.expected.empty());
    }
}

TEST(RegionTest, SelfSubtractionAndEmptyOperands)
{
    OwnedRegion a({{0, 0, 10, 10}, {20, 20, 30, 30}});
    // The region is both operands and the result, so the operation must not lose its input while
    // it writes.
    ASSERT_TRUE(regionSubtract(&a.region, &a.region, &a.region));
    EXPECT_FALSE(regionNotEmpty(&a.region));
    EXPECT_TRUE(regionIsValid(&a.region));

    OwnedRegion empty;
    OwnedRegion b({{1, 2, 3, 4}, {5, 6, 7, 8}});
    OwnedRegion result;
    ASSERT_TRUE(regionUnion(&result.region, &empty.region, &b.region));
    // Uniting with the empty region has to give the other operand back unchanged.
    EXPECT_TRUE(regionsEqual(&result.region, &b.region));

    // The empty region united with a rectangle in corner form: one box, no data.
    OwnedRegion fromEmpty;
    ASSERT_TRUE(regionUnionRect(&fromEmpty.region, &empty.region, 5, 5, 20, 30, 0));
    EXPECT_EQ(fromEmpty.region.data, nullptr);
    EXPECT_EQ(boxesOf(fromEmpty.region), (Boxes{{5, 5, 20, 30}}));
}

TEST(RegionTest, ResultBlocksComeInSizeClasses)
{
    // Boxes one column apart in one band; each union makes room for twice
    // the larger operand and rounds up to 8, 32 or a multiple of 1024.
    OwnedRegion region;
    int added = 0;
    // Boxes land at x 0, 2, 4 and so on, each one wide. The free column between neighbours keeps
    // them from merging, so the number of boxes equals the number of calls.
    auto addBox = [&]() { return regionUnionRect(&region.region, &region.region, 2 * added++, 0, 1, 1, 1); };
    // Pairs of box count and expected block size. The second box doubles an operand of 1 to 2,
    // which rounds up to 8; the 33rd doubles 32 to 64, past 32, so 1024; the 1025th doubles 1024
    // to 2048, a multiple already.
    const std::vector<std::pair<int, int>> expectedSizes = {{2, 8}, {33, 1024}, {1025, 2048}};
    for (const auto& expected : expectedSizes) {
        // The count carries on from the size before, so the same region grows through all three
        // classes.
        while (added < expected.first)
            ASSERT_TRUE(addBox());
        EXPECT_EQ(regionNumRects(&region.region), expected.first);
        ASSERT_NE(region.region.data, nullptr);
        EXPECT_EQ(region.region.data->size, expected.second) << expected.first << " boxes";
    }
    EXPECT_TRUE(regionIsValid(&region.region));
}

namespace {

// Per thread, so that one thread can run out while another goes on allocating.
thread_local int t_allocationsLeft = 0;

// Counts successful requests and gives nothing back when a block is freed: an allowance of 1 means
// one block in total, not one at a time.
void* failingAlloc(std::size_t bytes)
{
    if (t_allocationsLeft <= 0)
        return nullptr;
    --t_allocationsLeft;
    return std::malloc(bytes);
}

// Installs the failing allocation on this thread for the scope.
struct FailingHeap
{
    RegionAllocFunction previous;
    // The allowance is set before the function is installed, so the first request already sees the
    // right count.
    explicit FailingHeap(int allowed)
    {
        t_allocationsLeft = allowed;
        previous = regionSetAllocFunction(failingAlloc);
    }
    // Puts back the earlier function, so code after the scope allocates as before.
    ~FailingHeap() { regionSetAllocFunction(previous); }
};

} // namespace

// A failed operation returns false and leaves its result broken, a state apart from empty. The
// test covers failure on the first block, broken operands, and failure while a result grows.
TEST(RegionTest, AllocationFailureBreaksTheResultAndBrokenRegionsPropagate)
{
    // These regions are built while allocation still works, because holding two boxes takes a
    // block.
    OwnedRegion a({{0, 0, 10, 10}, {20, 0, 30, 10}});
    OwnedRegion b({{5, 5, 25, 20}});
    OwnedRegion result;
    OwnedRegion inPlace({{0, 0, 10, 10}, {0, 20, 10, 30}});
    {
        FailingHeap heap(0);
        for (RegionOp op : {RegionOp::Union, RegionOp::Intersect, RegionOp::Subtract}) {
            SCOPED_TRACE(static_cast<int>(op));
            EXPECT_FALSE(applyRegionOp(op, &result.region, &a.region, &b.region));
            EXPECT_TRUE(regionIsBroken(&result.region));
            // A broken region also reports no boxes, so regionNotEmpty alone cannot tell it from
            // an empty one; the return value or regionIsBroken can.
            EXPECT_FALSE(regionNotEmpty(&result.region));
            EXPECT_FALSE(regionIsValid(&result.region));
            EXPECT_EQ(boxesOf(result.region), Boxes{});
        }
        // The operand block kept aside while the result is built is freed.
        EXPECT_FALSE(regionUnion(&inPlace.region, &inPlace.region, &b.region));
        EXPECT_TRUE(regionIsBroken(&inPlace.region));
    }
    // With the heap back, a broken operand still yields a broken result.
    OwnedRegion next;
    EXPECT_FALSE(regionUnion(&next.region, &result.region, &b.region));
    EXPECT_TRUE(regionIsBroken(&next.region));
    // The broken region is the second operand here and the first one above, so both places are
    // covered.
    EXPECT_FALSE(regionIntersect(&next.region, &a.region, &result.region));
    EXPECT_TRUE(regionIsBroken(&next.region));
    EXPECT_FALSE(regionSubtract(&next.region, &a.region, &result.region));
    EXPECT_TRUE(regionIsBroken(&next.region));

    // A failure part way through growing the result breaks it too: 40
    // columns across 40 bars make 1600 boxes, beyond the first block.
    OwnedRegion columns;
    OwnedRegion bars;
    for (int i = 0; i < 40; ++i) {
        // Columns stand at x 0, 3, up to 117 and bars at y 0, 2, up to 78, with gaps between them,
        // so each crossing remains a box of its own.
        ASSERT_TRUE(regionUnionRect(&columns.region, &columns.region, 3 * i, 0, 1, 100, 1));
        ASSERT_TRUE(regionUnionRect(&bars.region, &bars.region, 0, 2 * i, 200, 1, 1));
    }
    OwnedRegion grown;
    {
        // One block is allowed. Twice the larger operand is 80, which rounds up to 1024 boxes; the
        // result needs 1600, so the second request fails midway.
        FailingHeap heap(1);
        EXPECT_FALSE(regionIntersect(&grown.region, &columns.region, &bars.region));
    }
    EXPECT_TRUE(regionIsBroken(&grown.region));
    // The failure must leave the operands whole, and the broken region can serve as a result
    // again: with memory available it gets all 40 times 40 boxes.
    EXPECT_EQ(regionNumRects(&columns.region), 40);
    ASSERT_TRUE(regionIntersect(&grown.region, &columns.region, &bars.region));
    EXPECT_EQ(regionNumRects(&grown.region), 1600);
}

TEST(RegionTest, PositionAndSizeFormCapsAt16Bits)
{
    struct Case
    {
        int x, y, width, height;
        Boxes expected;
    };
    // The far edge is cut at 32767: 32000 + 1000 would be 33000. A box that starts at 32767 has no
    // width left after the cut, so the result is empty. The last row lies inside the range and
    // comes through as given.
    const std::vector<Case> cases = {
        {32000, 0, 1000, 10, {{32000, 0, 32767, 10}}},
        {0, 32760, 10, 100, {{0, 32760, 10, 32767}}},
        {32767, 0, 5, 5, {}},
        {-10, -10, 20, 20, {{-10, -10, 10, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        OwnedRegion empty;
        OwnedRegion result;
        ASSERT_TRUE(regionUnionRect(&result.region, &empty.region, c.x, c.y, c.width, c.height, 1));
        EXPECT_EQ(boxesOf(result.region), c.expected);
        EXPECT_TRUE(regionIsValid(&result.region));
    }
    // regionFromRects caps the same way.
    const RegionRect rect{32000, 0, 1000, 10};
    // The region returned belongs to the caller, who releases it with regionDestroy.
    Region* fromRects = regionFromRects(1, &rect, 0);
    EXPECT_EQ(boxesOf(*fromRects), (Boxes{{32000, 0, 32767, 10}}));
    regionDestroy(fromRects);
}

TEST(RegionTest, FromRectsValidatesUnorderedInput)
{
    // Position and size, out of order and overlapping: the third entry becomes the corners 5,5 and
    // 15,15. The last has no width and must add nothing.
    const std::vector<RegionRect> rects = {{10, 10, 10, 10}, {0, 0, 10, 10}, {5, 5, 10, 10}, {50, 0, 0, 10}};
    Region* region = regionFromRects(static_cast<int>(rects.size()), rects.data(), 0);
    // Built by uniting the same areas as corner boxes, a second route to the same region.
    OwnedRegion expected({{0, 0, 10, 10}, {5, 5, 15, 15}, {10, 10, 20, 20}});
    EXPECT_TRUE(regionIsValid(region));
    EXPECT_TRUE(regionsEqual(region, &expected.region));
    regionDestroy(region);
}

TEST(RegionTest, PrintWritesHeaderAndOptionallyEachBox)
{
    OwnedRegion region({{0, 0, 10, 10}, {20, 0, 30, 10}});
    std::FILE* saved = stderr;
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // regionPrint writes to stderr, so the stream is swapped for a temporary file during the two
    // calls and put back before that file is closed.
    stderr = capture;
    const int printed = regionPrint(&region.region, 0);
    regionPrint(&region.region, 1);
    stderr = saved;
    std::rewind(capture);
    char text[512] = {};
    const std::size_t length = std::fread(text, 1, sizeof(text) - 1, capture);
    std::fclose(capture);
    // The return value is the number of boxes.
    EXPECT_EQ(printed, 2);
    // Boxes are printed as position and size, not corners: the second one, 20 to 30 across,
    // appears as 20 0 10 10. The first header comes from the call without boxes, the rest from the
    // call with them.
    EXPECT_EQ(std::string(text, length), "    num: 2 size: 8: extents x,y,w,h: 0 0 30 10\n"
                                         "    num: 2 size: 8: extents x,y,w,h: 0 0 30 10\n"
                                         "    Rect1 x,y,w,h: 0 0 10 10 \n"
                                         "    Rect2 x,y,w,h: 20 0 10 10 \n");
}

TEST(RegionTest, TwoThreadsComputeRegionsAtOnce)
{
    // One thread runs out of memory on purpose while the other works: the
    // allocation of each thread is its own, and neither disturbs the other.
    std::mutex mutex;
    std::condition_variable ready;
    int waiting = 0;
    // Holds each thread until both have arrived, so their work overlaps. The condition is checked
    // under the lock, so a wake-up with one thread still missing does not let the other go.
    auto startTogether = [&]() {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        ready.notify_all();
        ready.wait(lock, [&]() { return waiting == 2; });
    };
    // Subtracts one region from another in 300 rounds and keeps each result. The coordinates
    // depend on the round and the index alone, so two runs with enough memory must agree exactly.
    auto work = [&](bool failing, std::vector<Boxes>* results, int* failures) {
        startTogether();
        // Installed inside the thread because the allocation function applies to the calling
        // thread. Zero makes each request fail; 1 << 30 is more than the rounds can use up.
        FailingHeap heap(failing ? 0 : 1 << 30);
        for (int round = 0; round < 300; ++round) {
            OwnedRegion a;
            OwnedRegion b;
            for (int i = 0; i < 12; ++i) {
                // For round 1 and i 2 this gives x (7 + 26) % 97 = 33 and y 22, a box of 9 by 7.
                // Results are not checked here because the failing thread is expected to fail in
                // these calls too; the subtraction then reports it.
                regionUnionRect(&a.region, &a.region, (round * 7 + i * 13) % 97, (i * 11) % 53, 9, 7, 1);
                regionUnionRect(&b.region, &b.region, (round * 5 + i * 17) % 89, (i * 19) % 61, 11, 5, 1);
            }
            OwnedRegion result;
            if (!regionSubtract(&result.region, &a.region, &b.region))
                ++*failures;
            // Each thread has its own vector and counter, so no lock is needed; they are read
            // after both threads have been joined.
            results->push_back(boxesOf(result.region));
        }
    };
    std::vector<Boxes> failingResults;
    std::vector<Boxes> workingResults;
    int failingCount = 0;
    int workingCount = 0;
    std::thread failingThread(work, true, &failingResults, &failingCount);
    std::thread workingThread(work, false, &workingResults, &workingCount);
    failingThread.join();
    workingThread.join();
    EXPECT_EQ(workingCount, 0);
    EXPECT_GT(failingCount, 0);

    std::vector<Boxes> alone;
    int aloneFailures = 0;
    // Counts as the missing partner: the single run raises the count to 2 and goes straight on.
    // Left at 2 from before, it would reach 3 and wait for good.
    waiting = 1;
    work(false, &alone, &aloneFailures);
    EXPECT_EQ(aloneFailures, 0);
    // The thread that worked beside the failing one must have produced the same 300 box lists as a
    // run alone.
    EXPECT_EQ(workingResults, alone);
}
