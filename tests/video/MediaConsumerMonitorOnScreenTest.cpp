// The media consumer's graph monitor: none with the setting off; with it on,
// one window for the process, made on the GUI thread, kept through pause and
// start, shared by consumers, and gone after the last of them.
#include "RecordingDisplayModel.h"
#include "SliceImages.h"

#include "muvra/monitor/FrameworkOnScreenTest.h"
#include "app/PropertyAccessors.h"
#include "core/ZindraRegistry.h"
#include "muvra/Framework.h"
#include "muvra/monitor/Monitor.h"
#include "muvra/monitor/State.h"
#include "support/EventLoop.h"
#include "video/GraphMonitorHolder.h"
#include "video/MuvraMediaConsumer.h"
#include "video/VideoRendererAdapter.h"

#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace VideoKit;

namespace {

const int kWait = 20000;

class MediaConsumerMonitorOnScreen : public QxTest::FrameworkOnScreenTest
{
protected:
    void TearDown() override
    {
        consumers.clear();
        Zindra::ZindraRegistry::instance()->removeAll();
        QxTest::processEventsUntil([] { return !holder().monitor(); }, kWait);
        Receiver::setBoolProperty("IsMuvraMonitorEnabled", false);
        QxTest::FrameworkOnScreenTest::TearDown();
    }

    static MediaStream::GraphMonitorHolder& holder() { return MediaStream::GraphMonitorHolder::instance(); }

    // A consumer of its own small graph for the session.
    std::shared_ptr<MediaStream::MuvraMediaConsumer> makeConsumer(int32_t session)
    {
        auto* source = new SliceSource("monitor-src" + std::to_string(session), 1);
        auto* renderer = new VideoRendererAdapter("vidrend-monitor" + std::to_string(session));
        Muvra::connect(source, "out", "image0", "image", "in", renderer);
        auto consumer = MediaStream::MuvraMediaConsumer::create({source, renderer}, session);
        consumers.push_back(consumer);
        return consumer;
    }

    std::vector<std::shared_ptr<MediaStream::MuvraMediaConsumer>> consumers;
};

TEST_F(MediaConsumerMonitorOnScreen, NoMonitorWithTheSettingOff)
{
    Receiver::setBoolProperty("IsMuvraMonitorEnabled", false);
    makeConsumer(1)->start();
    QxTest::processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(0, holder().holders());
    EXPECT_FALSE(holder().monitor());
}

TEST_F(MediaConsumerMonitorOnScreen, OneSharedMonitorUntilTheLastConsumerGoes)
{
    Receiver::setBoolProperty("IsMuvraMonitorEnabled", true);
    auto first = makeConsumer(1);
    // Started from another thread: the start returns before the GUI thread
    // has made the window.
    std::thread starter([&] { first->start(); });
    starter.join();
    ASSERT_TRUE(QxTest::processEventsUntil([] { return holder().monitor() != nullptr; }, kWait));
    std::shared_ptr<MuvraMonitor::Monitor> monitor = holder().monitor();
    EXPECT_EQ(QStringLiteral("Muvra Monitor"), monitor->state().nativeWindow()->title());
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return monitor->state().nativeWindow()->isVisible(); }, kWait));

    first->pause();
    first->start();
    auto second = makeConsumer(2);
    second->start();
    QxTest::processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(monitor, holder().monitor());
    EXPECT_EQ(2, holder().holders());

    const std::weak_ptr<MuvraMonitor::Monitor> watched = monitor;
    // The registry holds each consumer too, as at a session's teardown.
    consumers.erase(consumers.begin());
    first.reset();
    Zindra::ZindraRegistry::instance()->removeById<MediaStream::MuvraMediaConsumer>(1);
    EXPECT_EQ(monitor, holder().monitor());
    EXPECT_EQ(1, holder().holders());
    consumers.clear();
    second.reset();
    Zindra::ZindraRegistry::instance()->removeById<MediaStream::MuvraMediaConsumer>(2);
    EXPECT_EQ(0, holder().holders());
    EXPECT_TRUE(QxTest::processEventsUntil([] { return !holder().monitor(); }, kWait));
    monitor.reset();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return watched.expired(); }, kWait));
}

} // namespace
