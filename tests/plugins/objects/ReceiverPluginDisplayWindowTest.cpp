/*
 * Tests the display window object that a plug-in gets from a receiver session, with a fake
 * director and a scroll view standing in for the application. The fixture obtains the object
 * first, and a test then registers the view with the director so that the object can find it.
 * Plug-in calls mostly go through onPluginThread, while the test's own thread acts as the GUI
 * thread and scrolls, hides or shows the view. Recorded notices are compared as whole lists, so a
 * missing or doubled one fails. The last test releases objects on one thread while another keeps
 * scrolling.
 */
#include "PluginObjectDoubles.h"

#include "core/PluginException.h"
#include "plugins/ReceiverPluginDisplayWindow.h"
#include "plugins/ReceiverPluginSession.h"
#include "support/Gate.h"

#include <boost/make_shared.hpp>

#include <functional>
#include <thread>

namespace QxPluginTest {
namespace {

using Strings = std::vector<std::string>;

class ReceiverPluginDisplayWindowTest : public ::testing::Test
{
protected:
    ReceiverPluginDisplayWindowTest()
    {
        director.addSession(&session);
        view.area().resize(1280, 1024);
        view.area().show();
        // This session object is gone when the constructor ends, so the tests also rely on the
        // window object outliving it. The view is deliberately not registered here, because one
        // test starts without a window.
        Receiver::ReceiverPluginSession pluginSession(&director, 1);
        window = onPluginThread([&] { return pluginSession.getDisplayWindow(); });
    }
    ~ReceiverPluginDisplayWindowTest() override
    {
        // Released before the deferred deletes run, while the view and the director still exist.
        // Left to member destruction, the object would go only after runDeferredDeletes had
        // finished.
        window.reset();
        runDeferredDeletes();
    }

    void addWindow() { director.addWindow(1, &view); }

    FakePluginDirector director;
    ChannelSession session{1};
    ScrollViewWindow view;
    boost::shared_ptr<KvrPlugin::IDisplayWindow> window;
    boost::shared_ptr<RecordingWindowListener> listener = boost::make_shared<RecordingWindowListener>();
};

TEST_F(ReceiverPluginDisplayWindowTest, GeometryIsTheScrollOffsetAndTheWindowSize)
{
    addWindow();
    onPluginThread([&] { window->addListener(listener); });
    auto geometry = onPluginThread([&] { return window->getGeometry(); });
    EXPECT_EQ((std::vector<int>{geometry.x, geometry.y, geometry.width, geometry.height}),
              (std::vector<int>{0, 0, 1280, 1024}));

    view.horizontalScrollBar()->setValue(200);
    geometry = onPluginThread([&] { return window->getGeometry(); });
    EXPECT_EQ((std::vector<int>{geometry.x, geometry.y, geometry.width, geometry.height}),
              (std::vector<int>{200, 0, 1280, 1024}));
    // One scroll from 0 to 200 gives one notice, and the geometry reads around it add none.
    EXPECT_EQ(listener->calls.texts(), Strings{"onMove"});

    view.verticalScrollBar()->setValue(300);
    EXPECT_EQ(onPluginThread([&] { return window->getGeometry(); }).y, 300);
    EXPECT_EQ(listener->calls.texts(), (Strings{"onMove", "onMove"}));
}

TEST_F(ReceiverPluginDisplayWindowTest, NoticesReachTheLastListenerOncePerEvent)
{
    addWindow();
    auto first = boost::make_shared<RecordingWindowListener>();
    onPluginThread([&] { window->addListener(first); });
    onPluginThread([&] { window->addListener(listener); });

    view.area().hide();
    EXPECT_FALSE(onPluginThread([&] { return window->isVisible(); }));
    view.area().show();
    EXPECT_TRUE(onPluginThread([&] { return window->isVisible(); }));
    view.endFrameDrag();
    view.horizontalScrollBar()->setValue(10);

    // The second addListener replaced the first listener. Four entries for four events also show
    // that registering twice did not double the notices.
    EXPECT_TRUE(first->calls.texts().empty());
    EXPECT_EQ(listener->calls.texts(), (Strings{"onHide", "onShow", "onResize", "onMove"}));
    // The notices run on the GUI thread.
    for (const auto& entry : listener->calls.entries())
        EXPECT_TRUE(entry.gui) << entry.text;
}

TEST_F(ReceiverPluginDisplayWindowTest, WindowIdIsTheViewportsNativeWindow)
{
    addWindow();
    const int32_t id = onPluginThread([&] { return window->getWindowId(); });
    EXPECT_NE(id, 0);
    // Qt's window id is as wide as a pointer, so the expected value is narrowed to the 32 bits
    // that getWindowId is compared in.
    EXPECT_EQ(id, static_cast<int32_t>(view.viewport()->winId()));
}

TEST_F(ReceiverPluginDisplayWindowTest, WithoutItsWindowReadsFailWithTheDirectorsText)
{
    const std::string missing = "UIDirector::getDisplayViewWindow: Display view window not found.";
    const std::vector<std::pair<const char*, std::function<void()>>> reads = {
        {"getWindowId", [&] { window->getWindowId(); }},
        {"isVisible", [&] { window->isVisible(); }},
        {"getGeometry", [&] { window->getGeometry(); }},
        {"addListener", [&] { window->addListener(listener); }},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.first);
        try {
            onPluginThread(read.second);
            ADD_FAILURE() << "answered without a window";
        } catch (const KvrPlugin::PluginException&) {
            ADD_FAILURE() << "the director's failure was turned into a plug-in failure";
        } catch (const Utilities::Exception& e) {
            EXPECT_EQ(std::string(e.what()), missing);
        }
    }
    // Unlike the reads above, the scale factors need no window: the call does not throw and gives
    // 1.0 on both axes.
    auto scale = window->getScaleFactors();
    EXPECT_EQ(scale.scaleX, 1.0f);
    EXPECT_EQ(scale.scaleY, 1.0f);

    // Once the window exists, a later addListener connects.
    addWindow();
    onPluginThread([&] { window->addListener(listener); });
    view.endFrameDrag();
    // A single onResize shows that the addListener that failed in the loop left no second
    // connection behind.
    EXPECT_EQ(listener->calls.texts(), Strings{"onResize"});
}

TEST_F(ReceiverPluginDisplayWindowTest, WindowObjectsGoWhileTheGuiThreadNotifies)
{
    addWindow();
    QxTest::Gate done;
    std::thread pluginThread([&] {
        for (int round = 0; round < 50; ++round) {
            Receiver::ReceiverPluginSession pluginSession(&director, 1);
            auto object = pluginSession.getDisplayWindow();
            object->addListener(boost::make_shared<RecordingWindowListener>());
            object.reset();
        }
        done.open();
    });
    int value = 0;
    while (!done.isOpen()) {
        // QScrollBar signals only when its value changes, so each pass asks for a different one:
        // 1, 2 and so on to 1999, then 0 again. Events are processed in the same loop, because
        // work that the plug-in thread hands to this thread could not run if it simply waited in
        // join.
        view.horizontalScrollBar()->setValue(++value % 2000);
        QCoreApplication::processEvents();
        runDeferredDeletes();
    }
    pluginThread.join();
    // Runs after the join, so that deletes deferred by the final round are carried out before the
    // receivers are counted.
    runDeferredDeletes();
    // Every released object left the window's notices.
    EXPECT_EQ(view.receiversOfScrollX(), 0);
}

} // namespace
} // namespace QxPluginTest
