// The grid pipeline: its source adapter's per-slice groups, the grid
// reassembler's frame from slice geometries, and the grid factory's graph.
#include "RecordingDisplayModel.h"
#include "SliceImages.h"
#include "VideoGraphKit.h"

#include "core/LogCapture.h"
#include "core/ZindraRegistry.h"
#include "muvra/Framework.h"
#include "video/GridConsumerFactory.h"
#include "video/GridReassembler.h"
#include "video/GridSourceAdapter.h"
#include "video/MuvraMediaConsumer.h"
#include "video/VideoRendererAdapter.h"
#include "video/VideoStreamAdapter.h"

#include <gtest/gtest.h>

#include <climits>

using namespace VideoKit;

namespace {

// Tests the grid pipeline piece by piece. Raw payloads go through the source adapter into a
// recorder, decoded images go through the reassembler and renderer into the display model, and the
// factory's graph is only inspected, with no media sent. Unlike the plain reassembler's shared
// geometry object, the grid reassembler is given one trailer per slice, and a frame needs these
// before the round arrives.
class GridPipelineTest : public ::testing::Test
{
protected:
    void SetUp() override { Muvra::begin(); }
    void TearDown() override
    {
        // Registered objects are let go while the framework is still up, since a factory among
        // them may hold tasks.
        Zindra::ZindraRegistry::instance()->removeAll();
        Muvra::end();
    }
};

SliceTrailerPtr trailer(int x, int y, int w, int h, int index, int tag = 0)
{
    auto t = std::make_shared<SliceTrailer>();
    *t = SliceTrailer{x, y, w, h, index, 0, tag};
    return t;
}

} // namespace

TEST_F(GridPipelineTest, SlicesGoOutOnTheGroupOfTheirIndexAndHostilePayloadsAreDropped)
{
    QxTest::LogCapture log;
    auto* adapter = new GridSourceAdapter("vidadp-grid", 3);
    auto* recorder = new PinRecorder("vidadp-grid-rec", 3, "video", "Video");
    for (int i = 0; i < 3; ++i)
        Muvra::connect(adapter, "out" + std::to_string(i), "video", "video", "in" + std::to_string(i), recorder);
    RunningGraph graph(adapter);
    // Three of the seven get through: index 2 with {1}, index 0 with {2} and index 1 with {6, 6}.
    // The 27 bytes are too short to hold a trailer, and the indices 3, -1 and INT_MIN lie outside
    // 0 to 2.
    std::vector<std::vector<uint8_t>> payloads = {
        slicePayload({1}, 0, 0, 8, 8, 2, 0),       slicePayload({2}, 0, 0, 8, 8, 0, 0),
        std::vector<uint8_t>(27, 1),               slicePayload({3}, 0, 0, 8, 8, 3, 0),
        slicePayload({4}, 0, 0, 8, 8, -1, 0),      slicePayload({5}, 0, 0, 8, 8, INT_MIN, 0),
        slicePayload({6, 6}, 0, 0, 8, 8, 1, 9),
    };
    for (auto& p : payloads)
        adapter->onHandleMedia(p.data(), int32_t(p.size()));
    ASSERT_TRUE(recorder->waitFor(3));
    graph.stop();
    auto arrivals = recorder->arrivals();
    ASSERT_EQ(arrivals.size(), 3u);
    // The order of arrival across pins is not fixed. One arrival is expected per pin, so sorting
    // by pin gives a definite order.
    std::sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.pin < b.pin; });
    // The bytes arrive without the trailer that slicePayload appended.
    EXPECT_EQ(arrivals[0].bytes, (std::vector<uint8_t>{2}));
    EXPECT_EQ(arrivals[1].bytes, (std::vector<uint8_t>{6, 6}));
    EXPECT_EQ(arrivals[2].bytes, (std::vector<uint8_t>{1}));
    EXPECT_EQ(log.count("has no trailer"), 1u);
    EXPECT_EQ(log.count("outside the 3 slices"), 3u);
    // Too many slices are refused with a thrown std::string, which a handler for std::exception
    // would not catch.
    EXPECT_THROW(GridSourceAdapter("vidadp-grid33", 33), std::string);
}

TEST_F(GridPipelineTest, TheFrameSpansTheSlicesAndOnlySlicesThatFitArePlaced)
{
    AdapterSession session;
    const std::vector<uint8_t> lumas = {40, 100, 160, 220};
    auto run = [&](const std::vector<SliceTrailerPtr>& geometry, const std::vector<std::pair<int, int>>& decoded) {
        // All runs share one model whose count goes on rising, so each waits for one frame more
        // than it found at its start.
        const int before = session.model.frameCount();
        auto* source = new SliceSource("grid-src", 4);
        auto* reassembler = new GridReassembler("gridreassembler-t", 4);
        auto* renderer = new VideoRendererAdapter("vidrend-grid");
        for (int i = 0; i < 4; ++i)
            Muvra::connect(source, "out", "image" + std::to_string(i), "image" + std::to_string(i), "in", reassembler);
        Muvra::connect(reassembler, "out", "image", "image", "in", renderer);
        renderer->registerObserver("DisplayModelAdapter", std::make_shared<Receiver::VideoStreamAdapter>(&session));
        RunningGraph graph(source);
        for (auto& t : geometry)
            reassembler->setSliceGeometry(t);
        std::vector<Media_Image_Raw*> round;
        for (size_t i = 0; i < decoded.size(); ++i)
            round.push_back(flatSlice(uint32_t(decoded[i].first), uint32_t(decoded[i].second), lumas[i], 90, 200, 0));
        source->addRound(round);
        source->suggestProduction();
        return session.model.waitForFrames(before + 1);
    };
    // 2 x 2 grid and bands give the largest right and bottom edges.
    ASSERT_TRUE(run({trailer(0, 0, 8, 6, 0), trailer(8, 0, 8, 6, 1), trailer(0, 6, 8, 6, 2), trailer(8, 6, 8, 6, 3)},
                    {{8, 6}, {8, 6}, {8, 6}, {8, 6}}));
    // Largest right edge 8 + 8 = 16, largest bottom edge 6 + 6 = 12.
    EXPECT_EQ(session.model.width(), 16);
    EXPECT_EQ(session.model.height(), 12);
    const auto pixels = session.model.pixels();
    // x 9, y 7 lies in slice 3, which covers columns 8 to 15 and rows 6 to 11 and has luma 220.
    EXPECT_EQ(std::memcmp(&pixels[(7 * 16 + 9) * 4], bgraOf(220, 90, 200).data(), 4), 0);
    ASSERT_TRUE(run({trailer(0, 0, 16, 3, 0), trailer(0, 3, 16, 3, 1), trailer(0, 6, 16, 3, 2), trailer(0, 9, 16, 3, 3)},
                    {{16, 3}, {16, 3}, {16, 3}, {16, 3}}));
    EXPECT_EQ(session.model.height(), 12);
    // A decoded slice larger than its geometry is dropped; one beyond the
    // frame (a forged position) is skipped; the rest still make a frame.
    QxTest::LogCapture log;
    ASSERT_TRUE(run({trailer(0, 0, 8, 6, 0), trailer(8, 0, 8, 6, 1), trailer(0, 6, 8, 6, 2), trailer(8, 6, 8, 6, 3)},
                    {{8, 6}, {8, 12}, {8, 6}, {8, 6}}));
    // At x -8 slice 3 ends at column 0, but slice 1 still gives the width 16 and slice 2 the
    // height 12, so the frame keeps its size and only slice 3 is left out.
    EXPECT_TRUE(run({trailer(0, 0, 8, 6, 0), trailer(8, 0, 8, 6, 1), trailer(0, 6, 8, 6, 2), trailer(-8, 6, 8, 6, 3)},
                    {{8, 6}, {8, 6}, {8, 6}, {8, 6}}));
    EXPECT_TRUE(log.contains("GridReassembler::State::doProcess: slice 3 does not lie within the"));
    // Geometries that give no usable frame are refused, and so are frames
    // beyond 8192 a side or 7680x4320 pixels in all.
    const std::vector<SliceTrailerPtr> bad = {trailer(INT_MAX, 0, INT_MAX, 6, 3), trailer(0, 0, 8, 1 << 20, 3),
                                              trailer(-100, -100, 8, 6, 3), trailer(0, 0, 8193, 6, 3),
                                              trailer(0, 0, 7681, 4320, 3)};
    // The capture still holds lines from the runs above; the exact count below must cover only the
    // loop.
    log.clear();
    for (const SliceTrailerPtr& geometry : bad) {
        auto* reassembler = new GridReassembler("gridreassembler-bad", 1);
        // The trailers were built with index 3, but this reassembler has a single slice, so only
        // index 0 reaches the size check.
        geometry->sliceIndex = 0;
        reassembler->setSliceGeometry(geometry);
        // This task was never put into a graph, so it is destroyed by hand.
        Muvra::destroy(reassembler);
    }
    EXPECT_EQ(log.count("slice geometry gives no usable frame"), bad.size());
}

TEST_F(GridPipelineTest, TheGridFactoryRoutesSlicesByGroup)
{
    // The function returns a null adapter: building the graph needs no Ice connection.
    auto factory = MediaStream::GridConsumerFactory::create(9, [](bool) { return Ice::ObjectAdapterPtr(); });
    AdapterSession session;
    factory->createMediaPipeline("g", std::make_shared<Receiver::VideoStreamAdapter>(&session), 9, 3);
    std::vector<std::string> names;
    for (Muvra::Task* task : factory->tasks())
        names.push_back(task->getName());
    // One decoder per slice, with the index after the consumer's name "g". The comparison also
    // fixes the order in which tasks() lists them.
    EXPECT_EQ(names, (std::vector<std::string>{"gridreassemblerg", "vidadpg", "vidrendg", "umcdecoderg0",
                                               "umcdecoderg1", "umcdecoderg2"}));
    std::vector<std::string> groups;
    Muvra::findTask("vidadpg")->getOutputGroups(groups);
    EXPECT_EQ(groups, (std::vector<std::string>{"out0", "out1", "out2"}));
    // The first factory is still alive, so its id 9 is taken.
    EXPECT_ANY_THROW(MediaStream::GridConsumerFactory::create(9));
}
