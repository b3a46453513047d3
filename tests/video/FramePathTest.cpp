// Decoded slices through the frame reassembler and the renderer adapter into
// the display model.
#include "RecordingDisplayModel.h"
#include "SliceImages.h"
#include "VideoGraphKit.h"

#include "core/LogCapture.h"
#include "muvra/Framework.h"
#include "video/FrameReassembler.h"
#include "video/VideoRendererAdapter.h"
#include "video/VideoStreamAdapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace VideoKit;

namespace {

// Sends rounds of flat-coloured slices through a running graph and checks the frames that reach
// the display model. A round holds one image per slice; the reassembler places the images by the
// geometry published before, and the renderer hands the finished frame to its observers, one of
// which feeds the model. The graph works asynchronously, so tests wait for a frame count or a log
// line, or take the graph down, before they read results. A rectangle serves as a place in the
// frame or, where only w and h count, as the size of a decoded slice.
struct Rect
{
    int x, y, w, h;
};

class FramePathTest : public ::testing::Test
{
protected:
    // Each FramePath lives in a test body, so its graph is gone before TearDown ends the
    // framework.
    void SetUp() override { Muvra::begin(); }
    void TearDown() override { Muvra::end(); }
};

// Slice source → reassembler → renderer adapter → stream adapter → model.
class FramePath
{
public:
    explicit FramePath(int slices)
    {
        source = new SliceSource("slicesrc", slices);
        // Gets the same mutex that publish() locks around the geometry notice.
        reassembler = new FrameReassembler("framereassembler1", slices, lock);
        renderer = new VideoRendererAdapter("vidrend1");
        // Pin i carries slice i, so the position of an image in a round decides which place it
        // takes.
        for (int i = 0; i < slices; ++i)
            Muvra::connect(source, "out", "image" + std::to_string(i), "image" + std::to_string(i), "in",
                           reassembler);
        Muvra::connect(reassembler, "out", "image", "image", "in", renderer);
        renderer->registerObserver("DisplayModelAdapter", std::make_shared<Receiver::VideoStreamAdapter>(&session));
        // Comes last, when all tasks are connected: the graph runs from here on, and tests send
        // rounds without starting it.
        graph.reset(new RunningGraph(source));
    }
    // The graph must go while the session and the lock it works with still exist. Declaring graph
    // as the last member gives the same order.
    ~FramePath() { graph.reset(); }
    // Tells the reassembler the geometry of the given places.
    void publish(const std::vector<Rect>& places)
    {
        auto geometry = std::make_shared<SliceGeometry>(int32_t(places.size()));
        for (size_t i = 0; i < places.size(); ++i) {
            auto t = std::make_shared<SliceTrailer>();
            *t = SliceTrailer{places[i].x, places[i].y, places[i].w, places[i].h, int32_t(i), 0, 0};
            geometry->m_slices[i] = t;
        }
        lock->lock(); // as the source adapter does: the notice comes under the lock
        reassembler->onGeometryChanged(geometry);
        lock->unlock();
    }
    // One round of flat slices of the given sizes; slice i has luma lumas[i].
    void sendRound(const std::vector<Rect>& places, const std::vector<uint8_t>& lumas, std::vector<int64_t> frames)
    {
        // The vectors are indexed without checks, so lumas and frames need at least as many
        // entries as places. The chroma values 90 and 200 must match those in expectPlaces.
        std::vector<Media_Image_Raw*> round;
        for (size_t i = 0; i < places.size(); ++i)
            round.push_back(flatSlice(uint32_t(places[i].w), uint32_t(places[i].h), lumas[i], 90, 200, frames[i]));
        source->addRound(std::move(round));
        source->suggestProduction();
    }
    // The colour of each slice's place in the model: every pixel of the
    // place equals the conversion of its slice's colour, alpha 0.
    void expectPlaces(const std::vector<Rect>& places, const std::vector<uint8_t>& lumas)
    {
        // Reads the frame the model holds now, so callers wait for it first. Places have to lie
        // inside that frame, as the index is not checked.
        const int width = session.model.width();
        const auto pixels = session.model.pixels();
        for (size_t i = 0; i < places.size(); ++i) {
            const auto expected = bgraOf(lumas[i], 90, 200);
            int wrong = 0;
            // Wrong pixels are counted, which gives one failure per slice instead of one per
            // pixel. In a frame 16 wide, the pixel at x 9, y 7 starts at byte (7 * 16 + 9) * 4 =
            // 484.
            for (int y = places[i].y; y < places[i].y + places[i].h; ++y)
                for (int x = places[i].x; x < places[i].x + places[i].w; ++x)
                    wrong += std::memcmp(&pixels[size_t(y * width + x) * 4], expected.data(), 4) != 0;
            EXPECT_EQ(wrong, 0) << "slice " << i;
            // Makes sure that the reference colour itself has alpha 0; only then does the
            // four-byte comparison above prove it for the frame.
            EXPECT_EQ(expected[3], 0);
        }
    }

    AdapterSession session;
    std::shared_ptr<Tolm::Mutex> lock = std::make_shared<Tolm::Mutex>();
    SliceSource* source = nullptr;
    FrameReassembler* reassembler = nullptr;
    VideoRendererAdapter* renderer = nullptr;
    std::unique_ptr<RunningGraph> graph;
};

} // namespace

TEST_F(FramePathTest, SlicesArePlacedWhereTheGeometrySays)
{
    struct Case
    {
        const char* what;
        std::vector<Rect> places;
        int width, height;
    };
    // The places of each case fill the whole frame. In the last one, 5 + 3 columns and 3 + 3 rows
    // give 8 x 6, with slices that start at odd offsets.
    const std::vector<Case> cases = {
        {"2 x 2 grid", {{0, 0, 8, 6}, {8, 0, 8, 6}, {0, 6, 8, 6}, {8, 6, 8, 6}}, 16, 12},
        {"four bands", {{0, 0, 16, 3}, {0, 3, 16, 3}, {0, 6, 16, 3}, {0, 9, 16, 3}}, 16, 12},
        {"odd widths", {{0, 0, 5, 3}, {5, 0, 3, 3}, {0, 3, 5, 3}, {5, 3, 3, 3}}, 8, 6},
    };
    // Four different values, so that two swapped slices are noticed.
    const std::vector<uint8_t> lumas = {40, 100, 160, 220};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new path per case starts with a new model, so the first frame waited for belongs to
        // this case.
        FramePath path(4);
        path.publish(c.places);
        path.sendRound(c.places, lumas, {0, 0, 0, 0});
        ASSERT_TRUE(path.session.model.waitForFrames(1));
        EXPECT_EQ(path.session.model.width(), c.width);
        EXPECT_EQ(path.session.model.height(), c.height);
        path.expectPlaces(c.places, lumas);
    }
}

namespace {

// Keeps the first pixel's blue byte of every image it is handed.
class FirstPixels : public MediaStream::IVideoStreamObserver
{
public:
    void updateResolution(int32_t width, int32_t height) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    }
    void updateData(const uint8_t* data, int32_t size) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back("data " + std::to_string(size));
        // This pixel belongs to the slice at the frame's top left corner. The data is not kept
        // beyond the call, only this byte.
        blues.push_back(data[0]);
    }
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<uint8_t> blues;
};

const std::vector<Rect> kGrid = {{0, 0, 8, 6}, {8, 0, 8, 6}, {0, 6, 8, 6}, {8, 6, 8, 6}};

// Waits (yielding) until the log holds the text; false after a minute.
bool waitForLog(const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!QxTest::LogCapture::contains(text))
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::yield();
    return true;
}

uint8_t lumaOfFrame(int64_t frame)
{
    // Gives each frame number its own brightness: 0 becomes 20, 2 becomes 100, 3 becomes 140.
    // Numbers above 5 no longer fit: 6 would give 260 and wrap to 4.
    return uint8_t(20 + 40 * frame);
}

} // namespace

TEST_F(FramePathTest, NothingIsAssembledBeforeTheGeometryIsKnown)
{
    QxTest::LogCapture log;
    FramePath path(4);
    path.sendRound(kGrid, {1, 2, 3, 4}, {0, 0, 0, 0});
    // The first round must have been processed before the geometry is published. Otherwise it
    // could still be assembled, and the count of exactly one frame below would fail.
    ASSERT_TRUE(waitForLog("FrameReassembler::doProcess: slice geometry not set"));
    path.publish(kGrid);
    path.sendRound(kGrid, {50, 60, 70, 80}, {1, 1, 1, 1});
    ASSERT_TRUE(path.session.model.waitForFrames(1));
    EXPECT_EQ(path.session.model.frameCount(), 1);
    path.expectPlaces(kGrid, {50, 60, 70, 80});
}

TEST_F(FramePathTest, OnlySlicesOfOneFrameNumberAreAssembledTogether)
{
    FramePath path(4);
    auto pixels = std::make_shared<FirstPixels>();
    path.renderer->registerObserver("Recorder", pixels);
    path.publish(kGrid);
    // The decoder of slice 1 lost frame 1: its pin runs one frame ahead.
    const std::vector<std::vector<int64_t>> rounds = {{0, 0, 0, 0}, {1, 2, 1, 1}, {2, 3, 2, 2}, {3, 4, 3, 3}};
    for (const auto& frames : rounds) {
        std::vector<uint8_t> lumas;
        // Brightness follows the frame number, so a frame mixed from two numbers would show two
        // colours.
        for (int64_t f : frames)
            lumas.push_back(lumaOfFrame(f));
        path.sendRound(kGrid, lumas, frames);
    }
    ASSERT_TRUE(path.session.model.waitForFrames(3));
    path.graph.reset(); // every round has been processed
    // Exactly three can be checked only now; while the graph ran, a further frame could still have
    // been on its way.
    EXPECT_EQ(path.session.model.frameCount(), 3);
    const std::vector<uint8_t> expected = {bgraOf(lumaOfFrame(0), 90, 200)[0], bgraOf(lumaOfFrame(2), 90, 200)[0],
                                           bgraOf(lumaOfFrame(3), 90, 200)[0]};
    EXPECT_EQ(pixels->blues, expected);
    path.expectPlaces(kGrid, std::vector<uint8_t>(4, lumaOfFrame(3)));
}

TEST_F(FramePathTest, ForgedGeometriesNeverWriteOutsideTheFrame)
{
    struct Case
    {
        const char* what;
        std::vector<Rect> places;  // as the trailers say
        std::vector<Rect> decoded; // the decoded slices' sizes (x, y unused)
        // True: the geometry is accepted, and a frame is made although one slice does not fit.
        // False: the geometry is refused as a whole, and the reassembler goes on as if none had
        // been set.
        bool assembled;
    };
    // The refused sizes fail for different reasons: two widths of INT32_MAX have a sum beyond 32
    // bits, 1 << 20 rows are 1048576, and 8192 + 8 columns pass the frame limit by 8.
    const std::vector<Case> cases = {
        {"slice beyond the right edge", {{0, 0, 8, 6}, {12, 0, 8, 6}}, {{0, 0, 8, 6}, {0, 0, 8, 6}}, true},
        {"negative position", {{-4, 0, 8, 6}, {8, 0, 8, 6}}, {{0, 0, 8, 6}, {0, 0, 8, 6}}, true},
        {"decoded slice larger than its place", {{0, 0, 8, 6}, {8, 0, 8, 6}}, {{0, 0, 8, 6}, {0, 0, 8, 12}}, true},
        {"widths that overflow", {{0, 0, INT32_MAX, 6}, {1, 0, INT32_MAX, 6}}, {{0, 0, 8, 6}, {0, 0, 8, 6}}, false},
        {"huge frame", {{0, 0, 8, 1 << 20}, {8, 0, 8, 6}}, {{0, 0, 8, 6}, {0, 0, 8, 6}}, false},
        {"wider than the frame limit", {{0, 0, 8192, 6}, {8192, 0, 8, 6}}, {{0, 0, 8, 6}, {0, 0, 8, 6}}, false},
        {"negative sizes", {{0, 0, -8, 6}, {8, 0, 8, -6}}, {{0, 0, 8, 6}, {0, 0, 8, 6}}, false},
    };
    const std::vector<Rect> good = {{0, 0, 8, 6}, {8, 0, 8, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QxTest::LogCapture log;
        FramePath path(2);
        path.publish(c.places);
        path.sendRound(c.decoded, {60, 120}, {0, 0});
        if (!c.assembled) {
            EXPECT_TRUE(log.contains("slice geometry gives no usable frame"));
            // As above, the round has to be dropped before the good geometry arrives, or it would
            // yield a second frame.
            ASSERT_TRUE(waitForLog("FrameReassembler::doProcess: slice geometry not set"));
            path.publish(good);
            path.sendRound(good, {60, 120}, {1, 1});
        }
        ASSERT_TRUE(path.session.model.waitForFrames(1));
        EXPECT_EQ(path.session.model.frameCount(), 1);
        // With a slice left out, its place has no known colour, so only the log is checked. After
        // a refusal, the full picture proves that the reassembler has recovered.
        if (c.assembled)
            EXPECT_TRUE(log.contains("does not lie within the"));
        else
            path.expectPlaces(good, {60, 120});
    }
}

TEST_F(FramePathTest, TheRendererAnnouncesEachNewSizeAndAgainAfterAStart)
{
    QxTest::LogCapture log;
    FramePath path(1);
    auto calls = std::make_shared<FirstPixels>();
    path.renderer->registerObserver("Recorder", calls);
    // The duplicate is refused; getObserver below still returns the first recorder.
    path.renderer->registerObserver("Recorder", std::make_shared<FirstPixels>());
    EXPECT_TRUE(log.contains("VideoRendererAdapter::State::registerObserver - duplicated observer name (Recorder) "));
    EXPECT_EQ(path.renderer->getObserver("Recorder"), calls);
    EXPECT_EQ(path.renderer->getObserver("absent"), nullptr);
    EXPECT_TRUE(log.contains("VideoRendererAdapter::State::getObserver - observer name not found (absent) "));

    const std::vector<Rect> small = {{0, 0, 4, 2}}, large = {{0, 0, 6, 2}};
    path.publish(small);
    path.sendRound(small, {30}, {0});
    // Same size as the round before, so the observer gets data but no second size call.
    path.sendRound(small, {30}, {1});
    // Both small frames must be through before the geometry changes, as rounds still in the graph
    // would meet the large one.
    ASSERT_TRUE(path.session.model.waitForFrames(2));
    path.publish(large);
    path.sendRound(large, {30}, {2});
    ASSERT_TRUE(path.session.model.waitForFrames(3));
    // The size stays 6 x 2 across the restart, yet the observer is told it again, which is why
    // "size 6x2" stands twice in the expected list.
    path.graph->stop();
    path.graph->start();
    path.publish(large);
    path.sendRound(large, {30}, {3});
    ASSERT_TRUE(path.session.model.waitForFrames(4));
    path.graph.reset(); // the last image has reached every observer
    std::lock_guard<std::mutex> lock(calls->mutex);
    // 4 × 2 BGRA rows padded to 16 bytes; 6 × 2 to 24.
    EXPECT_EQ(calls->calls, (std::vector<std::string>{"size 4x2", "data 32", "data 32", "size 6x2", "data 48",
                                                       "size 6x2", "data 48"}));
}
