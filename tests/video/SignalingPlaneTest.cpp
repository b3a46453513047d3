// The signaling-plane sinks against the scripted Sender's planes.
#include "ScriptedSignalingPlanes.h"
#include "SliceImages.h"

#include "core/LogCapture.h"
#include "core/RegistryNotFoundException.h"
#include "core/ZindraRegistry.h"
#include "muvra/Framework.h"
#include "support/ScriptedSender.h"
#include "video/IceCursorSignalingPlaneSink.h"
#include "video/IceNotificationSignalingPlaneSink.h"
#include "video/IceVideoSignalingPlaneSink.h"
#include "video/MuvraMediaConsumer.h"
#include "video/VideoRendererAdapter.h"

#include <gtest/gtest.h>

using namespace VideoKit;

namespace {

// The consumer and the sinks must share this id, because registry keys are made from the id and a
// class name, so objects under another id would not be found.
constexpr int32_t kSignalingPlaneSession = 23;

// Serves three scripted planes from the Sender and builds the real sinks against them on the Ice
// client side. A test that starts the video sink must call makeConsumer() first, since that start
// fails with RegistryNotFoundException when the session has no consumer.
class SignalingPlaneTest : public ::testing::Test
{
protected:
    // The names given to serve() are the ones plane() asks for later, and they also prefix the
    // operations in the Sender's log.
    void SetUp() override
    {
        Muvra::begin();
        video = new ScriptedVideoSignalingPlane;
        sender.serve("video-sig", video);
        sender.serve("cursor-sig", new ScriptedCursorSignalingPlane);
        sender.serve("notify-sig", new ScriptedNotificationSignalingPlane);
    }
    // The registry is emptied while the framework is still up, so tasks owned through registered
    // objects go before Muvra::end(). The Sender and the Ice pair are fixture members and outlive
    // this step.
    void TearDown() override
    {
        Zindra::ZindraRegistry::instance()->removeAll();
        Muvra::end();
    }
    Ice::ObjectPrx plane(const std::string& name) { return sender.proxyOn<Ice::ObjectPrx>(ice.client(), name); }
    std::shared_ptr<MediaStream::MuvraMediaConsumer> makeConsumer()
    {
        auto* source = new SliceSource("sig-src", 1);
        auto* renderer = new VideoRendererAdapter("vidrend-sig");
        Muvra::connect(source, "out", "image0", "image", "in", renderer);
        return MediaStream::MuvraMediaConsumer::create({source, renderer}, kSignalingPlaneSession);
    }
    // The session's three sinks, one on each of the Sender's planes.
    struct Sinks
    {
        std::shared_ptr<MediaStream::IceVideoSignalingPlaneSink> video;
        std::shared_ptr<MediaStream::IceCursorSignalingPlaneSink> cursor;
        std::shared_ptr<MediaStream::IceNotificationSignalingPlaneSink> notification;
    };
    // The braces initialise in member order, so the video sink is created first and the
    // notification sink last.
    Sinks makeSinks()
    {
        const Ice::ObjectAdapterPtr adapter = ice.clientAdapter();
        return {MediaStream::IceVideoSignalingPlaneSink::create(adapter, kSignalingPlaneSession,
                                                                plane("video-sig")),
                MediaStream::IceCursorSignalingPlaneSink::create(adapter, kSignalingPlaneSession,
                                                                 plane("cursor-sig")),
                MediaStream::IceNotificationSignalingPlaneSink::create(adapter, kSignalingPlaneSession,
                                                                       plane("notify-sig"))};
    }
    // Drops Ice's built-in operations, such as the type query behind a checked cast, so that only
    // plane commands are compared: "video-sig.ice_isA" is left out and "video-sig.start" stays.
    std::vector<std::string> senderCalls()
    {
        std::vector<std::string> calls;
        for (const std::string& op : sender.log().operations())
            if (op.find(".ice_") == std::string::npos)
                calls.push_back(op);
        return calls;
    }

    QxTest::ScriptedSender sender;
    QxTest::IceTestPair ice;
    // Shares the served servant, so a test can read the argument it last received.
    IceUtil::Handle<ScriptedVideoSignalingPlane> video;
};

} // namespace

TEST_F(SignalingPlaneTest, CommandsReachTheSenderAndTheVideoSinkDrivesThePipeline)
{
    QxTest::LogCapture log;
    auto consumer = makeConsumer();
    const Sinks sinks = makeSinks();
    const auto& videoSink = sinks.video;
    const auto& cursorSink = sinks.cursor;
    const auto& notifySink = sinks.notification;
    // Creating the sinks may already have reached the planes; the expected list begins with the
    // commands below.
    sender.log().clear();
    for (MediaStream::ISignalingPlane* sink :
         std::vector<MediaStream::ISignalingPlane*>{videoSink.get(), cursorSink.get(), notifySink.get()}) {
        sink->start();
        sink->pause();
        sink->resume();
    }
    // The test never starts the consumer itself, so a running graph shows that the sink commands
    // reached it.
    EXPECT_EQ(Muvra::findTask("sig-src")->getGraphState(), "running");
    videoSink->setQuality(70);
    videoSink->stop();
    cursorSink->stop();
    notifySink->stop();
    EXPECT_EQ(Muvra::findTask("sig-src")->getGraphState(), "stopped");
    // Nine calls in the loop leave seven entries, because the notification sink sends nothing for
    // pause and resume; setQuality and three stops make eleven.
    EXPECT_EQ(senderCalls(),
              (std::vector<std::string>{"video-sig.start", "video-sig.pause", "video-sig.resume", "cursor-sig.start",
                                        "cursor-sig.pause", "cursor-sig.resume", "notify-sig.start",
                                        "video-sig.setQuality", "video-sig.stop", "cursor-sig.stop",
                                        "notify-sig.stop"}));
    EXPECT_EQ(video->lastQuality, 70);
    // The Sender is stopped before the pipeline.
    const auto lines = log.lines();
    // Gives the index of the first line holding the text, or lines.size() if there is none, so a
    // missing "proxy stopped" line fails the comparison.
    auto at = [&](const std::string& text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
               lines.begin();
    };
    EXPECT_LT(at("IceVideoSignalingPlaneSink::stop - proxy stopped"), at("MuvraMediaConsumer::stop"));
}

TEST_F(SignalingPlaneTest, VideoAndCursorPlanesHaveConnectionsOfTheirOwn)
{
    const Sinks sinks = makeSinks();
    const auto& videoSink = sinks.video;
    const auto& cursorSink = sinks.cursor;
    const auto& notifySink = sinks.notification;
    // A plain proxy of the same communicator gives the connection Ice would normally reuse for
    // this endpoint, the baseline for the two sinks.
    auto ordinary = plane("notify-sig")->ice_getConnection();
    ASSERT_TRUE(notifySink);
    EXPECT_NE(videoSink->proxy()->ice_getConnection(), ordinary);
    EXPECT_NE(cursorSink->proxy()->ice_getConnection(), ordinary);
    EXPECT_NE(videoSink->proxy()->ice_getConnection(), cursorSink->proxy()->ice_getConnection());
    // Callbacks arrive over the connection the client opened, and Ice can dispatch them there only
    // if an adapter is set on it.
    EXPECT_EQ(videoSink->proxy()->ice_getConnection()->getAdapter(), ice.clientAdapter());
    EXPECT_EQ(ordinary->getAdapter(), ice.clientAdapter());
}

TEST_F(SignalingPlaneTest, VideoStartWithoutPipelineFailsBeforeTheSender)
{
    QxTest::LogCapture log;
    auto videoSink = MediaStream::IceVideoSignalingPlaneSink::create(
        ice.clientAdapter(), kSignalingPlaneSession, plane("video-sig"));
    // Cleared after creation, so an empty list proves that start() looked up the consumer before
    // calling the plane.
    sender.log().clear();
    EXPECT_THROW(videoSink->start(), Zindra::RegistryNotFoundException);
    EXPECT_TRUE(log.contains("IceVideoSignalingPlaneSink::start - "));
    EXPECT_TRUE(senderCalls().empty());
}

TEST_F(SignalingPlaneTest, PlanesWithoutTheInterfaceOrSenderAreRefusedAndNothingIsRegistered)
{
    // The cursor plane is reachable but has the wrong interface; a checked cast then yields null,
    // and using a null handle throws this exception.
    EXPECT_THROW(MediaStream::IceVideoSignalingPlaneSink::create(ice.clientAdapter(), kSignalingPlaneSession,
                                                                 plane("cursor-sig")),
                 IceUtil::NullHandleException);
    EXPECT_FALSE(Zindra::ZindraRegistry::instance()->contains(
        Zindra::ZindraRegistry::makeKey(kSignalingPlaneSession, "IceVideoSignalingPlaneSink")));
    // Created while the Sender is still up, so that it has a working connection to lose.
    auto cursorSink = MediaStream::IceCursorSignalingPlaneSink::create(
        ice.clientAdapter(), kSignalingPlaneSession, plane("cursor-sig"));
    sender.shutdown();
    EXPECT_THROW(MediaStream::IceNotificationSignalingPlaneSink::create(
                     ice.clientAdapter(), kSignalingPlaneSession,
                     ice.client()->stringToProxy(plane("notify-sig")->ice_toString())),
                 Ice::Exception);
    // A sink whose connection broke goes quietly.
    cursorSink.reset();
    // The test's own reference is already gone, so whatever the registry still holds of the sink
    // is released inside this check, with the Sender shut down.
    EXPECT_NO_THROW(Zindra::ZindraRegistry::instance()->removeAll());
}
