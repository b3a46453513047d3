// The director stops its plug-in thread when it goes, after the event loop
// has ended: objects of the GUI thread that the plug-in host lets go of on the
// plug-in thread (deleteLater) are still deleted, not left behind.
#include "DirectorFixture.h"
#include "director/IPluginHost.h"
#include "support/EventLoop.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <string>

namespace {

// Starts a "plug-in host" that owns one object of the GUI thread and lets go
// of it with deleteLater when stopped, as the plug-in objects do.
class DeferringPluginHost : public Receiver::IPluginHost
{
public:
    std::shared_ptr<void> startController(Receiver::UIDirector*, const std::string&, int,
                                          const Ice::CommunicatorPtr&) override
    {
        QObject* object = guiObject;
        started = true;
        return std::shared_ptr<void>(object, [](void* held) { static_cast<QObject*>(held)->deleteLater(); });
    }
    QObject* guiObject = nullptr;
    std::atomic<bool> started{false};
};

class DirectorPluginStopTest : public DirectorTest::DirectorFixture
{
};

TEST_F(DirectorPluginStopTest, ObjectsThePluginThreadLetsGoOfAreDeletedWhenTheDirectorGoesAfterTheLoop)
{
    Receiver::setBoolProperty("Plugins.IsEnabled", true);
    auto host = std::make_shared<DeferringPluginHost>();
    QPointer<QObject> object = new QObject;
    host->guiObject = object;
    Receiver::UIDirectorParts withHost = parts();
    withHost.plugins = host;
    director = Receiver::UIDirector::createInstance(1, nullptr, &app, false, withHost);
    director->startPluginController();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return host->started.load(); }));

    // No event loop runs from here on.
    destroy();
    EXPECT_TRUE(object.isNull()) << "the object the plug-in thread let go of is left behind";
    Receiver::setBoolProperty("Plugins.IsEnabled", false);
}

} // namespace
