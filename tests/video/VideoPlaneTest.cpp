// The video media plane servant and its sink over Ice on loopback: stream
// generations, hand-over to the session's video source, refusals.
#include "core/LogCapture.h"
#include "core/ZindraRegistry.h"
#include "support/IceTestSupport.h"
#include "video/IVideoStreamRecreator.h"
#include "video/IceVideoMediaPlaneSink.h"
#include "video/MuvraVideoSource.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

constexpr int32_t kVideoPlaneSession = 41;

// Stands in for the media control: records the rebuilds.
class RecordingControl : public MediaStream::IVideoStreamRecreator,
                         public Zindra::ZindraObjectT<RecordingControl>
{
public:
    ZINDRA_NAME("MediaControl")
    void recreateVideoStream(int32_t sessionId, int32_t slices) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::to_string(sessionId) + "/" + std::to_string(slices));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// The session's video source, recording the payloads it is handed.
class RecordingSource : public MediaStream::MuvraVideoSource
{
public:
    void handleMedia(const uint8_t* data, int32_t size) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        payloads.emplace_back(data, data + size);
    }
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> payloads;
};

class VideoPlaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control = RecordingControl::create(new RecordingControl);
        source = std::static_pointer_cast<RecordingSource>(std::shared_ptr<MediaStream::MuvraVideoSource>(
            MediaStream::MuvraVideoSource::createById(kVideoPlaneSession, new RecordingSource)));
    }
    void TearDown() override
    {
        if (sink)
            sink->prepareForDelete();
        sink.reset();
        Zindra::ZindraRegistry::instance()->removeAll();
    }
    MediaStream::IMediaPlanePrx plane(const std::string& id)
    {
        return MediaStream::IMediaPlanePrx::uncheckedCast(
            ice.toClient(ice.adapter()->createProxy(Ice::stringToIdentity(id))));
    }
    void makeSink(const std::string& id = "videoplane-41")
    {
        sink = MediaStream::IceVideoMediaPlaneSink::create(ice.adapter(), kVideoPlaneSession, id);
        Zindra::ZindraRegistry::instance(); // the registry holds the sink as well
    }

    QxTest::IceTestPair ice;
    std::shared_ptr<RecordingControl> control;
    std::shared_ptr<RecordingSource> source;
    std::shared_ptr<MediaStream::IceVideoMediaPlaneSink> sink;
};

} // namespace

TEST_F(VideoPlaneTest, GenerationsRebuildOnceAndPayloadsReachTheSource)
{
    QxTest::LogCapture log;
    makeSink();
    auto prx = plane("videoplane-41");
    struct Call
    {
        Ice::LongSeq header;
        int slices;
        Ice::ByteSeq payload;
    };
    const std::vector<Call> calls = {
        {{}, 4, {1}},           // empty header equals the initial one: no rebuild
        {{7, 1}, 4, {2}},       // first generation: rebuild with 4 slices
        {{7, 1}, 9, {3}},       // same header: no rebuild
        {{7, 1}, 9, {}},        // empty payload: compared, not handed on
        {{7, 2}, 0, {4}},       // a later element changes: rebuild, element 0 logged
        {{8}, 33, {5}},         // more slices than the mask holds: generation dropped
        {{8}, 33, {6}},         // still dropped
        {{9}, 32, {7}},         // the next generation goes on
    };
    for (const Call& c : calls)
        prx->sendData(c.header, 0, Ice::Byte(c.slices), c.payload);
    EXPECT_EQ(control->calls, (std::vector<std::string>{"41/4", "41/0", "41/32"}));
    EXPECT_EQ(source->payloads, (std::vector<std::vector<uint8_t>>{{1}, {2}, {3}, {4}, {7}}));
    EXPECT_EQ(log.count("IceVideoMediaPlaneSink::onSendData: generation change - 7"), 2u);
    EXPECT_TRUE(log.contains("33 slices per frame are more than 32"));
}

TEST_F(VideoPlaneTest, APayloadWithoutVideoSourceIsLoggedAndTheCallSucceeds)
{
    QxTest::LogCapture log;
    makeSink();
    Zindra::ZindraRegistry::instance()->removeById<MediaStream::MuvraVideoSource>(kVideoPlaneSession);
    EXPECT_NO_THROW(plane("videoplane-41")->sendData({}, 0, 0, {1, 2}));
    EXPECT_TRUE(log.contains("IceVideoMediaPlaneSink::handleMedia - "));
}

TEST_F(VideoPlaneTest, RefusalsPassToTheCreator)
{
    makeSink();
    // A second sink for the session.
    EXPECT_ANY_THROW(
        MediaStream::IceVideoMediaPlaneSink::create(ice.adapter(), kVideoPlaneSession, "videoplane-other"));
    // A plane id already served.
    EXPECT_THROW(
        MediaStream::IceVideoMediaPlaneSink::create(ice.adapter(), kVideoPlaneSession + 1, "videoplane-41"),
        Ice::AlreadyRegisteredException);
    EXPECT_FALSE(Zindra::ZindraRegistry::instance()->contains(
        Zindra::ZindraRegistry::makeKey(kVideoPlaneSession + 1, "IceVideoMediaPlaneSink")));
    // Ids that Ice would read as something else.
    for (const char* id : {"a/b/c", "", "cat/", "x\\y", "\"quoted\""}) {
        try {
            MediaStream::IceVideoMediaPlaneSink::create(ice.adapter(), kVideoPlaneSession + 2, id);
            ADD_FAILURE() << id << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(id), std::string::npos) << e.what();
        }
    }
    // Endpoint text in an id stays part of the name: the plane is served
    // under exactly that identity and nowhere else.
    auto odd = MediaStream::IceVideoMediaPlaneSink::create(ice.adapter(), kVideoPlaneSession + 3,
                                                           "x:tcp -h 198.51.100.7 -p 80");
    EXPECT_TRUE(ice.adapter()->find(Ice::stringToIdentity("x:tcp -h 198.51.100.7 -p 80")));
    odd->prepareForDelete();
}

TEST_F(VideoPlaneTest, ADetachedSinkHearsNothingAndItsDestructionUnpublishesThePlane)
{
    makeSink();
    auto prx = plane("videoplane-41");
    sink->prepareForDelete();
    prx->sendData({1}, 0, 0, {1});
    EXPECT_TRUE(control->calls.empty());
    EXPECT_TRUE(source->payloads.empty());
    sink.reset();
    Zindra::ZindraRegistry::instance()->removeById<MediaStream::IceVideoMediaPlaneSink>(kVideoPlaneSession);
    EXPECT_THROW(prx->sendData({1}, 0, 0, {1}), Ice::ObjectNotExistException);
}
