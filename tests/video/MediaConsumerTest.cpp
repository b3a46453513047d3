// The session's media consumer over a small graph: slice source → renderer.
#include "RecordingDisplayModel.h"
#include "SliceImages.h"

#include "core/LogCapture.h"
#include "core/ZindraRegistry.h"
#include "muvra/Framework.h"
#include "video/MuvraMediaConsumer.h"
#include "video/VideoRendererAdapter.h"
#include "video/VideoStreamAdapter.h"

#include <gtest/gtest.h>

using namespace VideoKit;

namespace {

// Each test runs between its own Muvra::begin and end, with one source and one renderer joined
// under a consumer for session 5. The raw task pointers are usable only while that consumer lives,
// since its destruction takes the tasks along.
class MediaConsumerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Muvra::begin();
        source = new SliceSource("consumer-src", 1);
        renderer = new VideoRendererAdapter("vidrend-consumer");
        Muvra::connect(source, "out", "image0", "image", "in", renderer);
        observer = std::make_shared<Receiver::VideoStreamAdapter>(&session);
        renderer->registerObserver("DisplayModelAdapter", observer);
        consumer = MediaStream::MuvraMediaConsumer::create({source, renderer}, 5);
    }
    void TearDown() override
    {
        // Two references keep the consumer alive, this one and the registry's. Both go before
        // Muvra::end, so that the tasks are gone when the framework shuts down.
        consumer.reset();
        Zindra::ZindraRegistry::instance()->removeAll();
        Muvra::end();
    }
    void sendFrame(int64_t frame)
    {
        source->addRound({flatSlice(4, 2, 80, 128, 128, frame)});
        source->suggestProduction();
    }

    // Declared before the observer, which is given its address, so that it is destroyed after the
    // observer member.
    AdapterSession session;
    SliceSource* source = nullptr;
    VideoRendererAdapter* renderer = nullptr;
    std::shared_ptr<Receiver::VideoStreamAdapter> observer;
    std::shared_ptr<MediaStream::MuvraMediaConsumer> consumer;
};

} // namespace

TEST_F(MediaConsumerTest, StartRunsTheGraphOncePauseStopsItAndStartRunsItAgain)
{
    QxTest::LogCapture log;
    consumer->start();
    consumer->start(); // running: left alone
    EXPECT_EQ(source->getGraphState(), "running");
    EXPECT_FALSE(log.contains("caught Muvra exception"));
    sendFrame(0);
    ASSERT_TRUE(session.model.waitForFrames(1));
    consumer->pause();
    EXPECT_EQ(source->getGraphState(), "stopped");
    EXPECT_TRUE(log.contains("MuvraMediaConsumer::concludeCallback: Concluded normally"));
    consumer->start();
    sendFrame(1);
    // Frames are counted from the model's creation, so 2 means the one from before the pause plus
    // the one sent after the restart.
    ASSERT_TRUE(session.model.waitForFrames(2));
    consumer->stop();
}

TEST_F(MediaConsumerTest, TheDisplayObserverIsHandedOutAndDetached)
{
    EXPECT_EQ(consumer->getVideoRendererAdapterObserver(), observer);
    // Detached before the start, so the frame sent below has no way to the model.
    consumer->unregisterVideoRendererAdapter();
    EXPECT_EQ(consumer->getVideoRendererAdapterObserver(), nullptr);
    consumer->start();
    sendFrame(0);
    consumer->stop(); // the frame was consumed without reaching the model
    EXPECT_EQ(session.model.frameCount(), 0);
}

TEST_F(MediaConsumerTest, ASecondConsumerForTheSessionIsRefusedAndDestructionFreesTheTaskNames)
{
    auto* other = new VideoRendererAdapter("vidrend-other");
    EXPECT_ANY_THROW(MediaStream::MuvraMediaConsumer::create({other}, 5));
    // The refused consumer has not taken over the renderer, so the test destroys it itself.
    Muvra::destroy(other);
    consumer.reset();
    // With the fixture's reference reset, this drops the registry's, and the consumer goes
    // together with its tasks.
    Zindra::ZindraRegistry::instance()->removeById<MediaStream::MuvraMediaConsumer>(5);
    EXPECT_EQ(Muvra::findTask("vidrend-consumer"), nullptr);
    // The names are free for the next build.
    auto* again = new VideoRendererAdapter("vidrend-consumer");
    Muvra::destroy(again);
}
