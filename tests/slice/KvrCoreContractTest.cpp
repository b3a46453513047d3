// Wire contract of the session layer: sessions, device sessions, factories, the
// null devices, virtual channels and the two session factories, between two
// communicators at encoding 1.0.
#include "slice/DeviceFactoryStub.h"
#include "slice/DeviceSessionStub.h"
#include "support/Gate.h"
#include "slice/InterfaceTable.h"
#include "slice/RawReplyServant.h"
#include "slice/StreamBytes.h"
#include "slice/WorkerThreads.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"

#include <KvrCore/NullPhysicalDeviceSessionIceIntf.h>
#include <KvrCore/NullVirtualDeviceSessionIceIntf.h>
#include <KvrCore/ReceiverSessionIceIntf.h>
#include <KvrCore/SenderSessionIceIntf.h>
#include <KvrCore/VirtualChannelSessionIceIntf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

using QxSliceTest::DeviceFactoryStub;
using QxSliceTest::DeviceSessionStub;
using QxTest::Gate;
using QxSliceTest::SessionStub;

// Exercises the KvrCore interfaces by real proxy calls to scripted servants and by direct stream
// reads and writes, checking type ids, modes, arguments, exception mapping and bytes. Tests that
// make calls build an IceTestPair, add servants to it and compare what arrives on either side.
// Servants keep what they receive behind a mutex or in atomics, because Ice threads write it while
// the test thread reads. For gated replies the order matters: script the servant, begin the call,
// wait for its arrival count, open the gate, end the call, and join the workers last. The property
// below silences Ice's warnings about dispatches that fail, which several cases provoke on
// purpose.
const QxTest::IceProperties quietServer = {{"Ice.Warn.Dispatch", "0"}};

// How a test servant completes a call.
enum class Outcome { Answer, DeclaredException, UnknownFailure, StandardException, NullProxy };

// Keeps the last identity and the last proxy it was given, so a test can compare them with what it
// sent. With refuseConnect set, both connect operations store their argument first and then throw
// SessionConnectException, so even a refused call leaves its trace.
class TestSession : public SessionStub<KvrCore::SessionIceIntf>
{
public:
    explicit TestSession(bool refuseConnect = false) : m_refuseConnect(refuseConnect) {}

    void connectRemoteSession(const Ice::Identity& identity, const Ice::Current&) override
    {
        {
            // The inner block releases the mutex before the refusal below is thrown; only the
            // assignment needs the lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_identity = identity;
        }
        if (m_refuseConnect) {
            throw KvrCore::SessionConnectException();
        }
    }

    void connectRemoteSessionAsProxy(const KvrCore::SessionIceIntfPrx& session, const Ice::Current&) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_peer = session;
            // Counts calls with a null proxy too. m_peer alone cannot show them, since it is null
            // both before the first call and after a null argument.
            ++m_proxyConnects;
        }
        if (m_refuseConnect) {
            throw KvrCore::SessionConnectException();
        }
    }

    // Returns a copy made under the lock, so the caller can compare it while another dispatch
    // overwrites the member.
    Ice::Identity identity()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_identity;
    }

    KvrCore::SessionIceIntfPrx peer()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_peer;
    }

    int proxyConnects()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_proxyConnects;
    }

private:
    const bool m_refuseConnect;
    std::mutex m_mutex;
    Ice::Identity m_identity;
    KvrCore::SessionIceIntfPrx m_peer;
    int m_proxyConnects = 0;
};

// Answers with the highest device type the enumeration accepts, 12, so the round trip covers the
// upper edge of the range.
class TestDeviceSession : public DeviceSessionStub<KvrCore::DeviceSessionIceIntf>
{
public:
    KvrCore::DeviceDescription getDeviceDescription(const Ice::Current&) override
    {
        return KvrCore::DeviceDescription{"reader", KvrCore::DeviceTypeReserved12};
    }
};

// Collects the removed session ids in the order of their dispatch, without filtering, so an empty
// or repeated id shows up as its own entry.
class TestDeviceFactory : public DeviceFactoryStub<KvrCore::DeviceFactoryIceIntf>
{
public:
    void removeDeviceSession(const std::string& sessionId, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_removed.push_back(sessionId);
    }

    std::vector<std::string> removed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_removed;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_removed;
};

// One servant body serves both null device interfaces, since helloWorld has the same signature in
// each. The counter is atomic because a oneway helloWorld is dispatched on an Ice thread while the
// test polls hellos().
template <class Base> class TestNullDevice : public DeviceSessionStub<Base>
{
public:
    void helloWorld(const Ice::Current&) override { ++m_hellos; }
    int hellos() const { return m_hellos; }

private:
    std::atomic<int> m_hellos{0};
};

// Answers its two asynchronous operations from worker threads once the gate is
// open; the reply of sendMsgSync is the message reversed.
class TestVirtualChannel : public DeviceSessionStub<KvrCore::VirtualChannelSessionIceIntf>
{
public:
    void sendMsgAsync(const Ice::ByteSeq& msg, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_asyncMessages.push_back(msg);
    }

    // Uses Ice's asynchronous dispatch: the method returns without a reply, and the caller stays
    // pending until the worker calls cb. That frees the dispatch thread, so a second request can
    // arrive while the first still waits at the gate.
    void sendMsgSync_async(const KvrCore::AMD_VirtualChannelSessionIceIntf_sendMsgSyncPtr& cb,
                           const Ice::ByteSeq& msg, const Ice::Current&) override
    {
        ++m_arrived;
        // Outcome and gate are copied here, on the dispatch thread. A later script() therefore
        // does not alter a call that has already taken its copies.
        const Outcome outcome = m_outcome;
        std::shared_ptr<Gate> gate = m_gate;
        // Everything is captured by value. msg is a reference that is valid only during the
        // dispatch, and the worker may run long after that, so it needs its own copy of the bytes.
        m_workers.start([cb, msg, outcome, gate] {
            gate->wait();
            // The outcomes without a branch of their own, StandardException and NullProxy, fall
            // through to the normal reply.
            if (outcome == Outcome::DeclaredException) {
                cb->ice_exception(KvrCore::SessionException());
            } else if (outcome == Outcome::UnknownFailure) {
                // Without an argument, ice_exception reports an unspecified failure, which the
                // caller sees as Ice::UnknownException.
                cb->ice_exception();
            } else {
                // Reversing makes each reply depend on its request: {1, 2, 3} comes back as {3, 2,
                // 1}, and an empty message as an empty one. A mix-up between two pending calls
                // would show.
                cb->ice_response(Ice::ByteSeq(msg.rbegin(), msg.rend()));
            }
        });
    }

    void readyToSend(const Ice::Current&) override { ++m_readyNotices; }

    // Same scheme as sendMsgSync_async, but only UnknownFailure leads to an exception here; any
    // other outcome, DeclaredException included, answers with the scripted flag.
    void isReadyToSend_async(const KvrCore::AMD_VirtualChannelSessionIceIntf_isReadyToSendPtr& cb,
                             const Ice::Current&) override
    {
        ++m_arrived;
        const Outcome outcome = m_outcome;
        const bool ready = m_ready;
        std::shared_ptr<Gate> gate = m_gate;
        m_workers.start([cb, outcome, ready, gate] {
            gate->wait();
            if (outcome == Outcome::UnknownFailure) {
                cb->ice_exception();
            } else {
                cb->ice_response(ready);
            }
        });
    }

    // Set before the calls of one case.
    void script(Outcome outcome, std::shared_ptr<Gate> gate, bool ready = true)
    {
        m_outcome = outcome;
        // The gate is a plain shared_ptr with no lock around it, unlike the two atomics beside it.
        // Change the script only when no call is on its way to the servant.
        m_gate = std::move(gate);
        m_ready = ready;
    }

    // Counts sendMsgSync and isReadyToSend together over the servant's whole life; script() does
    // not reset it.
    int arrived() const { return m_arrived; }
    int readyNotices() const { return m_readyNotices; }
    std::vector<Ice::ByteSeq> asyncMessages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asyncMessages;
    }
    void joinWorkers() { m_workers.joinAll(); }

private:
    std::atomic<Outcome> m_outcome{Outcome::Answer};
    std::atomic<bool> m_ready{true};
    // Starts with an open gate, so a servant that was not scripted answers without waiting.
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>(true);
    std::atomic<int> m_arrived{0};
    std::atomic<int> m_readyNotices{0};
    std::mutex m_mutex;
    std::vector<Ice::ByteSeq> m_asyncMessages;
    QxSliceTest::WorkerThreads m_workers;
};
using TestVirtualChannelPtr = IceUtil::Handle<TestVirtualChannel>;

// Every create operation answers as scripted; a created object is a proxy to
// an identity named after the operation, which nobody serves.
class TestSenderSession : public DeviceFactoryStub<KvrCore::SenderSessionIceIntf>
{
public:
    KvrCore::NullVirtualDeviceSessionIceIntfPrx createVirtualNullDevice(const Ice::Current& c) override
    {
        return answer<KvrCore::NullVirtualDeviceSessionIceIntfPrx>(c);
    }
    KvrAudio::VirtualAudioDeviceSessionIceIntfPrx createVirtualAudioDevice(const Ice::Current& c) override
    {
        return answer<KvrAudio::VirtualAudioDeviceSessionIceIntfPrx>(c);
    }
    KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx createPhysicalMicDevice(const Ice::Current& c) override
    {
        return answer<KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx>(c);
    }
    KvrKeybdMouse::KeybdMouseSessionIceIntfPrx createKeybdMouseDevice(const Ice::Current& c) override
    {
        return answer<KvrKeybdMouse::KeybdMouseSessionIceIntfPrx>(c);
    }
    KvrPen::PenSenderSessionIceIntfPrx createPenDevice(const Ice::Current& c) override
    {
        return answer<KvrPen::PenSenderSessionIceIntfPrx>(c);
    }
    KvrUsb::VirtualUsbDeviceSessionIceIntfPrx createVirtualUsbDevice(const Ice::Current& c) override
    {
        return answer<KvrUsb::VirtualUsbDeviceSessionIceIntfPrx>(c);
    }
    KvrClipboard::ClipboardDeviceSessionIceIntfPrx createClipboardDevice(const Ice::Current& c) override
    {
        return answer<KvrClipboard::ClipboardDeviceSessionIceIntfPrx>(c);
    }
    KvrCore::VirtualChannelSessionIceIntfPrx createVirtualChannel(const std::string& channelType,
                                                                  const Ice::Current& c) override
    {
        {
            // The channel type is stored before the outcome is looked at, so it is recorded even
            // when the call then throws or returns null.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_channelType = channelType;
        }
        return answer<KvrCore::VirtualChannelSessionIceIntfPrx>(c);
    }
    Smartcard::ISmartcardBusTransportPrx createSmartcardBusTransport(const Ice::Current& c) override
    {
        return answer<Smartcard::ISmartcardBusTransportPrx>(c);
    }

    // Takes no gate, because the create operations here answer on the dispatch thread itself.
    void script(Outcome outcome) { m_outcome = outcome; }
    std::string channelType()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_channelType;
    }

private:
    // Shared body of the create operations: the template argument supplies the proxy type and
    // current.operation the name. A new create operation needs only a one-line override that calls
    // it.
    template <class Prx> Prx answer(const Ice::Current& current)
    {
        switch (m_outcome.load()) {
        case Outcome::DeclaredException:
            throw KvrCore::SessionAuthorizeException();
        // Throws the base exception in this servant, so the caller receives a typed
        // SessionException. In the virtual channel servant the same outcome gives
        // Ice::UnknownException.
        case Outcome::UnknownFailure:
            throw KvrCore::SessionException();
        case Outcome::NullProxy:
            return Prx();
        // Covers Answer and also StandardException, which has no meaning of its own for this
        // servant.
        default:
            // For createPenDevice the string is "device/createPenDevice", which parses to category
            // "device" and name "createPenDevice". createProxy needs no registered servant and
            // uncheckedCast makes no remote call, so the proxy can be returned although nothing
            // stands behind it.
            return Prx::uncheckedCast(
                current.adapter->createProxy(Ice::stringToIdentity("device/" + current.operation)));
        }
    }

    std::atomic<Outcome> m_outcome{Outcome::Answer};
    std::mutex m_mutex;
    std::string m_channelType;
};
using TestSenderSessionPtr = IceUtil::Handle<TestSenderSession>;

// createVirtualChannel is answered from a worker thread once the gate is open.
class TestReceiverSession : public DeviceFactoryStub<KvrCore::ReceiverSessionIceIntf>
{
public:
    // Replies through cb from a worker, as the virtual channel servant does. The operation has no
    // result, so success is an empty ice_response.
    void createVirtualChannel_async(const KvrCore::AMD_ReceiverSessionIceIntf_createVirtualChannelPtr& cb,
                                    const std::string& senderChannel, const std::string& channelType,
                                    const Ice::Current&) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_arguments = {senderChannel, channelType};
        }
        // Counted after the arguments are stored, so a test that has seen the new count can rely
        // on arguments() holding those of this call.
        ++m_arrived;
        const Outcome outcome = m_outcome;
        std::shared_ptr<Gate> gate = m_gate;
        m_workers.start([cb, outcome, gate] {
            gate->wait();
            if (outcome == Outcome::UnknownFailure) {
                cb->ice_exception();
            } else if (outcome == Outcome::StandardException) {
                // A standard C++ exception has no Slice type to travel as, so it reaches the
                // caller as Ice::UnknownException, just like the call without an argument above.
                cb->ice_exception(std::runtime_error("channel set-up failed"));
            } else {
                cb->ice_response();
            }
        });
    }

    void script(Outcome outcome, std::shared_ptr<Gate> gate)
    {
        // Set both before a call begins. As in the virtual channel servant, the gate pointer has
        // no lock, so no dispatch may be reading it at this moment.
        m_outcome = outcome;
        m_gate = std::move(gate);
    }
    int arrived() const { return m_arrived; }
    std::vector<std::string> arguments()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arguments;
    }
    void joinWorkers() { m_workers.joinAll(); }

private:
    std::atomic<Outcome> m_outcome{Outcome::Answer};
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>(true);
    std::atomic<int> m_arrived{0};
    std::mutex m_mutex;
    std::vector<std::string> m_arguments;
    QxSliceTest::WorkerThreads m_workers;
};
using TestReceiverSessionPtr = IceUtil::Handle<TestReceiverSession>;

// Gathers one row per interface and has expectInterfaceTable check them together. A row holds a
// label, a live proxy, the interface's own type id, the ids of all its bases and itself, and its
// operations with their modes.
TEST(KvrCoreContract, TypeIdsModesAndForeignOperations)
{
    QxTest::IceTestPair ice(quietServer);
    const Ice::OperationMode normal = Ice::Normal;
    // The mode belongs to the contract because Ice may retry an idempotent call in cases where it
    // must not repeat a normal one. Of the operations listed in this test, only helloWorld is
    // idempotent.
    const Ice::OperationMode idempotent = Ice::Idempotent;
    std::vector<QxSliceTest::InterfaceRow> rows = QxSliceTest::baseSessionRows();
    // The first three rows come ready made from baseSessionRows and receive their servants by
    // position: session, device session, device factory. Reordering them there would pair servants
    // with the wrong type ids.
    rows[0].proxy = ice.add(new TestSession);
    rows[1].proxy = ice.add(new TestDeviceSession);
    rows[2].proxy = ice.add(new TestDeviceFactory);
    // The id lists are in alphabetical order, the order in which Ice reports them, so the
    // interface's own id need not come last. Here SessionIceIntf follows the derived interface.
    rows.push_back({"NullVirtualDeviceSessionIceIntf",
                    ice.add(new TestNullDevice<KvrCore::NullVirtualDeviceSessionIceIntf>),
                    "::KvrCore::NullVirtualDeviceSessionIceIntf",
                    {"::Ice::Object", "::KvrCore::DeviceSessionIceIntf",
                     "::KvrCore::NullVirtualDeviceSessionIceIntf", "::KvrCore::SessionIceIntf"},
                    {{"helloWorld", idempotent}}});
    rows.push_back({"NullPhysicalDeviceSessionIceIntf",
                    ice.add(new TestNullDevice<KvrCore::NullPhysicalDeviceSessionIceIntf>),
                    "::KvrCore::NullPhysicalDeviceSessionIceIntf",
                    {"::Ice::Object", "::KvrCore::DeviceSessionIceIntf",
                     "::KvrCore::NullPhysicalDeviceSessionIceIntf", "::KvrCore::SessionIceIntf"},
                    {{"helloWorld", idempotent}}});
    // Lists just the operations this interface adds, not the inherited ones. That two of them are
    // answered asynchronously is the servant's choice and does not show in name or mode.
    rows.push_back({"VirtualChannelSessionIceIntf",
                    ice.add(new TestVirtualChannel),
                    "::KvrCore::VirtualChannelSessionIceIntf",
                    {"::Ice::Object", "::KvrCore::DeviceSessionIceIntf", "::KvrCore::SessionIceIntf",
                     "::KvrCore::VirtualChannelSessionIceIntf"},
                    {{"sendMsgAsync", normal},
                     {"sendMsgSync", normal},
                     {"readyToSend", normal},
                     {"isReadyToSend", normal}}});
    rows.push_back({"SenderSessionIceIntf",
                    ice.add(new TestSenderSession),
                    "::KvrCore::SenderSessionIceIntf",
                    {"::Ice::Object", "::KvrCore::DeviceFactoryIceIntf", "::KvrCore::SenderSessionIceIntf",
                     "::KvrCore::SessionIceIntf"},
                    {{"createVirtualNullDevice", normal},
                     {"createVirtualAudioDevice", normal},
                     {"createPhysicalMicDevice", normal},
                     {"createKeybdMouseDevice", normal},
                     {"createPenDevice", normal},
                     {"createVirtualUsbDevice", normal},
                     {"createClipboardDevice", normal},
                     {"createVirtualChannel", normal},
                     {"createSmartcardBusTransport", normal}}});
    rows.push_back({"ReceiverSessionIceIntf",
                    ice.add(new TestReceiverSession),
                    "::KvrCore::ReceiverSessionIceIntf",
                    {"::Ice::Object", "::KvrCore::DeviceFactoryIceIntf", "::KvrCore::ReceiverSessionIceIntf",
                     "::KvrCore::SessionIceIntf"},
                    {{"createVirtualChannel", normal}}});
    QxSliceTest::expectInterfaceTable(rows);
}

// Sends a value through each kind of parameter and checks it on the servant's side, then reads
// results back through the proxy. The servants stay reachable through their own handles, which is
// what makes the comparison possible.
TEST(KvrCoreContract, SessionAndFactoryCallsCarryTheirArguments)
{
    QxTest::IceTestPair ice(quietServer);
    IceUtil::Handle<TestSession> session = new TestSession;
    auto sessionPrx = ice.addAs<KvrCore::SessionIceIntfPrx>(session);

    // These values come from SessionStub. The second isEnabled call below shows that disable()
    // changed state in the servant.
    EXPECT_EQ("SessionStub", sessionPrx->getSessionName());
    EXPECT_EQ("stub-session-id", sessionPrx->getSessionId());
    EXPECT_EQ("", sessionPrx->getSessionDescription());
    EXPECT_TRUE(sessionPrx->isEnabled());
    sessionPrx->disable();
    EXPECT_FALSE(sessionPrx->isEnabled());

    Ice::Identity identity;
    // The space and the slash would need care in an identity's string form. As a parameter the
    // identity travels as two separate strings, so both must arrive unchanged.
    identity.name = "peer session";
    identity.category = "cat/egory";
    sessionPrx->connectRemoteSession(identity);
    EXPECT_EQ(identity, session->identity());

    // A proxy parameter arrives as a proxy to the same object; a null proxy as null.
    auto other = ice.addAs<KvrCore::SessionIceIntfPrx>(new TestSession, "other");
    sessionPrx->connectRemoteSessionAsProxy(other);
    // Has to be an ASSERT, since the next line dereferences the peer and a null handle would throw
    // there.
    ASSERT_TRUE(session->peer());
    // Compares identities rather than whole proxies, because the received one was built by the
    // servant's communicator.
    EXPECT_EQ(other->ice_getIdentity(), session->peer()->ice_getIdentity());
    sessionPrx->connectRemoteSessionAsProxy(nullptr);
    EXPECT_EQ(2, session->proxyConnects());
    EXPECT_FALSE(session->peer());

    IceUtil::Handle<TestDeviceFactory> factory = new TestDeviceFactory;
    auto factoryPrx = ice.addAs<KvrCore::DeviceFactoryIceIntfPrx>(factory);
    EXPECT_EQ(KvrCore::DeviceTypeSeq{KvrCore::DeviceTypeVirtualChannel},
              factoryPrx->getSupportedDeviceTypes());
    // An empty id is a legal string on the wire and must reach the servant as an entry of its own,
    // ahead of the second one.
    factoryPrx->removeDeviceSession("");
    factoryPrx->removeDeviceSession("0b5e-uuid");
    EXPECT_EQ((std::vector<std::string>{"", "0b5e-uuid"}), factory->removed());

    auto devicePrx = ice.addAs<KvrCore::DeviceSessionIceIntfPrx>(new TestDeviceSession);
    EXPECT_EQ("Unknown", devicePrx->getDeviceName());
    EXPECT_EQ("Unknown", devicePrx->getDeviceId());
    const KvrCore::DeviceDescription description = devicePrx->getDeviceDescription();
    EXPECT_EQ("reader", description.name);
    EXPECT_EQ(KvrCore::DeviceTypeReserved12, description.type);

    // helloWorld has no answer and may go oneway on both null devices.
    IceUtil::Handle<TestNullDevice<KvrCore::NullVirtualDeviceSessionIceIntf>> virtualNull =
        new TestNullDevice<KvrCore::NullVirtualDeviceSessionIceIntf>;
    IceUtil::Handle<TestNullDevice<KvrCore::NullPhysicalDeviceSessionIceIntf>> physicalNull =
        new TestNullDevice<KvrCore::NullPhysicalDeviceSessionIceIntf>;
    ice.addAs<KvrCore::NullVirtualDeviceSessionIceIntfPrx>(virtualNull)->ice_oneway()->helloWorld();
    ice.addAs<KvrCore::NullPhysicalDeviceSessionIceIntfPrx>(physicalNull)->ice_oneway()->helloWorld();
    // A oneway call returns without waiting for the servant, so the counters have to be polled.
    // Both must reach exactly 1.
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] { return virtualNull->hellos() == 1 && physicalNull->hellos() == 1; }, 30000));
}

// Neither connect operation declares SessionConnectException, so Ice replaces it at the servant's
// side. The caller gets UnknownUserException, a local exception outside the SessionException
// family, with the original type id as text in its unknown member.
TEST(KvrCoreContract, UndeclaredSessionConnectExceptionArrivesAsUnknownUserException)
{
    QxTest::IceTestPair ice(quietServer);
    auto session = ice.addAs<KvrCore::SessionIceIntfPrx>(new TestSession(true));
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"connectRemoteSession", [&] { session->connectRemoteSession(Ice::stringToIdentity("peer")); }},
        {"connectRemoteSessionAsProxy", [&] { session->connectRemoteSessionAsProxy(session); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        try {
            call.second();
            // Without this line a call that returns normally would pass unnoticed, since the
            // checks sit in the handlers.
            ADD_FAILURE() << "no exception";
        } catch (const KvrCore::SessionException&) {
            ADD_FAILURE() << "an undeclared user exception kept its class";
        } catch (const Ice::UnknownUserException& e) {
            EXPECT_EQ("::KvrCore::SessionConnectException", e.unknown);
        }
    }
    // Sent oneway, as the receiver sends it, the failure stays with the servant.
    EXPECT_NO_THROW(session->ice_oneway()->connectRemoteSession(Ice::stringToIdentity("peer")));
}

// Each row throws one class and catches it as SessionException, so a match proves the base as well
// as the id. An exception with another base would escape the handler and fail the test.
TEST(KvrCoreContract, SessionExceptionsHaveTheirTypeIdsAndBase)
{
    const std::vector<std::pair<std::string, std::function<void()>>> rows = {
        {"::KvrCore::SessionException", [] { throw KvrCore::SessionException(); }},
        {"::KvrCore::SessionConnectException", [] { throw KvrCore::SessionConnectException(); }},
        {"::KvrCore::SessionAuthorizeException", [] { throw KvrCore::SessionAuthorizeException(); }},
    };
    for (const auto& row : rows) {
        try {
            row.second();
        } catch (const KvrCore::SessionException& e) {
            // ice_id is virtual, so it reports the class that was thrown and not the type named in
            // the handler.
            EXPECT_EQ(row.first, e.ice_id());
        }
    }
}

// Runs every create operation through four outcomes: a proxy, a null proxy, the derived exception
// and the base exception. The servant is scripted again before each call, so the order of the four
// does not matter.
TEST(KvrCoreContract, SenderSessionCreatesTypedProxiesOrRaisesDeclaredExceptions)
{
    QxTest::IceTestPair ice(quietServer);
    TestSenderSessionPtr servant = new TestSenderSession;
    auto sender = ice.addAs<KvrCore::SenderSessionIceIntfPrx>(servant);

    struct Created
    {
        Ice::ObjectPrx proxy;
        std::string staticId;
    };
    // Takes the static id from the proxy type that the generated method returns, with const and
    // reference stripped by decay_t. The object itself is not asked, which matters because nobody
    // serves it.
    auto created = [](const auto& prx) { return Created{prx, std::decay_t<decltype(prx)>::ice_staticId()}; };
    // The names must equal the operation names exactly, as the servant builds its identities from
    // them. The order must match expectedStaticIds below, because the loop uses one index for
    // both.
    const std::vector<std::pair<std::string, std::function<Created()>>> operations = {
        {"createVirtualNullDevice", [&] { return created(sender->createVirtualNullDevice()); }},
        {"createVirtualAudioDevice", [&] { return created(sender->createVirtualAudioDevice()); }},
        {"createPhysicalMicDevice", [&] { return created(sender->createPhysicalMicDevice()); }},
        {"createKeybdMouseDevice", [&] { return created(sender->createKeybdMouseDevice()); }},
        {"createPenDevice", [&] { return created(sender->createPenDevice()); }},
        {"createVirtualUsbDevice", [&] { return created(sender->createVirtualUsbDevice()); }},
        {"createClipboardDevice", [&] { return created(sender->createClipboardDevice()); }},
        {"createVirtualChannel", [&] { return created(sender->createVirtualChannel("qx.channel")); }},
        {"createSmartcardBusTransport", [&] { return created(sender->createSmartcardBusTransport()); }},
    };
    const std::vector<std::string> expectedStaticIds = {"::KvrCore::NullVirtualDeviceSessionIceIntf",
                                                        "::KvrAudio::VirtualAudioDeviceSessionIceIntf",
                                                        "::KvrAudio::PhysicalAudioDeviceSessionIceIntf",
                                                        "::KvrKeybdMouse::KeybdMouseSessionIceIntf",
                                                        "::KvrPen::PenSenderSessionIceIntf",
                                                        "::KvrUsb::VirtualUsbDeviceSessionIceIntf",
                                                        "::KvrClipboard::ClipboardDeviceSessionIceIntf",
                                                        "::KvrCore::VirtualChannelSessionIceIntf",
                                                        "::Smartcard::ISmartcardBusTransport"};

    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(operations[i].first);
        // A created object comes back unchecked: nobody serves it, yet the call succeeds.
        servant->script(Outcome::Answer);
        const Created result = operations[i].second();
        ASSERT_TRUE(result.proxy);
        EXPECT_EQ("device/" + operations[i].first, Ice::identityToString(result.proxy->ice_getIdentity()));
        EXPECT_EQ(expectedStaticIds[i], result.staticId);
        // The ping proves that no servant exists. A checked cast during the create call would have
        // had to ask the missing object and would have failed, so the earlier success shows that
        // the proxy came back unchecked.
        EXPECT_THROW(result.proxy->ice_ping(), Ice::ObjectNotExistException);

        servant->script(Outcome::NullProxy);
        EXPECT_FALSE(operations[i].second().proxy);

        servant->script(Outcome::DeclaredException);
        EXPECT_THROW(operations[i].second(), KvrCore::SessionAuthorizeException);

        servant->script(Outcome::UnknownFailure);
        try {
            operations[i].second();
            ADD_FAILURE() << "no exception";
        } catch (const KvrCore::SessionAuthorizeException&) {
            ADD_FAILURE() << "the base exception arrived as the derived one";
        } catch (const KvrCore::SessionException& e) {
            EXPECT_EQ("::KvrCore::SessionException", e.ice_id());
        }
    }
    EXPECT_EQ("qx.channel", servant->channelType());
}

// Checks the bytes of device types first on a bare stream and then in replies to real calls. Sizes
// below 255 take one byte at encoding 1.0, so each array starts with a plain count or string
// length.
TEST(KvrCoreContract, DeviceTypesTravelAsOneByteBelowThirteen)
{
    // Layouts at encoding 1.0.
    QxSliceTest::StreamBytes stream;
    EXPECT_EQ(std::vector<Ice::Byte>{0}, stream.write(KvrCore::DeviceTypeSeq()));
    // Count 3, then one byte per element: 0 for DeviceTypeNone, 10 for DeviceTypeVirtualChannel
    // and 12 for DeviceTypeReserved12.
    EXPECT_EQ((std::vector<Ice::Byte>{3, 0, 10, 12}),
              stream.write(KvrCore::DeviceTypeSeq{KvrCore::DeviceTypeNone, KvrCore::DeviceTypeVirtualChannel,
                                                  KvrCore::DeviceTypeReserved12}));
    // A struct adds no header: length 2, the two characters, then the type byte 10.
    EXPECT_EQ((std::vector<Ice::Byte>{2, 'a', 'b', 10}),
              stream.write(KvrCore::DeviceDescription{"ab", KvrCore::DeviceTypeVirtualChannel}));

    // 13 is refused by the writer and by the reader; 12 is the last value.
    QxSliceTest::expectEnumeratorOutOfRange([&] { stream.write(static_cast<KvrCore::DeviceType>(13)); });
    // The leading 0 is the length of an empty name, so the second byte is the type.
    EXPECT_EQ(KvrCore::DeviceTypeReserved12, stream.read<KvrCore::DeviceDescription>({0, 12}).type);
    QxSliceTest::expectEnumeratorOutOfRange([&] { stream.read<KvrCore::DeviceDescription>({0, 13}); });
    // The first element, 10, is valid; the 13 behind it must still fail the whole sequence.
    QxSliceTest::expectEnumeratorOutOfRange([&] { stream.read<KvrCore::DeviceTypeSeq>({2, 10, 13}); });
    // The count promises three elements but two bytes follow. Reading must throw instead of
    // returning a shorter sequence.
    EXPECT_THROW(stream.read<KvrCore::DeviceTypeSeq>({3, 10, 10}), Ice::UnmarshalOutOfBoundsException);

    // The same checks hold for a peer's reply.
    QxTest::IceTestPair ice(quietServer);
    struct ReplyRow
    {
        std::string name;
        std::vector<Ice::Byte> reply;
        std::function<void(const Ice::ObjectPrx&)> call;
        bool outOfBounds; // else an enumerator out of range
    };
    // The result is dropped on purpose: decoding happens inside the call, so a bad reply throws
    // before anything is returned.
    auto supported = [](const Ice::ObjectPrx& prx) {
        KvrCore::DeviceFactoryIceIntfPrx::uncheckedCast(prx)->getSupportedDeviceTypes();
    };
    auto description = [](const Ice::ObjectPrx& prx) {
        KvrCore::DeviceSessionIceIntfPrx::uncheckedCast(prx)->getDeviceDescription();
    };
    // 200 is still a one-byte size, so the second row claims 200 elements while two bytes follow.
    // The other rows have matching lengths and fail on the value 13 alone.
    const std::vector<ReplyRow> rows = {
        {"type 13 in the sequence", {2, 10, 13}, supported, false},
        {"count above the data", {200, 10, 10}, supported, true},
        {"type 13 in the description", {1, 'x', 13}, description, false},
    };
    for (const ReplyRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Sends the prepared bytes as the reply. A typed servant could not produce these rows,
        // since the writer itself refuses 13 and writes true counts.
        Ice::ObjectPrx prx = ice.add(new QxSliceTest::RawReplyServant(row.reply));
        if (row.outOfBounds) {
            EXPECT_THROW(row.call(prx), Ice::UnmarshalOutOfBoundsException);
        } else {
            QxSliceTest::expectEnumeratorOutOfRange([&] { row.call(prx); });
        }
    }
}

// Shows that the reply depends on the worker and not on the return of the dispatch. Each row holds
// the call at a closed gate, checks that it is pending, then opens the gate and looks at the
// result.
TEST(KvrCoreContract, ReceiverCreateVirtualChannelAnswersOnlyAfterItsWorker)
{
    QxTest::IceTestPair ice(quietServer);
    TestReceiverSessionPtr servant = new TestReceiverSession;
    auto receiver = ice.addAs<KvrCore::ReceiverSessionIceIntfPrx>(servant);
    // Has the form of a stringified proxy but is passed as an ordinary string, so it must arrive
    // character for character.
    const std::string senderChannel = "9c1f -t -e 1.0:tcp -h 127.0.0.1 -p 4064 -t 60000";

    struct Row
    {
        Outcome outcome;
        std::string expectedFailure; // type id of the exception the caller sees, empty for success
    };
    const std::vector<Row> rows = {
        {Outcome::Answer, ""},
        {Outcome::UnknownFailure, "::Ice::UnknownException"},
        {Outcome::StandardException, "::Ice::UnknownException"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // A new closed gate for each row; the one from the previous row has already been opened
        // and would let the worker answer at once.
        auto gate = std::make_shared<Gate>();
        servant->script(rows[i].outcome, gate);
        Ice::AsyncResultPtr call = receiver->begin_createVirtualChannel(senderChannel, "qx.channel");
        // The count runs on across the rows, hence i + 1. Waiting for it gives the next check its
        // meaning: an incomplete call is then one that has arrived and was left unanswered, not
        // one still in transit.
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return servant->arrived() == int(i) + 1; }, 30000));
        EXPECT_FALSE(call->isCompleted()); // the dispatch thread returned without an answer
        gate->open();
        std::string failure;
        try {
            // Blocks until the reply is in and rethrows a failure, so opening the gate must come
            // first or the test would hang here.
            receiver->end_createVirtualChannel(call);
        } catch (const Ice::Exception& e) {
            failure = e.ice_id();
        }
        // An empty string stands for success, as failure is filled only in the handler.
        EXPECT_EQ(rows[i].expectedFailure, failure);
        EXPECT_EQ((std::vector<std::string>{senderChannel, "qx.channel"}), servant->arguments());
    }
    servant->joinWorkers();
}

// Covers the virtual channel in three parts: two overlapping calls, failures and flags with an
// open gate, and the operations without an answer.
TEST(KvrCoreContract, VirtualChannelSyncCallsAnswerFromTheirWorkers)
{
    QxTest::IceTestPair ice(quietServer);
    TestVirtualChannelPtr servant = new TestVirtualChannel;
    auto channel = ice.addAs<KvrCore::VirtualChannelSessionIceIntfPrx>(servant);

    // Two outstanding sendMsgSync calls, each answered with its own reply.
    auto gate = std::make_shared<Gate>();
    servant->script(Outcome::Answer, gate);
    Ice::AsyncResultPtr first = channel->begin_sendMsgSync(Ice::ByteSeq{1, 2, 3});
    Ice::AsyncResultPtr second = channel->begin_sendMsgSync(Ice::ByteSeq{});
    // Both requests must be waiting at the shared gate before the pending checks mean anything.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return servant->arrived() == 2; }, 30000));
    EXPECT_FALSE(first->isCompleted());
    EXPECT_FALSE(second->isCompleted());
    gate->open();
    Ice::ByteSeq reply;
    // Ends the second call before the first. Each reply must belong to its own request, whatever
    // the order in which the workers finish.
    channel->end_sendMsgSync(reply, second);
    EXPECT_TRUE(reply.empty());
    channel->end_sendMsgSync(reply, first);
    EXPECT_EQ((Ice::ByteSeq{3, 2, 1}), reply);

    // The declared exception keeps its class; a failure without one does not.
    servant->script(Outcome::DeclaredException, std::make_shared<Gate>(true));
    // A synchronous call blocks the test thread, which then could not open a gate; the scripts
    // from here on therefore use gates that are open already.
    EXPECT_THROW(channel->sendMsgSync(Ice::ByteSeq{7}, reply), KvrCore::SessionException);
    servant->script(Outcome::UnknownFailure, std::make_shared<Gate>(true));
    EXPECT_THROW(channel->sendMsgSync(Ice::ByteSeq{7}, reply), Ice::UnknownException);

    servant->script(Outcome::Answer, std::make_shared<Gate>(true), true);
    EXPECT_TRUE(channel->isReadyToSend());
    servant->script(Outcome::Answer, std::make_shared<Gate>(true), false);
    EXPECT_FALSE(channel->isReadyToSend());
    servant->script(Outcome::UnknownFailure, std::make_shared<Gate>(true));
    EXPECT_THROW(channel->isReadyToSend(), Ice::UnknownException);

    // The calls without an answer go oneway.
    auto oneway = channel->ice_oneway();
    oneway->sendMsgAsync(Ice::ByteSeq{});
    // 0 and 255 are the ends of the byte range, and the call before it sends no bytes at all.
    oneway->sendMsgAsync(Ice::ByteSeq{0, 255});
    oneway->readyToSend();
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] { return servant->asyncMessages().size() == 2 && servant->readyNotices() == 1; }, 30000));
    // The comparison includes the order, so the empty message has to come first.
    EXPECT_EQ((std::vector<Ice::ByteSeq>{{}, {0, 255}}), servant->asyncMessages());
    // Waits for the worker threads while the servant and the communicators still exist.
    servant->joinWorkers();
}

} // namespace
