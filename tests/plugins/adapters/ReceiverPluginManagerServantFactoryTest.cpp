// The interface factory's two halves and the receiver's own plug-in objects
// behind the Ice servants it makes: what it lists, accepts and refuses, and a
// plug-in reaching the session manager and a display window over SSL while
// the test's main thread is the GUI thread.
#include "AdapterTestSupport.h"

#include "app/LogCapture.h"
#include "core/Exception.h"
#include "core/LogRepeatLimit.h"
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IPluginDirector.h"
#include "plugins/IPluginViewWindow.h"
#include "plugins/IUnknownImpl.h"
#include "plugins/IceToDisplayWindowAdapter.h"
#include "plugins/ReceiverPluginDisplayWindow.h"
#include "plugins/ReceiverPluginManagerServantFactory.h"
#include "plugins/objects/PluginObjectDoubles.h"
#include "support/EventLoop.h"
#include "support/TemporaryUserRegistry.h"

#include <KvrPlugin/IIceDisplayWindow.h>
#include <KvrPlugin/IIceReceiverSessionManager.h>

#include <QScrollArea>
#include <QScrollBar>

#include <functional>
#include <thread>

namespace QxPluginAdapterTest {
namespace {

using KvrPlugin::IIcePluginException;

using QxPluginTest::ScrollViewWindow;

// No sessions; the window of session 5.
class WindowOnlyDirector : public Receiver::IPluginDirector
{
public:
    // Refuses every number, so any session id a plug-in sends ends in an exception, even a
    // well-formed one.
    Receiver::IReceiverSession* getSession(int) override
    {
        throw Utilities::Exception("UIDirector::getSession: Session not found.");
    }
    std::vector<Receiver::IReceiverSession*> getSessions() override { return {}; }
    Receiver::IPluginViewWindow* getDisplayViewWindow(int sessionNumber) override
    {
        // The window returned is a member of this object, so the director has to outlive whatever
        // was given the pointer.
        if (sessionNumber != 5)
            throw Utilities::Exception("UIDirector::getDisplayViewWindow: Display view window not found.");
        return &window;
    }
    KvrUtils::CSignal<int>& sessionCreated() override { return m_sessionCreated; }

    // Public so that a test can scroll it and emit its signals directly, as the user's actions
    // would.
    ScrollViewWindow window;

private:
    KvrUtils::CSignal<int> m_sessionCreated;
};

class ReceiverPluginManagerServantFactoryTest : public PluginLinkFixture
{
protected:
    // Runs the plug-in's calls on a thread of their own while this (GUI)
    // thread handles the work they hand over.
    void asPlugin(const std::function<void()>& calls)
    {
        // Set on the plug-in thread and read on this one, hence atomic.
        std::atomic<bool> done{false};
        std::thread plugin([&] {
            // An exception that left `calls` would end the process, as it would leave a thread
            // function; expected ones have to be caught inside, as EXPECT_THROW does.
            calls();
            done = true;
        });
        // Without this loop the work handed to the GUI thread would never run and the plug-in's
        // calls would not return. It gives up after 60000 ms.
        const bool finished = QxTest::processEventsUntil([&] { return done.load(); }, 60000);
        // Joined before the assertion, because a failed ASSERT returns at once, and destroying a
        // thread that is still joinable terminates the process.
        plugin.join();
        ASSERT_TRUE(finished);
    }

    // The factory registers the plug-in type library for the current user.
    QxTest::TemporaryUserRegistry registry;
    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The temporary registry is there before the factory registers anything and until it
    // has cleaned up, and the director outlives the factory that points to it.
    WindowOnlyDirector director;
    Receiver::ReceiverPluginManagerServantFactory factory{&director, kListenerTimeout};
};

const std::u16string kLibraryKey = u"Software\\Classes\\TypeLib\\{46167F5F-1AFB-4DFE-9310-165C0273232E}";

TEST_F(ReceiverPluginManagerServantFactoryTest, MakesTheComponentSessionManagerForItsExactIdOnly)
{
    QxAppTest::LogCapture log(TRACE_ERROR);
    // The count is shared by the whole process, so the end of the test compares with this start
    // value and not with zero.
    const int adaptersAtStart = KvrPlugin::IUnknownImpl<ICoReceiverSessionManager>::liveObjects();
    // Only the exact text is accepted: lower-case letters, missing braces, a leading blank and the
    // Ice name are all refused, as are an empty and a 4096-character id.
    const std::string refused[] = {
        "{33d6b555-5dc3-4176-b239-d7787ec33e4a}", "33D6B555-5DC3-4176-B239-D7787EC33E4A",
        " {33D6B555-5DC3-4176-B239-D7787EC33E4A}", "::KvrPlugin::IIceSessionManager", "", std::string(4096, '{'),
    };
    for (const std::string& id : refused) {
        SCOPED_TRACE(id.substr(0, 60));
        // A marker that is never dereferenced: if it is still there after the exception, the out
        // parameter was not written.
        IUnknown* untouched = reinterpret_cast<IUnknown*>(&director);
        IUnknown* object = untouched;
        EXPECT_THROW(factory.createCoInterface(id, &object), KvrPlugin::PluginException);
        EXPECT_EQ(untouched, object);
        // The log quotes at most 200 characters of an id. Short ids are matched with their closing
        // quote, the 4096-character one by its first 200 characters only.
        EXPECT_EQ(1, log.count("ERROR - ReceiverPluginManagerServantFactory::createCoInterface(): unrecognized "
                               "interface \"" +
                               (id.size() < 200 ? id + "\"" : id.substr(0, 200))));
    }

    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    factory.createCoInterface("{33D6B555-5DC3-4176-B239-D7787EC33E4A}", &first);
    factory.createCoInterface("{33D6B555-5DC3-4176-B239-D7787EC33E4A}", &second);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    ICoReceiverSessionManager* manager = nullptr;
    // A successful query adds a reference, so the object now has two: the first Release below
    // leaves 1 and the next one leaves 0, which destroys it.
    ASSERT_EQ(S_OK, first->QueryInterface(IID_ICoReceiverSessionManager, reinterpret_cast<void**>(&manager)));
    EXPECT_EQ(static_cast<void*>(first), static_cast<void*>(manager));
    EXPECT_EQ(1u, manager->Release());
    EXPECT_EQ(0u, first->Release());
    EXPECT_EQ(0u, second->Release());
    EXPECT_EQ(adaptersAtStart, KvrPlugin::IUnknownImpl<ICoReceiverSessionManager>::liveObjects());
}

// Stands outside the fixture, whose own factory would keep the library registered and hide what
// the end of this one does.
TEST(ReceiverPluginManagerServantFactoryLifetimeTest, KeepsTheTypeLibraryRegisteredWhileItExists)
{
    QxTest::TemporaryUserRegistry registry;
    WindowOnlyDirector director;
    {
        // The inner block ends the factory's life while the temporary registry still exists, so
        // the removal of the keys can be seen.
        Receiver::ReceiverPluginManagerServantFactory factory(&director);
        EXPECT_EQ(u"CoQxreceiverPluginsTypeInfo", registry.text(kLibraryKey + u"\\1.0"));
        EXPECT_TRUE(registry.keyExists(u"Software\\Classes\\Interface\\{7A40D9AF-D032-4B8F-9659-99A14F91FA93}"));
    }
    EXPECT_FALSE(registry.keyExists(kLibraryKey));
    EXPECT_FALSE(registry.keyExists(u"Software\\Classes\\Interface\\{7A40D9AF-D032-4B8F-9659-99A14F91FA93}"));
}

TEST_F(ReceiverPluginManagerServantFactoryTest, ListsBothIdsAndMakesTheSessionManagerForTheIceOnes)
{
    // The old entry shows that the list is replaced and not added to.
    std::vector<std::string> listed = {"stale"};
    factory.getSupportedInterfaces(listed);
    EXPECT_EQ((std::vector<std::string>{"::KvrPlugin::IIceSessionManager",
                                        "{33D6B555-5DC3-4176-B239-D7787EC33E4A}"}),
              listed);
    ASSERT_TRUE(factory.getIceHandOutTable());
    // The table is one shared object, not a new one for each request.
    EXPECT_EQ(factory.getIceHandOutTable(), factory.getIceHandOutTable());

    QxAppTest::LogCapture log(TRACE_ERROR);
    struct Case
    {
        std::string typeId;
        bool made;
    };
    // The first id is accepted although the list above does not name it. The component id is
    // listed but refused here, since it belongs to `createCoInterface`.
    const Case cases[] = {
        {"::KvrPlugin::IIceReceiverSessionManager", true},
        {"::KvrPlugin::IIceSessionManager", true},
        {"", false},
        {"::KvrPlugin::IIceSession", false},
        {"::kvrplugin::iicereceiversessionmanager", false},
        {" ::KvrPlugin::IIceReceiverSessionManager", false},
        {"{33D6B555-5DC3-4176-B239-D7787EC33E4A}", false},
        {std::string(64 * 1024, 'x'), false},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId.substr(0, 60));
        Ice::Identity identity;
        // A name set beforehand shows whether a refused call wrote to the identity.
        identity.name = "untouched";
        if (!c.made) {
            EXPECT_THROW(factory.createIceServant(adapter, c.typeId, identity), KvrPlugin::PluginException);
            EXPECT_EQ("untouched", identity.name);
            // The text searched for has no closing quote, so it matches any id that begins the
            // same way. The empty id therefore has to stay the first refused case: placed later,
            // it would also count the lines of those before it.
            EXPECT_EQ(
                1, log.count("ERROR - ReceiverPluginManagerServantFactory::createIceServant(): unrecognized "
                             "interface \"" +
                             c.typeId.substr(0, 200)));
            continue;
        }
        const Ice::ObjectPtr servant = factory.createIceServant(adapter, c.typeId, identity);
        ASSERT_TRUE(servant);
        EXPECT_TRUE(identity.category.empty());
        // The factory itself adds the servant to the adapter, under the identity it fills in.
        EXPECT_EQ(servant, adapter->find(identity));
        EXPECT_TRUE(servant->ice_isA("::KvrPlugin::IIceReceiverSessionManager"));
        names.push_back(identity.name);
    }
    ASSERT_EQ(2u, names.size());
    // Each request gets a servant under a new name, so two plug-ins would not share one.
    EXPECT_NE(names[0], names[1]);
}

TEST_F(ReceiverPluginManagerServantFactoryTest, APluginReachesTheSessionManagerItWasMade)
{
    Ice::Identity identity;
    factory.createIceServant(adapter, "::KvrPlugin::IIceSessionManager", identity);
    // The proxy passes as text from the server's communicator to the client's, so calls on it go
    // over the connection. The unchecked cast makes no remote call, so nothing is sent before
    // `asPlugin` runs.
    const auto manager = KvrPlugin::IIceReceiverSessionManagerPrx::uncheckedCast(
        client->stringToProxy(server->proxyToString(adapter->createProxy(identity))));
    const auto listener = std::make_shared<PluginListener>();

    QxAppTest::LogCapture log(TRACE_ERROR);
    asPlugin([&] {
        for (const char* id : {"abc", "", " 1", "+1", "1x", "-1", "2147483648", "99"}) {
            SCOPED_TRACE(std::string("id \"") + id + "\"");
            EXPECT_THROW(manager->getSession(id), IIcePluginException);
        }
        // The refusals leave the manager usable; the list is empty because this director has no
        // sessions.
        EXPECT_TRUE(manager->getAvailableSessionIds().empty());
        manager->addListener(listen(manager, listener->forManager()));
    });
    // What the session manager and its adapter write of them goes through
    // one bound: its first lines only, within the interval.
    EXPECT_EQ(int(LogRepeatLimit::kDefaultFirstLines), log.count("ERROR - "));
    EXPECT_LE(1, log.count("ERROR - IceToReceiverSessionManagerAdapter::getSession: Untyped exception."));

    // Emitted on the GUI thread, where no plug-in call is running; the number 3 reaches the
    // plug-in as the text "3".
    director.sessionCreated().emit(3);
    ASSERT_TRUE(listener->waitForEvents(1));
    EXPECT_EQ((std::vector<std::string>{"created 3"}), listener->events.entries());
}

TEST_F(ReceiverPluginManagerServantFactoryTest, AWindowListenerAddedAgainHearsEachEventOnce)
{
    // Session 5 is the only one for which the director has a window.
    const auto window = serve<KvrPlugin::IIceDisplayWindowPrx>(new KvrPlugin::IceToDisplayWindowAdapter(
        Receiver::ReceiverPluginDisplayWindow::create(&director, 5), kListenerTimeout));
    const auto first = std::make_shared<PluginListener>();
    const auto second = std::make_shared<PluginListener>();
    asPlugin([&] {
        window->addListener(listen(window, first->forWindow()));
        const Ice::Identity latest = listen(window, second->forWindow());
        // The second listener takes the first one's place, and adding the same identity once more
        // must not register it twice.
        window->addListener(latest);
        window->addListener(latest);
    });

    director.window.horizontalScrollBar()->setValue(200);
    Q_EMIT director.window.signalOnHide();
    Q_EMIT director.window.signalOnShow();
    ASSERT_TRUE(second->waitForEvents(3));
    KvrPlugin::IIceWindowRect rect;
    // Reading the geometry needs the GUI thread to handle events, so even this single call goes
    // through `asPlugin`.
    asPlugin([&] { rect = window->getGeometry(); });
    // The position follows the scroll bars: the horizontal one was set to 200 and the vertical one
    // was left alone.
    EXPECT_EQ(200, rect.x);
    EXPECT_EQ(0, rect.y);
    // Had the repeated identity been kept twice, each event would appear twice here.
    EXPECT_EQ((std::vector<std::string>{"move", "hide", "show"}), second->events.entries());
    EXPECT_TRUE(first->events.entries().empty());
}

} // namespace
} // namespace QxPluginAdapterTest
