// Region arithmetic against pixman's 16-bit regions, which keep the same
// banded form: unions, intersections and subtractions of the same random
// regions, one thread. Each case holds 64 pairs of regions whose box counts
// lie in a range (1-10, 10-100, 100-500 and the whole 1-500); one item is
// one operation, written into a result region that is reused as a caller
// would. Before a case is timed, every pair's regions and the result of its
// operation are compared with pixman's box by box; a difference fails the
// case with the pair and the box, and the program ends with status 1.
// Target: Region >= 1.0x pixman in operations per second. On a shared
// machine pin it to one core (taskset -c N) and take medians
// (--benchmark_repetitions=5).
#include "display/Region.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace Utilities;

namespace {

enum class BenchOp { Union, Intersect, Subtract };

struct BoxRange
{
    int low;
    int high;
    const char* name;
};

const BoxRange kRanges[] = {{1, 10, "1-10"}, {10, 100, "10-100"}, {100, 500, "100-500"}, {1, 500, "1-500"}};
const BenchOp kOps[] = {BenchOp::Union, BenchOp::Intersect, BenchOp::Subtract};

const char* opName(BenchOp op)
{
    switch (op) {
    case BenchOp::Union:
        return "union";
    case BenchOp::Intersect:
        return "intersect";
    case BenchOp::Subtract:
        return "subtract";
    }
    return "";
}

constexpr int kPairs = 64;
constexpr int kSpan = 1920;

// One region as a list of banded boxes, built by adding random rectangles
// until it holds at least the drawn number of boxes (capped at the range's
// top by dropping the last rectangle that overshoots it).
std::vector<pixman_box16_t> randomRegionBoxes(std::mt19937& random, const BoxRange& range)
{
    std::uniform_int_distribution<int> wanted(range.low, range.high);
    const int target = wanted(random);
    std::uniform_int_distribution<int> position(0, kSpan - 1);
    std::uniform_int_distribution<int> size(1, kSpan / 8);
    pixman_region16_t region;
    pixman_region_init(&region);
    for (int attempt = 0; attempt < 100000 && pixman_region_n_rects(&region) < target; ++attempt) {
        pixman_region16_t grown;
        pixman_region_init(&grown);
        pixman_region_union_rect(&grown, &region, position(random), position(random), unsigned(size(random)),
                                 unsigned(size(random)));
        if (pixman_region_n_rects(&grown) > range.high) {
            pixman_region_fini(&grown);
            continue;
        }
        pixman_region_copy(&region, &grown);
        pixman_region_fini(&grown);
    }
    int count = 0;
    const pixman_box16_t* boxes = pixman_region_rectangles(&region, &count);
    std::vector<pixman_box16_t> result(boxes, boxes + count);
    pixman_region_fini(&region);
    return result;
}

struct RegionCase
{
    std::vector<std::vector<pixman_box16_t>> a;
    std::vector<std::vector<pixman_box16_t>> b;
};

// The same pairs for both libraries, built once per range.
const RegionCase& regionCase(const BoxRange& range)
{
    static std::map<std::string, RegionCase> cases;
    RegionCase& c = cases[range.name];
    if (c.a.empty()) {
        std::mt19937 random(500);
        for (int i = 0; i < kPairs; ++i) {
            c.a.push_back(randomRegionBoxes(random, range));
            c.b.push_back(randomRegionBoxes(random, range));
        }
    }
    return c;
}

// The two libraries behind one face: build a region from banded boxes,
// apply an operation, count boxes, release.
struct OurRegions
{
    using Type = Region;
    static void init(Type* region) { regionInit(region, nullptr, 0); }
    static void build(Type* region, const std::vector<pixman_box16_t>& boxes)
    {
        init(region);
        for (const pixman_box16_t& box : boxes)
            regionUnionRect(region, region, box.x1, box.y1, box.x2, box.y2, 0);
    }
    static void apply(BenchOp op, Type* result, Type* a, Type* b)
    {
        switch (op) {
        case BenchOp::Union:
            regionUnion(result, a, b);
            break;
        case BenchOp::Intersect:
            regionIntersect(result, a, b);
            break;
        case BenchOp::Subtract:
            regionSubtract(result, a, b);
            break;
        }
    }
    static int count(Type* region) { return regionNumRects(region); }
    static void release(Type* region) { regionUninit(region); }
};

struct PixmanRegions
{
    using Type = pixman_region16_t;
    static void init(Type* region) { pixman_region_init(region); }
    static void build(Type* region, const std::vector<pixman_box16_t>& boxes)
    {
        pixman_region_init_rects(region, boxes.data(), int(boxes.size()));
    }
    static void apply(BenchOp op, Type* result, Type* a, Type* b)
    {
        switch (op) {
        case BenchOp::Union:
            pixman_region_union(result, a, b);
            break;
        case BenchOp::Intersect:
            pixman_region_intersect(result, a, b);
            break;
        case BenchOp::Subtract:
            pixman_region_subtract(result, a, b);
            break;
        }
    }
    static int count(Type* region) { return pixman_region_n_rects(region); }
    static void release(Type* region) { pixman_region_fini(region); }
};

std::string caseName(BenchOp op, const BoxRange& range)
{
    return std::string(opName(op)) + "/" + range.name;
}

// The boxes of a region of either library, in their banded order.
std::vector<pixman_box16_t> boxesOf(Region* region)
{
    const RegionBox* boxes = regionRects(region);
    std::vector<pixman_box16_t> result(std::size_t(regionNumRects(region)));
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = {boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2};
    return result;
}

std::vector<pixman_box16_t> boxesOf(pixman_region16_t* region)
{
    int count = 0;
    const pixman_box16_t* boxes = pixman_region_rectangles(region, &count);
    return std::vector<pixman_box16_t>(boxes, boxes + count);
}

std::string boxText(const pixman_box16_t& box)
{
    return "(" + std::to_string(box.x1) + "," + std::to_string(box.y1) + ")-(" + std::to_string(box.x2) + "," +
           std::to_string(box.y2) + ")";
}

// Empty when the two lists hold the same boxes in the same order, else the
// first difference.
std::string boxDifference(const std::vector<pixman_box16_t>& ours, const std::vector<pixman_box16_t>& theirs)
{
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
        const pixman_box16_t& o = ours[i];
        const pixman_box16_t& t = theirs[i];
        if (o.x1 != t.x1 || o.y1 != t.y1 || o.x2 != t.x2 || o.y2 != t.y2)
            return "box " + std::to_string(i) + " is " + boxText(o) + ", pixman's " + boxText(t);
    }
    if (ours.size() != theirs.size())
        return std::to_string(ours.size()) + " boxes, pixman " + std::to_string(theirs.size());
    return {};
}

// A region of the library's, released when it goes.
template <typename Regions> struct HeldRegion
{
    HeldRegion() { Regions::init(&region); }
    ~HeldRegion() { Regions::release(&region); }
    HeldRegion(const HeldRegion&) = delete;
    HeldRegion& operator=(const HeldRegion&) = delete;
    typename Regions::Type region;
};

// Empty when Region builds every pair of the case as pixman does and gives
// pixman's result of the operation on it, box by box; else what differs
// first, with the pair.
std::string differenceFromPixman(BenchOp op, const BoxRange& range)
{
    const RegionCase& c = regionCase(range);
    for (int i = 0; i < kPairs; ++i) {
        HeldRegion<OurRegions> a, b, result;
        HeldRegion<PixmanRegions> pa, pb, presult;
        OurRegions::build(&a.region, c.a[i]);
        OurRegions::build(&b.region, c.b[i]);
        PixmanRegions::build(&pa.region, c.a[i]);
        PixmanRegions::build(&pb.region, c.b[i]);
        std::string difference = boxDifference(boxesOf(&a.region), boxesOf(&pa.region));
        const char* what = "first region";
        if (difference.empty()) {
            difference = boxDifference(boxesOf(&b.region), boxesOf(&pb.region));
            what = "second region";
        }
        if (difference.empty()) {
            OurRegions::apply(op, &result.region, &a.region, &b.region);
            PixmanRegions::apply(op, &presult.region, &pa.region, &pb.region);
            difference = boxDifference(boxesOf(&result.region), boxesOf(&presult.region));
            what = "result";
        }
        if (!difference.empty())
            return caseName(op, range) + " pair " + std::to_string(i) + ", " + what + ": " + difference;
    }
    return {};
}

template <typename Regions> void benchRegions(benchmark::State& state, BenchOp op, BoxRange range)
{
    // pixman's rows are the reference: Region's are checked against it.
    if (std::is_same<Regions, OurRegions>::value) {
        const std::string difference = differenceFromPixman(op, range);
        if (!difference.empty()) {
            state.SkipWithError(("Region differs from pixman: " + difference).c_str());
            return;
        }
    }
    const RegionCase& c = regionCase(range);
    std::vector<typename Regions::Type> a(kPairs);
    std::vector<typename Regions::Type> b(kPairs);
    for (int i = 0; i < kPairs; ++i) {
        Regions::build(&a[i], c.a[i]);
        Regions::build(&b[i], c.b[i]);
    }
    typename Regions::Type result;
    Regions::init(&result);
    int64_t boxes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            Regions::apply(op, &result, &a[i], &b[i]);
            boxes += Regions::count(&result);
        }
    }
    benchmark::DoNotOptimize(boxes);
    Regions::release(&result);
    for (int i = 0; i < kPairs; ++i) {
        Regions::release(&a[i]);
        Regions::release(&b[i]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}

// Prints Region's operations per second against pixman's for every case.
class RegionReporter : public benchpeak::Reporter
{
public:
    void printRatios() const
    {
        if (benchpeak::isChild())
            return;
        std::printf("\nOperations per second, Region / pixman (higher is faster):\n");
        for (BenchOp op : kOps)
            for (const BoxRange& range : kRanges) {
                const std::string name = caseName(op, range);
                const auto ours = m_rates.find("Region/" + name);
                const auto theirs = m_rates.find("Pixman/" + name);
                if (ours == m_rates.end() || theirs == m_rates.end() || theirs->second <= 0)
                    continue;
                std::printf("%-24s %8.2f\n", name.c_str(), ours->second / theirs->second);
            }
        std::fflush(stdout);
    }


protected:
    void caseMeasured(const std::string& name, double itemsPerSecond, bool) override
    {
        m_rates[name] = itemsPerSecond;
    }

private:
    std::map<std::string, double> m_rates;
};

void registerRegionBenchmarks()
{
    for (BenchOp op : kOps)
        for (const BoxRange& range : kRanges) {
            const std::string name = caseName(op, range);
            benchmark::RegisterBenchmark(("Region/" + name).c_str(), benchRegions<OurRegions>, op, range)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("Pixman/" + name).c_str(), benchRegions<PixmanRegions>, op, range)
                ->Unit(benchmark::kMicrosecond);
        }
}

} // namespace

int main(int argc, char** argv)
{
    registerRegionBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegionReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::printf("Target: Region / pixman >= 1.0 for unions, intersections and subtractions.\n");
    benchmark::Shutdown();
    if (reporter.failed()) {
        std::printf("FAILED: a case did not run (see its error above).\n");
        return 1;
    }
    return 0;
}
