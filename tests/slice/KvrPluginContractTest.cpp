// Wire contract of the plug-in interface. The server communicator plays the
// receiver with minimal servants; the client communicator plays the plug-in,
// which serves its own objects only over its outgoing connection.
#include "slice/OperationContract.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"

#include <KvrPlugin/IIceDisplayWindow.h>
#include <KvrPlugin/IIceDisplayWindowListener.h>
#include <KvrPlugin/IIcePlugin.h>
#include <KvrPlugin/IIcePluginException.h>
#include <KvrPlugin/IIcePluginManager.h>
#include <KvrPlugin/IIceReceiverSession.h>
#include <KvrPlugin/IIceReceiverSessionListener.h>
#include <KvrPlugin/IIceReceiverSessionManager.h>
#include <KvrPlugin/IIceReceiverSessionManagerListener.h>
#include <KvrPlugin/IIceSession.h>
#include <KvrPlugin/IIceSessionListener.h>
#include <KvrPlugin/IIceSessionManager.h>
#include <KvrPlugin/IIceSessionManagerListener.h>
#include <KvrPlugin/IIceVirtualChannel.h>
#include <KvrPlugin/IIceVirtualChannelListener.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace KvrPlugin;

namespace {

// The one interface TestPluginManager hands out; both createInterface and getSupportedInterfaces
// go by this string.
const std::string receiverSessionManagerId = "::KvrPlugin::IIceReceiverSessionManager";

// Records the names of the calls it receives, for servants of either side.
class CallRecorder
{
public:
    // Keeps the calls in the order they arrive. The lock is needed because servants record on Ice
    // threads while the test reads.
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    // Returns a copy, so a test can compare it while further calls come in.
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// --- receiver side -------------------------------------------------------

class TestPluginManager : public IIcePluginManager, public CallRecorder
{
public:
    // With failListing set, getSupportedInterfaces throws an exception its operation does not
    // declare, for the test of undeclared exceptions.
    explicit TestPluginManager(bool failListing = false) : m_failListing(failListing) {}

    void createInterface(const std::string& typeId, Ice::Identity& identity, const Ice::Current&) override
    {
        if (typeId != receiverSessionManagerId) {
            throw IIcePluginException();
        }
        // The caller gets an identity, not a proxy, and has to combine it with its own connection
        // to the receiver. Nothing is added to the adapter under this name here.
        identity.name = "session-manager";
        identity.category = "plugin";
    }
    void getSupportedInterfaces(Ice::StringSeq& interfaces, const Ice::Current&) override
    {
        if (m_failListing) {
            throw IIcePluginException(); // not declared by this operation
        }
        interfaces = {receiverSessionManagerId};
    }
    void registerPlugin(const Ice::Identity& plugin, const IIcePluginInfo& info, const std::string& password,
                        const Ice::Current& current) override
    {
        // Checked before anything is stored, so a refused registration leaves neither a recorded
        // name nor a proxy.
        if (password != "secret") {
            throw IIcePluginException();
        }
        // Done before the lock below is taken, so the recorder's mutex and this class's mutex are
        // not held together.
        record(info.name);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Binds the plug-in's identity to the connection the request came in on. Calls through
        // this proxy travel back over that connection, so the plug-in needs no endpoint of its
        // own, but they work just as long as the connection does.
        m_plugin = IIcePluginPrx::uncheckedCast(current.con->createProxy(plugin));
    }

    // Null until a registration has succeeded.
    IIcePluginPrx plugin()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_plugin;
    }

private:
    bool m_failListing;
    // Guards m_plugin. CallRecorder has a private mutex of the same name for its list; the two are
    // separate.
    std::mutex m_mutex;
    IIcePluginPrx m_plugin;
};
using TestPluginManagerPtr = IceUtil::Handle<TestPluginManager>;

// Implements what the plain and the receiver session manager have in common. Base is the generated
// interface, so one body serves both and the receiver variant adds just getSession.
template <class Base> class TestSessionManagerT : public Base
{
public:
    void addListener(const Ice::Identity& listener, const Ice::Current& current) override
    {
        // The listener is not stored: it gets one event at once, which lets a test check the way
        // back. Oneway keeps this dispatch thread from waiting for a plug-in that is itself still
        // waiting for addListener to return. The cast to the receiver's listener type is
        // unchecked, so a listener of the plain type works as well, because onSessionCreated
        // belongs to the base.
        IIceReceiverSessionManagerListenerPrx::uncheckedCast(current.con->createProxy(listener))
            ->ice_oneway()
            ->onSessionCreated("1");
    }
    Ice::StringSeq getAvailableSessionIds(const Ice::Current&) override { return Ice::StringSeq(); }
};
using TestSessionManager = TestSessionManagerT<IIceSessionManager>;

// Answers with fixed values that the tests compare with what arrives at the client.
class TestDisplayWindow : public IIceDisplayWindow
{
public:
    void addListener(const Ice::Identity& listener, const Ice::Current& current) override
    {
        // As with the session manager, one oneway event is sent at once and the listener is then
        // forgotten.
        IIceDisplayWindowListenerPrx::uncheckedCast(current.con->createProxy(listener))
            ->ice_oneway()
            ->onShow();
    }
    // Eight different bytes, so an id cut to 32 bits or sent in the wrong byte order would not
    // compare equal.
    Ice::Long getWindowId(const Ice::Current&) override { return 0x1122334455667788LL; }
    bool isVisible(const Ice::Current&) override { return true; }
    // The negative x checks that the position travels as a signed number.
    IIceWindowRect getGeometry(const Ice::Current&) override { return {-10, 20, 1280, 1024}; }
    // Both factors are exact in binary, so the test can compare them without a tolerance.
    IIceWindowScaleFactors getScaleFactors(const Ice::Current&) override { return {1.25f, 2.0f}; }
};

// Answers sendMsgSync through the plug-in's listener once one is added.
class TestVirtualChannel : public IIceVirtualChannel
{
public:
    void addListener(const Ice::Identity& listener, const Ice::Current& current) override
    {
        // An identity without a name cannot be called back, so it is refused before the stored
        // listener is touched.
        if (listener.name.empty()) {
            throw IIcePluginException();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Unlike the other servants here, this one keeps the listener, because sendMsgSync needs
        // it later. A second listener replaces the first.
        m_listener = IIceVirtualChannelListenerPrx::uncheckedCast(current.con->createProxy(listener));
    }
    std::string getId(const Ice::Current&) override { return "7"; }
    std::string getType(const Ice::Current&) override { return "clipboard"; }
    bool isReadyToSend(const Ice::Current&) override { return false; }
    void sendMsgAsync(const Ice::ByteSeq&, const Ice::Current&) override {}
    void sendMsgSync(const Ice::ByteSeq& msg, Ice::ByteSeq& response, const Ice::Current&) override
    {
        IIceVirtualChannelListenerPrx listener;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The proxy is copied under the lock and called after the lock is released. Holding
            // the mutex during the remote call would block addListener until the plug-in had
            // answered.
            listener = m_listener;
        }
        if (!listener) {
            // Without a listener nobody could supply the response, so the call fails instead of
            // returning an empty one.
            throw IIcePluginException();
        }
        // Waits for the plug-in while the client's own sendMsgSync is still open. The reply has to
        // be read by another server thread, so a server pool with a single thread would hang here.
        // ice_twoway is explicit because the response needs a reply.
        listener->ice_twoway()->onMsgSync(msg, response);
    }

private:
    std::mutex m_mutex;
    IIceVirtualChannelListenerPrx m_listener;
};

// The operations shared by the plain and the receiver session; the receiver variant adds
// getDisplayWindow.
template <class Base> class TestSessionT : public Base
{
public:
    void addListener(const Ice::Identity& listener, const Ice::Current& current) override
    {
        // One event at once, sent oneway so that this thread does not wait for the plug-in. The
        // unchecked cast lets a plain session listener take part too, since the event is declared
        // in the base.
        IIceReceiverSessionListenerPrx::uncheckedCast(current.con->createProxy(listener))
            ->ice_oneway()
            ->onVirtualChannelCreated("7", "clipboard");
    }
    std::string getSessionId(const Ice::Current&) override { return "1"; }
    Ice::StringSeq getVirtualChannelIds(const Ice::Current&) override { return Ice::StringSeq(); }
    IIceVirtualChannelPrx createVirtualChannel(const std::string&, const Ice::Current&) override
    {
        throw IIcePluginException(); // not connected
    }
    IIceVirtualChannelPrx getVirtualChannel(const std::string& id, const Ice::Current& current) override
    {
        if (id != "7") {
            throw IIcePluginException();
        }
        // Every successful call adds a new channel servant. A listener registered through one
        // proxy is therefore unknown to a channel fetched later, and a test has to keep using the
        // same proxy.
        return IIceVirtualChannelPrx::uncheckedCast(current.adapter->addWithUUID(new TestVirtualChannel));
    }
    bool isConnected(const Ice::Current&) override { return false; }
};
using TestSession = TestSessionT<IIceSession>;

class TestReceiverSession : public TestSessionT<IIceReceiverSession>
{
public:
    IIceDisplayWindowPrx getDisplayWindow(const Ice::Current& current) override
    {
        // A new window servant for each call; it stays in the adapter, since nothing here removes
        // it.
        return IIceDisplayWindowPrx::uncheckedCast(current.adapter->addWithUUID(new TestDisplayWindow));
    }
};

class TestReceiverSessionManager : public TestSessionManagerT<IIceReceiverSessionManager>
{
public:
    IIceReceiverSessionPrx getSession(const std::string& id, const Ice::Current& current) override
    {
        // "1" is the id that the events and getSessionId use as well, so the servants describe one
        // and the same session.
        if (id != "1") {
            throw IIcePluginException();
        }
        // A new servant per call, which does no harm to the answers because the session servants
        // hold no state.
        return IIceReceiverSessionPrx::uncheckedCast(current.adapter->addWithUUID(new TestReceiverSession));
    }
};

// --- plug-in side --------------------------------------------------------

class TestPlugin : public IIcePlugin, public CallRecorder
{
public:
    // Just notes the call; neither the adapter nor the communicator is shut down by it.
    void shutDown(const Ice::Current&) override { record("shutDown"); }
};

// One body for the plain and the receiver listener. Both are needed: the type test checks them
// separately, and the callback test uses the plain one where the receiver sends to the derived
// type.
template <class Base> class TestSessionManagerListenerT : public Base, public CallRecorder
{
public:
    // The id becomes part of the recorded text, so comparing "created 1" checks the event and its
    // argument together.
    void onSessionCreated(const std::string& id, const Ice::Current&) override { record("created " + id); }
    void onSessionDestroyed(const std::string& id, const Ice::Current&) override
    {
        record("destroyed " + id);
    }
};
using TestSessionManagerListener = TestSessionManagerListenerT<IIceSessionManagerListener>;
using TestReceiverSessionManagerListener = TestSessionManagerListenerT<IIceReceiverSessionManagerListener>;

// Again one body for the plain and the receiver type. Events without arguments are recorded by
// name, the others with their arguments appended.
template <class Base> class TestSessionListenerT : public Base, public CallRecorder
{
public:
    void onConnected(const Ice::Current&) override { record("connected"); }
    void onDisconnected(const Ice::Current&) override { record("disconnected"); }
    void onVirtualChannelCreated(const std::string& id, const std::string& type, const Ice::Current&) override
    {
        // Id and type are both recorded in the order they were received, for example "created 7
        // clipboard", so swapped arguments would show.
        record("created " + id + " " + type);
    }
    void onVirtualChannelDestroyed(const std::string& id, const Ice::Current&) override
    {
        record("destroyed " + id);
    }
};
using TestSessionListener = TestSessionListenerT<IIceSessionListener>;
using TestReceiverSessionListener = TestSessionListenerT<IIceReceiverSessionListener>;

class TestVirtualChannelListener : public IIceVirtualChannelListener, public CallRecorder
{
public:
    void onReadyToSend(const Ice::Current&) override { record("ready"); }
    void onMsgAsync(const Ice::ByteSeq&, const Ice::Current&) override { record("async"); }
    void onMsgSync(const Ice::ByteSeq& msg, Ice::ByteSeq& response, const Ice::Current&) override
    {
        // Recorded before the response is filled, and the caller waits for that response. The
        // entry is therefore present once sendMsgSync has returned to the test.
        record("sync");
        // Reversing the message proves that the answer was made here and is no echo by the
        // channel: {1, 2, 3} becomes {3, 2, 1}. An empty message gives an empty response.
        response.assign(msg.rbegin(), msg.rend());
    }
};

// The events carry no arguments, so their names are enough to tell which one was dispatched.
class TestDisplayWindowListener : public IIceDisplayWindowListener, public CallRecorder
{
public:
    void onShow(const Ice::Current&) override { record("show"); }
    void onHide(const Ice::Current&) override { record("hide"); }
    void onResize(const Ice::Current&) override { record("resize"); }
    void onMove(const Ice::Current&) override { record("move"); }
    void onRescale(const Ice::Current&) override { record("rescale"); }
};

// Builds a type id from a bare interface name: "IIcePlugin" becomes "::KvrPlugin::IIcePlugin".
std::string id(const std::string& name)
{
    return "::KvrPlugin::" + name;
}

// Writes the value alone, with no encapsulation header, so the expected bytes in the tests begin
// with the first member. Encoding 1.0 is fixed here and not left to the communicator's default.
template <class T> std::vector<Ice::Byte> encode(const T& value, const Ice::CommunicatorPtr& communicator)
{
    Ice::OutputStream out(communicator, Ice::Encoding_1_0);
    out.write(value);
    std::vector<Ice::Byte> bytes;
    out.finished(bytes);
    return bytes;
}

// The plug-in's side of a test: its objects live on the client adapter, which
// takes calls over the connection the plug-in opened to the receiver.
Ice::Identity servePluginObject(QxTest::IceTestPair& ice, const Ice::ObjectPrx& receiverObject,
                                const Ice::ObjectPtr& servant)
{
    // By default a client connection carries no requests in the other direction. Setting the
    // adapter makes it accept them, and this must happen before the identity reaches the receiver,
    // which may call back at once. Without it the callback would find no object.
    receiverObject->ice_getConnection()->setAdapter(ice.clientAdapter());
    // Only the identity is returned, because the receiver builds its proxy from that and the
    // connection. The UUID keeps several listeners on the one adapter apart.
    return ice.clientAdapter()->addWithUUID(servant)->ice_getIdentity();
}

} // namespace

TEST(KvrPluginContract, TypeIdsAndDispatchTables)
{
    QxTest::IceTestPair ice;
    const std::string object = "::Ice::Object";
    // A row gives the ids an object must report, in ascending order, so IIceReceiverSession stands
    // before its base IIceSession. After its own id come types and operations of other interfaces.
    // For a base type the derived one is among these: a plain session must not pass as a receiver
    // session, while a receiver session does pass as a plain one.
    const std::vector<QxTest::TypeIdContract> rows = {
        {"IIcePluginManager",
         ice.add(new TestPluginManager),
         {object, id("IIcePluginManager")},
         id("IIcePluginManager"),
         {id("IIcePlugin")},
         {"shutDown", "addListener"}},
        {"IIcePlugin",
         ice.add(new TestPlugin),
         {object, id("IIcePlugin")},
         id("IIcePlugin"),
         {id("IIcePluginManager")},
         {"registerPlugin"}},
        {"IIceSessionManager",
         ice.add(new TestSessionManager),
         {object, id("IIceSessionManager")},
         id("IIceSessionManager"),
         {id("IIceReceiverSessionManager"), id("IIceSessionManagerListener")},
         {"getSession", "onSessionCreated"}},
        {"IIceReceiverSessionManager",
         ice.add(new TestReceiverSessionManager),
         {object, id("IIceReceiverSessionManager"), id("IIceSessionManager")},
         id("IIceReceiverSessionManager"),
         {id("IIceSessionManagerListener"), id("IIceReceiverSessionManagerListener")},
         {"onSessionCreated", "getSessionId"}},
        {"IIceSessionManagerListener",
         ice.add(new TestSessionManagerListener),
         {object, id("IIceSessionManagerListener")},
         id("IIceSessionManagerListener"),
         {id("IIceReceiverSessionManagerListener"), id("IIceSessionManager")},
         {"addListener"}},
        {"IIceReceiverSessionManagerListener",
         ice.add(new TestReceiverSessionManagerListener),
         {object, id("IIceReceiverSessionManagerListener"), id("IIceSessionManagerListener")},
         id("IIceReceiverSessionManagerListener"),
         {id("IIceSessionManager")},
         {"getSession"}},
        {"IIceSession",
         ice.add(new TestSession),
         {object, id("IIceSession")},
         id("IIceSession"),
         {id("IIceReceiverSession")},
         {"getDisplayWindow", "getAvailableSessionIds"}},
        {"IIceReceiverSession",
         ice.add(new TestReceiverSession),
         {object, id("IIceReceiverSession"), id("IIceSession")},
         id("IIceReceiverSession"),
         {id("IIceSessionManager"), id("IIceReceiverSessionListener")},
         {"getSession", "onConnected"}},
        {"IIceSessionListener",
         ice.add(new TestSessionListener),
         {object, id("IIceSessionListener")},
         id("IIceSessionListener"),
         {id("IIceReceiverSessionListener")},
         {"onSessionCreated", "onShow"}},
        {"IIceReceiverSessionListener",
         ice.add(new TestReceiverSessionListener),
         {object, id("IIceReceiverSessionListener"), id("IIceSessionListener")},
         id("IIceReceiverSessionListener"),
         {id("IIceReceiverSession")},
         {"onSessionCreated"}},
        {"IIceVirtualChannel",
         ice.add(new TestVirtualChannel),
         {object, id("IIceVirtualChannel")},
         id("IIceVirtualChannel"),
         {id("IIceVirtualChannelListener")},
         {"onMsgSync", "getWindowId"}},
        {"IIceVirtualChannelListener",
         ice.add(new TestVirtualChannelListener),
         {object, id("IIceVirtualChannelListener")},
         id("IIceVirtualChannelListener"),
         {id("IIceVirtualChannel")},
         {"sendMsgSync", "onShow"}},
        {"IIceDisplayWindow",
         ice.add(new TestDisplayWindow),
         {object, id("IIceDisplayWindow")},
         id("IIceDisplayWindow"),
         {id("IIceDisplayWindowListener")},
         {"getId", "onShow"}},
        {"IIceDisplayWindowListener",
         ice.add(new TestDisplayWindowListener),
         {object, id("IIceDisplayWindowListener")},
         id("IIceDisplayWindowListener"),
         {id("IIceDisplayWindow")},
         {"isVisible", "onReadyToSend"}},
    };
    for (const auto& row : rows) {
        QxTest::expectTypeIdContract(row);
    }
    // The same id text reaches a client in UnknownUserException when the exception was not
    // declared.
    EXPECT_EQ(id("IIcePluginException"), IIcePluginException().ice_id());
}

TEST(KvrPluginContract, OperationModes)
{
    // The property turns off Ice's log warnings about failed dispatches.
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    const Ice::OperationMode normal = Ice::Normal;
    const Ice::OperationMode idempotent = Ice::Idempotent;
    // Listing the interfaces changes nothing and is idempotent. The other two are Normal, so Ice
    // does not resend a registration that may already have been carried out.
    QxTest::expectModesChecked(
        "IIcePluginManager", ice.add(new TestPluginManager),
        {{"createInterface", normal}, {"getSupportedInterfaces", idempotent}, {"registerPlugin", normal}});
    QxTest::expectModesChecked("IIcePlugin", ice.add(new TestPlugin), {{"shutDown", normal}});
    // The derived interfaces are used from here on. Their tables include the inherited operations,
    // such as addListener, so the modes of the base interfaces are checked along with them.
    QxTest::expectModesChecked(
        "IIceReceiverSessionManager", ice.add(new TestReceiverSessionManager),
        {{"addListener", normal}, {"getAvailableSessionIds", normal}, {"getSession", normal}});
    QxTest::expectModesChecked("IIceReceiverSessionManagerListener",
                               ice.add(new TestReceiverSessionManagerListener),
                               {{"onSessionCreated", normal}, {"onSessionDestroyed", normal}});
    // getSessionId is the one idempotent operation of the session. isConnected and the id list
    // merely read in these servants, but the contract has them as Normal.
    QxTest::expectModesChecked("IIceReceiverSession", ice.add(new TestReceiverSession),
                               {{"addListener", normal},
                                {"getSessionId", idempotent},
                                {"getVirtualChannelIds", normal},
                                {"createVirtualChannel", normal},
                                {"getVirtualChannel", normal},
                                {"isConnected", normal},
                                {"getDisplayWindow", normal}});
    QxTest::expectModesChecked("IIceReceiverSessionListener", ice.add(new TestReceiverSessionListener),
                               {{"onConnected", normal},
                                {"onDisconnected", normal},
                                {"onVirtualChannelCreated", normal},
                                {"onVirtualChannelDestroyed", normal}});
    // Id and type are idempotent, while the state query and both ways of sending are Normal: a
    // message sent again would be delivered twice.
    QxTest::expectModesChecked("IIceVirtualChannel", ice.add(new TestVirtualChannel),
                               {{"addListener", normal},
                                {"getId", idempotent},
                                {"getType", idempotent},
                                {"isReadyToSend", normal},
                                {"sendMsgAsync", normal},
                                {"sendMsgSync", normal}});
    QxTest::expectModesChecked("IIceVirtualChannelListener", ice.add(new TestVirtualChannelListener),
                               {{"onReadyToSend", normal}, {"onMsgAsync", normal}, {"onMsgSync", normal}});
    // Here even the getters are Normal, so the modes cannot be guessed from the operation names.
    QxTest::expectModesChecked("IIceDisplayWindow", ice.add(new TestDisplayWindow),
                               {{"addListener", normal},
                                {"getWindowId", normal},
                                {"isVisible", normal},
                                {"getGeometry", normal},
                                {"getScaleFactors", normal}});
    QxTest::expectModesChecked("IIceDisplayWindowListener", ice.add(new TestDisplayWindowListener),
                               {{"onShow", normal},
                                {"onHide", normal},
                                {"onResize", normal},
                                {"onMove", normal},
                                {"onRescale", normal}});
}

TEST(KvrPluginContract, RecordLayoutsAtEncoding10)
{
    Ice::CommunicatorPtr communicator = QxTest::makeIceCommunicator();
    // Five members, each an empty string of one zero byte.
    EXPECT_EQ(std::vector<Ice::Byte>(5, 0), encode(IIcePluginInfo(), communicator));
    // The members are written in declaration order, each with its length first: 3 + 4 + 5 + 1 + 7
    // = 20 bytes. The empty fourth string remains as a 0 and is not left out.
    const IIcePluginInfo info = {"id", "1.0", "Name", "", "Vendor"};
    const std::vector<Ice::Byte> infoBytes = {2,   'i', 'd', 3, '1', '.', '0', 4,   'N', 'a',
                                              'm', 'e', 0,   6, 'V', 'e', 'n', 'd', 'o', 'r'};
    EXPECT_EQ(infoBytes, encode(info, communicator));

    // Four ints in 16 bytes, low byte first: -2 becomes FE FF FF FF and 0x01020304 becomes 4, 3,
    // 2, 1. The four values differ, so two swapped members would show.
    const IIceWindowRect rect = {-2, 1, 0x01020304, 0};
    const std::vector<Ice::Byte> rectBytes = {0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0};
    EXPECT_EQ(rectBytes, encode(rect, communicator));
    const IIceWindowScaleFactors scale = {1.0f, -2.0f};
    // IEEE single precision, low byte first: 1.0 is 0x3F800000 and -2.0 is 0xC0000000.
    const std::vector<Ice::Byte> scaleBytes = {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0};
    EXPECT_EQ(scaleBytes, encode(scale, communicator));

    // An announced count beyond the data, for a message and for a list of ids.
    const std::vector<Ice::Byte> shortMessage = {4, 'a', 'b'};
    Ice::ByteSeq message;
    Ice::InputStream messageIn(communicator, Ice::Encoding_1_0, shortMessage);
    // Four bytes are announced and two are present.
    EXPECT_THROW(messageIn.read(message), Ice::UnmarshalOutOfBoundsException);
    // Three strings are announced and two are present. Since an empty string takes one byte, three
    // could fit into the four bytes that follow, so the shortage shows when the third string is
    // read.
    const std::vector<Ice::Byte> shortList = {3, 1, '1', 1, '2'};
    Ice::StringSeq ids;
    Ice::InputStream listIn(communicator, Ice::Encoding_1_0, shortList);
    EXPECT_THROW(listIn.read(ids), Ice::UnmarshalOutOfBoundsException);
    // The test created this communicator itself, so it must also destroy it.
    communicator->destroy();
}

TEST(KvrPluginContract, RegistrationAndItsFailures)
{
    QxTest::IceTestPair ice;
    TestPluginManagerPtr servant = new TestPluginManager;
    auto manager = ice.addAs<IIcePluginManagerPrx>(servant);

    Ice::Identity identity;
    // The identity comes back through the out parameter, not as a return value.
    manager->createInterface(receiverSessionManagerId, identity);
    EXPECT_EQ("session-manager", identity.name);
    EXPECT_EQ("plugin", identity.category);
    // A real interface of the module, but not one that this manager hands out.
    EXPECT_THROW(manager->createInterface(id("IIceDisplayWindow"), identity), IIcePluginException);
    Ice::StringSeq interfaces;
    manager->getSupportedInterfaces(interfaces);
    EXPECT_EQ(Ice::StringSeq{receiverSessionManagerId}, interfaces);

    // Five empty strings pass the unmarshalling; only the servant decides.
    Ice::Identity plugin = servePluginObject(ice, manager, new TestPlugin);
    EXPECT_THROW(manager->registerPlugin(plugin, IIcePluginInfo(), "wrong"), IIcePluginException);
    manager->registerPlugin(plugin, IIcePluginInfo(), "secret");
    // One entry, the empty name of the accepted call. The attempt with the wrong password left
    // none.
    EXPECT_EQ(std::vector<std::string>{""}, servant->calls());

    // An exception the operation does not declare arrives as an unknown one.
    auto failing = ice.addAs<IIcePluginManagerPrx>(new TestPluginManager(true));
    try {
        failing->getSupportedInterfaces(interfaces);
        FAIL() << "no exception";
    } catch (const Ice::UnknownUserException& e) {
        // Just the type id arrives, so a client cannot catch this as IIcePluginException, although
        // createInterface and registerPlugin do deliver that type.
        EXPECT_EQ("::KvrPlugin::IIcePluginException", e.unknown);
    }

    // A oneway call brings back neither out parameters nor declared exceptions, so the proxy
    // refuses before it sends. registerPlugin returns no value, but the exception it declares is
    // enough to require a reply.
    EXPECT_THROW(manager->ice_oneway()->createInterface(receiverSessionManagerId, identity),
                 Ice::TwowayOnlyException);
    EXPECT_THROW(manager->ice_oneway()->getSupportedInterfaces(interfaces), Ice::TwowayOnlyException);
    EXPECT_THROW(manager->ice_oneway()->registerPlugin(plugin, IIcePluginInfo(), "secret"),
                 Ice::TwowayOnlyException);
}

TEST(KvrPluginContract, ReceiverCallsThePluginBackOverItsOwnConnection)
{
    // The channel's synchronous message waits for the plug-in while it is
    // dispatched, so the receiver needs a second thread to read the answer.
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.ThreadPool.Server.Size", "2"}});
    TestPluginManagerPtr managerServant = new TestPluginManager;
    auto manager = ice.addAs<IIcePluginManagerPrx>(managerServant);

    IceUtil::Handle<TestPlugin> plugin = new TestPlugin;
    // The argument is evaluated first, so the plug-in object is in place and the connection
    // accepts callbacks before the receiver learns the identity.
    manager->registerPlugin(servePluginObject(ice, manager, plugin), {"id", "1", "Plug", "", ""}, "secret");
    ASSERT_TRUE(managerServant->plugin());
    // The test plays the receiver here: the call leaves the server side and is dispatched by the
    // plug-in's communicator. It is twoway, so the entry exists when it returns.
    managerServant->plugin()->shutDown();
    EXPECT_EQ(std::vector<std::string>{"shutDown"}, plugin->calls());

    auto sessions = ice.addAs<IIceReceiverSessionManagerPrx>(new TestReceiverSessionManager);
    // A listener of the base type hears the events sent to the derived one.
    IceUtil::Handle<TestSessionManagerListener> managerListener = new TestSessionManagerListener;
    // The event is sent oneway while addListener runs and may arrive after it has returned. The
    // wait near the end of the test allows for that.
    sessions->addListener(servePluginObject(ice, sessions, managerListener));
    EXPECT_TRUE(sessions->getAvailableSessionIds().empty());
    EXPECT_THROW(sessions->getSession("2"), IIcePluginException);
    IIceReceiverSessionPrx session = sessions->getSession("1");
    ASSERT_TRUE(session);

    IceUtil::Handle<TestSessionListener> sessionListener = new TestSessionListener;
    // The session was added to the adapter during getSession, and its proxy is usable like the
    // ones made by the test.
    session->addListener(servePluginObject(ice, session, sessionListener));
    EXPECT_EQ("1", session->getSessionId());
    EXPECT_FALSE(session->isConnected());
    EXPECT_TRUE(session->getVirtualChannelIds().empty());
    // This servant has no connected session and refuses every new channel, even of a type that
    // getVirtualChannel serves.
    EXPECT_THROW(session->createVirtualChannel("clipboard"), IIcePluginException);
    EXPECT_THROW(session->getVirtualChannel("8"), IIcePluginException);

    // This proxy is kept for the rest of the test, because the listener added below belongs to
    // this one channel servant.
    IIceVirtualChannelPrx channel = session->getVirtualChannel("7");
    ASSERT_TRUE(channel);
    EXPECT_EQ("7", channel->getId());
    EXPECT_EQ("clipboard", channel->getType());
    EXPECT_FALSE(channel->isReadyToSend());
    // In spite of its name the operation needs a reply: it can raise a declared exception, so the
    // oneway proxy refuses it.
    EXPECT_THROW(channel->ice_oneway()->sendMsgAsync(Ice::ByteSeq{1}), Ice::TwowayOnlyException);
    EXPECT_NO_THROW(channel->sendMsgAsync(Ice::ByteSeq()));
    // The refusal comes from the servant and leaves the channel without a listener until the next
    // registration.
    EXPECT_THROW(channel->addListener(Ice::Identity()), IIcePluginException);
    IceUtil::Handle<TestVirtualChannelListener> channelListener = new TestVirtualChannelListener;
    channel->addListener(servePluginObject(ice, channel, channelListener));
    Ice::ByteSeq response;
    // The message goes from the client to the channel servant, from there back over the same
    // connection to the listener, and the reversed bytes return by the same way. Both calls are
    // open at the same time, which is why the pool above has two threads.
    channel->sendMsgSync(Ice::ByteSeq{1, 2, 3}, response);
    EXPECT_EQ((Ice::ByteSeq{3, 2, 1}), response);
    // response still holds {3, 2, 1} from the call before, so an empty result shows that it was
    // really replaced.
    channel->sendMsgSync(Ice::ByteSeq(), response);
    EXPECT_TRUE(response.empty());

    IIceDisplayWindowPrx window = session->getDisplayWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(0x1122334455667788LL, window->getWindowId());
    EXPECT_TRUE(window->isVisible());
    const IIceWindowRect geometry = window->getGeometry();
    EXPECT_EQ((IIceWindowRect{-10, 20, 1280, 1024}), geometry);
    const IIceWindowScaleFactors scale = window->getScaleFactors();
    // Exact comparison is possible because 1.25 and 2.0 have exact float values.
    EXPECT_EQ(1.25f, scale.scaleX);
    EXPECT_EQ(2.0f, scale.scaleY);
    IceUtil::Handle<TestDisplayWindowListener> windowListener = new TestDisplayWindowListener;
    window->addListener(servePluginObject(ice, window, windowListener));

    // Waits for the three listeners that are reached by oneway events, which may come in any
    // order. The channel listener is left out: its calls were twoway and had finished when
    // sendMsgSync returned.
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] {
            return !managerListener->calls().empty() && !sessionListener->calls().empty() &&
                   !windowListener->calls().empty();
        },
        60000));
    // Comparing the whole list checks the argument and also that no second event has come in so
    // far.
    EXPECT_EQ(std::vector<std::string>{"created 1"}, managerListener->calls());
    EXPECT_EQ(std::vector<std::string>{"created 7 clipboard"}, sessionListener->calls());
    // One entry for each of the two sendMsgSync calls. The message sent with sendMsgAsync is
    // dropped by the channel servant and leaves no "async" here.
    EXPECT_EQ((std::vector<std::string>{"sync", "sync"}), channelListener->calls());
    EXPECT_EQ(std::vector<std::string>{"show"}, windowListener->calls());
}
