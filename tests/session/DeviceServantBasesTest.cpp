// The servant bases every device servant is built on, as the Sender reaches
// them over a connection: the device operations answer for every device
// alike, the device types the Sender sees, and the connect failures.
#include "app/LogCapture.h"
#include "session/DeviceFactoryIce.h"
#include "session/DeviceFactoryIceImpl.h"
#include "session/DeviceSessionIce.h"
#include "session/DeviceSessionIceImpl.h"
#include "session/NullPhysicalDeviceSessionIce.h"
#include "support/IceTestSupport.h"

#include <KvrCore/DeviceFactoryIceIntf.h>
#include <KvrCore/DeviceSessionIceIntf.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The name is set here so that the servant has one thing to fetch from its owner: "Printer" must
// come back from getSessionName and must not leak into the device operations, which answer
// "Unknown".
class NamedDevice : public KvrCore::DeviceSessionIce
{
public:
    NamedDevice() : DeviceSessionIce(nullptr, nullptr) { setSessionName("Printer"); }
};

// Fills the factory's type list with raw numbers, so a test can list duplicates and values that
// have no counterpart on the Sender's side.
class ListedTypes : public KvrCore::DeviceFactoryIce
{
public:
    explicit ListedTypes(const std::vector<int32_t>& types) : DeviceFactoryIce(nullptr, nullptr)
    {
        m_supportedDeviceTypes = types;
    }
};

TEST(DeviceServantBasesTest, DeviceOperationsAnswerUnknownWithoutAskingTheSession)
{
    QxTest::IceTestPair ice;
    KvrCore::DeviceSessionIntfPtr named = new NamedDevice;
    struct Case
    {
        const char* name;
        KvrCore::DeviceSessionIntfPtr owner;
    };
    const Case cases[] = {{"named session", named}, {"no session", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = ice.addAs<KvrCore::DeviceSessionIceIntfPrx>(new KvrCore::DeviceSessionIceImpl(c.owner));
        EXPECT_EQ("Unknown", device->getDeviceName());
        EXPECT_EQ("Unknown", device->getDeviceId());
        EXPECT_EQ("", device->getDeviceDescription().name);
        // The session name does come from the owner, so without one the call fails in the servant.
        // EXPECT_THROW also accepts types derived from Ice::UnknownException.
        if (c.owner)
            EXPECT_EQ("Printer", device->getSessionName());
        else
            EXPECT_THROW(device->getSessionName(), Ice::UnknownException);
    }
}

TEST(DeviceServantBasesTest, TheSenderSeesNineAndTenSwappedAndOtherTypesAsNone)
{
    QxTest::IceTestPair ice;
    struct Case
    {
        std::vector<int32_t> listed;
        std::vector<int> seen;
    };
    // Position and duplicates are kept and an unmapped type still takes its place: {9, 10, 3}
    // arrives as {10, 9, 0}, {10, 10, 12} as {9, 9, 0}, and an empty list stays empty.
    const Case cases[] = {{{9, 10, 3}, {10, 9, 0}}, {{}, {}}, {{10, 10, 12}, {9, 9, 0}}};
    for (const Case& c : cases) {
        KvrCore::DeviceFactoryIntfPtr owner = new ListedTypes(c.listed);
        auto factory = ice.addAs<KvrCore::DeviceFactoryIceIntfPrx>(new KvrCore::DeviceFactoryIceImpl(owner));
        std::vector<int> seen;
        for (KvrCore::DeviceType type : factory->getSupportedDeviceTypes())
            seen.push_back(static_cast<int>(type));
        EXPECT_EQ(c.seen, seen);
    }
    auto orphan = ice.addAs<KvrCore::DeviceFactoryIceIntfPrx>(new KvrCore::DeviceFactoryIceImpl(nullptr));
    EXPECT_THROW(orphan->getSupportedDeviceTypes(), Ice::UnknownException);
    EXPECT_THROW(orphan->removeDeviceSession("id"), Ice::UnknownException);
}

// The Slice operations declare no user exception, so the Sender sees the
// SessionConnectException by its type id only.
std::string connectFailure(const std::function<void()>& call)
{
    try {
        // UnknownUserException is itself an Ice::Exception, so its handler has to stand first;
        // otherwise ice_id() would name the wrapper and not the exception the servant raised.
        call();
    } catch (const Ice::UnknownUserException& e) {
        return e.unknown;
    } catch (const Ice::Exception& e) {
        return e.ice_id();
    }
    // A call that succeeds yields a text no type id equals, so the comparison in the test fails
    // with a readable message.
    return "no exception";
}

TEST(DeviceServantBasesTest, AConnectThatFailsReachesTheSenderAsSessionConnectException)
{
    const std::string sessionConnect = "::KvrCore::SessionConnectException";
    QxTest::IceTestPair ice;
    auto orphan = ice.addAs<KvrCore::DeviceSessionIceIntfPrx>(new KvrCore::DeviceSessionIceImpl(nullptr));
    {
        QxAppTest::LogCapture log(TRACE_ERROR);
        EXPECT_EQ(sessionConnect,
                  connectFailure([&] { orphan->connectRemoteSession(Ice::stringToIdentity("peer")); }));
        // Each block has its own capture, so the one line belongs to this call. The assertion
        // stops the test before lines()[0] is read from an empty list.
        ASSERT_EQ(1u, log.lines().size());
        EXPECT_NE(std::string::npos, log.lines()[0].find("ERROR - SessionIceImpl::connectRemoteSession(): "));
    }
    {
        QxAppTest::LogCapture log(TRACE_ERROR);
        // The orphan serves as its own peer: the proxy is not null, which leaves the missing owner
        // as the case under test.
        EXPECT_EQ(sessionConnect, connectFailure([&] { orphan->connectRemoteSessionAsProxy(orphan); }));
        ASSERT_EQ(1u, log.lines().size());
        EXPECT_NE(std::string::npos,
                  log.lines()[0].find("ERROR - SessionIceImpl::connectRemoteSessionAsProxy(proxy): "));
    }
    // A session whose own connect fails (no peer to connect to).
    KvrCore::NullPhysicalDeviceSessionIcePtr session =
        KvrCore::NullPhysicalDeviceSessionIce::create(nullptr, nullptr);
    // Now the servant has an owner and the proxy is null, the reverse of the block above.
    auto device = ice.addAs<KvrCore::DeviceSessionIceIntfPrx>(new KvrCore::DeviceSessionIceImpl(session));
    QxAppTest::LogCapture log(TRACE_ERROR);
    EXPECT_EQ(sessionConnect, connectFailure([&] { device->connectRemoteSessionAsProxy(nullptr); }));
    // Counts the servant's own line, since the session below it may log errors of its own.
    EXPECT_EQ(1, log.count("ERROR - SessionIceImpl::connectRemoteSessionAsProxy(proxy): "))
        << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(session->isConnected());
    session->shutdown();
}

} // namespace
