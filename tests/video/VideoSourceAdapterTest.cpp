// The video source, its unsliced and sliced adapters and the slice
// bookkeeping that publishes the geometry of a sliced stream.
#include "VideoGraphKit.h"

#include "core/LogCapture.h"
#include "muvra/Framework.h"
#include "video/MuvraVideoSource.h"
#include "video/SlicedVideoSourceAdapter.h"
#include "video/VideoPayloadQueue.h"
#include "video/VideoSourceAdapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <future>
#include <thread>

using namespace VideoKit;

namespace {

// Brackets each test with Muvra::begin and Muvra::end. Graphs held as locals of a test body are
// destroyed before TearDown runs, so none outlives the framework.
class SourceAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override { Muvra::begin(); }
    void TearDown() override { Muvra::end(); }
};

// A sliced adapter of n slices feeding a recorder, running.
struct SlicedRig
{
    explicit SlicedRig(int slices, const std::string& name = "slicedadp")
        : adapter(new SlicedVideoSourceAdapter(name, slices, lock)),
          recorder(new PinRecorder(name + "-rec", slices, "video", "Video"))
    {
        // The observer is added and all pins are connected before the graph starts, so the first
        // complete frame already finds its listener and each slice its own input group.
        adapter->addGeometryObserver(&observer);
        for (int i = 0; i < slices; ++i)
            Muvra::connect(adapter, "out", "video" + std::to_string(i), "video", "in" + std::to_string(i), recorder);
        graph.reset(new RunningGraph(adapter));
    }
    void send(const std::vector<uint8_t>& payload) { adapter->onHandleMedia(payload.data(), int32_t(payload.size())); }
    // Slice i of frame f in a row of 16 × 16 slices.
    void slice(int index, int frame, uint8_t fill = 0x55)
    {
        send(slicePayload(std::vector<uint8_t>(10, fill), 16 * index, 0, 16, 16, index, frame));
    }
    // Members are initialised in the order of their declaration, and the constructor hands this
    // lock to the adapter, so it has to stay above it.
    std::shared_ptr<Tolm::Mutex> lock = std::make_shared<Tolm::Mutex>();
    SlicedVideoSourceAdapter* adapter;
    PinRecorder* recorder;
    GeometryRecorder observer;
    // Declared last and therefore destroyed first: the graph is stopped and destroyed while the
    // observer and the lock still exist.
    std::unique_ptr<RunningGraph> graph;
};

} // namespace

TEST_F(SourceAdapterTest, SourceFansOutInNameOrderAndKeepsTheFirstOfADuplicateName)
{
    struct Observer : MediaStream::IMuvraVideoSourceObserver
    {
        Observer(std::vector<std::string>& calls, std::string name) : calls(calls), name(std::move(name)) {}
        void onHandleMedia(const uint8_t*, int32_t size) override { calls.push_back(name + std::to_string(size)); }
        std::vector<std::string>& calls;
        std::string name;
    };
    QxTest::LogCapture log;
    std::vector<std::string> calls;
    Observer b(calls, "b"), a(calls, "a"), second(calls, "x");
    MediaStream::MuvraVideoSource source;
    source.registerObserver("SlicedVideoSourceAdapter", &b);
    source.registerObserver("VideoSourceAdapter", &a);
    source.registerObserver("VideoSourceAdapter", &second);
    uint8_t byte = 0;
    source.handleMedia(&byte, 1);
    // "S" sorts before "V", so b hears the payload first. The observer x, registered under a name
    // already taken, is missing from the list.
    EXPECT_EQ(calls, (std::vector<std::string>{"b1", "a1"}));
    EXPECT_TRUE(log.contains("MuvraVideoSource::registerObserver - duplicated observer name (VideoSourceAdapter) "));
    source.unregisterObserver("absent");
    EXPECT_TRUE(log.contains("MuvraVideoSource::unregisterObserver - observer name not found (absent) "));
    source.unregisterObserver("VideoSourceAdapter");
    source.handleMedia(&byte, 2);
    // The refused duplicate does not move up when the name becomes free: a call to a or x after b
    // would have ended the list differently.
    EXPECT_EQ(calls.back(), "b2");
}

TEST_F(SourceAdapterTest, UnslicedPayloadsGoOutWhole)
{
    QxTest::LogCapture log;
    auto* adapter = new VideoSourceAdapter("vidadp-whole");
    auto* recorder = new PinRecorder("vidadp-whole-rec", 1, "video", "Video");
    Muvra::connect(adapter, "out", "video", "video", "in0", recorder);
    std::vector<uint8_t> frame{1, 2, 3, 4, 5};
    adapter->onHandleMedia(frame.data(), 5); // not running yet: dropped and logged
    adapter->onHandleMedia(frame.data(), 5); // dropped silently
    EXPECT_EQ(log.count("VideoSourceAdapter::State::onHandleMedia - Received a frame while the graph was not running"),
              1u);
    {
        RunningGraph graph(adapter);
        adapter->onHandleMedia(frame.data(), 5);
        frame.push_back(6);
        adapter->onHandleMedia(frame.data(), 6);
        ASSERT_TRUE(recorder->waitFor(2));
        auto arrivals = recorder->arrivals();
        EXPECT_EQ(arrivals[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(arrivals[1].bytes, frame);
        EXPECT_EQ(arrivals[0].timestamp, 0);
        // Stopped by hand because the total is checked while the graph object is still in scope.
        // It counts 2, so the two payloads dropped before the start are not included.
        graph.stop();
        EXPECT_TRUE(log.contains("VideoSourceAdapter::State::reset - Total amount of frames processed: 2"));
    }
}

TEST_F(SourceAdapterTest, SlicesGoOutOnTheirPinsWithoutTrailerAndCarryTheirFrameNumber)
{
    SlicedRig rig(3, "slicedadp-pins");
    // The slices are sent in the order 2, 0, 1 and the last belongs to frame 4. An incomplete
    // frame does not hold its slices back, so all three must come out.
    rig.send(slicePayload({7, 7, 7}, 0, 0, 8, 8, 2, 0));
    rig.send(slicePayload({}, 0, 0, 8, 8, 0, 0));
    rig.send(slicePayload({9}, 0, 0, 8, 8, 1, 4));
    ASSERT_TRUE(rig.recorder->waitFor(3));
    auto arrivals = rig.recorder->arrivals();
    // The pins deliver independently of each other, so the arrivals are sorted by pin before they
    // are compared by position.
    std::sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.pin < b.pin; });
    // The payload for pin 0 was nothing but its 28 byte trailer, and it still arrives, as an empty
    // media.
    EXPECT_EQ(arrivals[0].bytes.size(), 0u);
    EXPECT_EQ(arrivals[1].bytes, (std::vector<uint8_t>{9}));
    EXPECT_EQ(arrivals[1].timestamp, 4);
    EXPECT_EQ(arrivals[2].bytes, (std::vector<uint8_t>{7, 7, 7}));
}

TEST_F(SourceAdapterTest, BookkeepingFollowsArrivalSequences)
{
    struct Case
    {
        const char* what;
        int slices;
        std::vector<std::pair<int, int>> arrivals; // slice index, frame number
        int currentFrame;
        uint32_t mask;
        size_t notices;
    };
    // Bit i of the mask stands for slice i. Completing a frame clears the mask and moves on to the
    // next number: with two slices, {0, 7} sets mask 1, {1, 7} completes frame 7, and the state
    // ends at frame 8 with mask 0. In the fourth case {1, 5} discards the bit of frame 4 and
    // leaves only its own, mask 2.
    const std::vector<Case> cases = {
        {"out of order completes frame 0", 2, {{1, 0}, {0, 0}}, 1, 0, 1},
        {"a slice of frame 1 does not publish again", 2, {{1, 0}, {0, 0}, {0, 1}}, 1, 1, 1},
        {"a repeated index only replaces its record", 3, {{0, 0}, {0, 0}, {1, 0}}, 0, 3, 0},
        {"a later frame restarts the count", 2, {{0, 4}, {1, 5}}, 5, 2, 0},
        {"the first complete frame publishes whatever its number", 2, {{0, 7}, {1, 7}}, 8, 0, 1},
        {"thirty-two slices complete a frame", 32, {}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlicedRig rig(c.slices, "slicedadp-book");
        auto arrivals = c.arrivals;
        // An empty list stands for every slice of frame 0 in ascending order, which with 32 slices
        // uses all the bits of the mask.
        if (arrivals.empty())
            for (int i = 0; i < c.slices; ++i)
                arrivals.push_back({i, 0});
        for (auto& a : arrivals)
            rig.slice(a.first, a.second);
        // No waiting is needed here: the bookkeeping is done on the sending thread before
        // onHandleMedia returns.
        EXPECT_EQ(rig.adapter->currentFrame(), c.currentFrame);
        EXPECT_EQ(rig.adapter->receivedMask(), c.mask);
        EXPECT_EQ(rig.observer.notices(), c.notices);
    }
}

TEST_F(SourceAdapterTest, AMismatchIsLoggedAndAStartPublishesAgain)
{
    QxTest::LogCapture log;
    SlicedRig rig(2, "slicedadp-restart");
    rig.slice(0, 4);
    rig.slice(1, 5);
    EXPECT_TRUE(log.contains("  slice 1 current frame 4 slice frame 5"));
    // Slice 1 of frame 5 was kept when the frame changed, so this slice completes frame 5 and
    // gives the first notice.
    rig.slice(0, 5);
    EXPECT_EQ(rig.observer.notices(), 1u);
    rig.graph->stop();
    rig.graph->start();
    // The stream goes on with frame 6 after the restart: its first complete
    // frame publishes the geometry again.
    rig.slice(0, 6);
    rig.slice(1, 6);
    // Within one run later frames publish nothing more, so the second notice can only come from
    // the restart.
    EXPECT_EQ(rig.observer.notices(), 2u);
    EXPECT_EQ(rig.observer.last()->m_slices[1]->x, 16);
}

TEST_F(SourceAdapterTest, HostileTrailersChangeNothing)
{
    QxTest::LogCapture log;
    SlicedRig rig(2, "slicedadp-hostile");
    rig.slice(0, 3);
    const auto geometry = rig.adapter->geometry();
    // Holding the record itself lets the later comparison notice a replacement even if the new
    // record had equal contents.
    const SliceTrailerPtr record0 = geometry->m_slices[0];
    // Seven 32-bit fields make a trailer of 28 bytes, so 27 is one too short. Index 2 is the first
    // beyond two slices. The last payload also names frame 9, which would move the current frame
    // away from 3 if the frame were taken over before the index is checked.
    std::vector<std::vector<uint8_t>> payloads = {
        {},
        std::vector<uint8_t>(27, 0xFF),
        slicePayload({1}, 0, 0, 8, 8, -1, 3),
        slicePayload({1}, 0, 0, 8, 8, 2, 3),
        slicePayload({1}, 0, 0, 8, 8, INT_MAX, 3),
        slicePayload({1}, 0, 0, 8, 8, INT_MIN, 9),
    };
    for (auto& p : payloads)
        rig.adapter->onHandleMedia(p.data(), int32_t(p.size()));
    uint8_t byte = 0;
    rig.adapter->onHandleMedia(&byte, -5);
    EXPECT_EQ(rig.adapter->currentFrame(), 3);
    EXPECT_EQ(rig.adapter->receivedMask(), 1u);
    EXPECT_EQ(geometry->m_slices[0], record0);
    EXPECT_EQ(geometry->m_slices[1], nullptr);
    // The empty payload, the one of 27 bytes and the negative size count here; the four bad
    // indices count in the next line.
    EXPECT_EQ(log.count("has no trailer"), 3u);
    EXPECT_EQ(log.count("outside the 2 slices"), 4u);
    // A valid slice still completes frame 3 afterwards, and only the two valid slices reach the
    // recorder.
    rig.slice(1, 3);
    ASSERT_TRUE(rig.recorder->waitFor(2));
    EXPECT_EQ(rig.recorder->arrivals().size(), 2u);
}

TEST_F(SourceAdapterTest, SliceCountsTheMaskCannotHoldAreRefused)
{
    // The constructor throws a std::string, which a handler for std::exception would not catch.
    auto lock = std::make_shared<Tolm::Mutex>();
    for (int count : {0, -1, 33, 255})
        EXPECT_THROW(SlicedVideoSourceAdapter("slicedadp-count" + std::to_string(count), count, lock),
                     std::string)
            << count;
}

TEST_F(SourceAdapterTest, AWaitingPayloadIsReleasedAndCounted)
{
    VideoPayloadQueue queue("test::m_queueSpace");
    auto media = [] { return Muvra::createMedia<Muvra::Media>("Video", uint32_t(sizeof(Muvra::Media)), 0u); };
    std::atomic<int> suggested{0};
    auto suggest = [&] { ++suggested; };
    EXPECT_FALSE(queue.release());
    queue.enqueue(media(), "video", suggest);
    EXPECT_EQ(suggested, 0);
    // The queue already holds one item, so this enqueue blocks, which is why it needs a thread of
    // its own. The loop below spins until it is really waiting; a release before that would find
    // nobody and return false.
    std::thread second([&] { queue.enqueue(media(), "video", suggest); });
    while (queue.waiting() == 0)
        std::this_thread::yield();
    EXPECT_EQ(queue.queued(), 1u);
    EXPECT_TRUE(queue.release());
    second.join();
    // The waiting payload asked for the queued one to be produced first: an
    // item left from before a stop of the graph is not stuck.
    EXPECT_EQ(suggested, 1);
    // A release lets the waiting payload in although the first was never taken out, so the queue
    // briefly holds two. The counts below show one payload that waited and two that were enqueued.
    EXPECT_EQ(queue.queued(), 2u);
    uint32_t waited = 0, processed = 0;
    queue.takeCounts(waited, processed);
    EXPECT_EQ(waited, 1u);
    EXPECT_EQ(processed, 2u);
}

namespace {

// Stops the graph from within the bookkeeping of the payload that completes
// a frame: that payload has found the graph running and is not queued yet.
class StopOnNotice : public IFrameGeometryObserver
{
public:
    void onGeometryChanged(SliceGeometryPtr) override
    {
        // An empty function turns the observer off, which lets the last part of a test run without
        // another stop.
        if (stop)
            stop();
    }
    std::function<void()> stop;
};

} // namespace

TEST_F(SourceAdapterTest, APayloadThatFindsTheGraphRunningAsItStopsNeitherWaitsNorOutlivesTheRun)
{
    // With a single slice each payload completes a frame, and the first one after each start gives
    // a notice. So frames 0 and 1 each stop the graph from inside their own onHandleMedia call.
    SlicedRig rig(1, "slicedadp-stopping");
    StopOnNotice stopper;
    stopper.stop = [&] { rig.graph->stop(); };
    rig.adapter->addGeometryObserver(&stopper);
    // The graph stops while frame 0 is on its way to the queue.
    rig.slice(0, 0);
    rig.graph->start();
    // And again after a start: a payload left queued by the last run would
    // make this one wait for space that a stopped graph never gives.
    auto second = std::async(std::launch::async, [&] { rig.slice(0, 1); });
    if (second.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        rig.graph->start(); // a start releases it, so that the test can end
        second.wait();
        FAIL() << "a payload waited on a stopped graph";
    }
    stopper.stop = nullptr;
    rig.graph->start();
    rig.slice(0, 2);
    ASSERT_TRUE(rig.recorder->waitFor(1));
    rig.graph->stop();
    // Neither payload caught by a stop went out in a later run.
    const auto arrivals = rig.recorder->arrivals();
    // waitFor is satisfied by one arrival or more, so the exact count is checked only after the
    // stop. Frame 2 is the only one sent without a stop on its way.
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0].timestamp, 2);
}
