// Wire contract of the enterprise directory interfaces, seen from the client
// that the receiver is: a test service stands in for the directory.
#include "slice/OperationContract.h"
#include "support/IceTestSupport.h"

#include <KvrEs/EnterpriseService.h>
#include <KvrEs/EnterpriseServiceSession.h>
#include <KvrQxreceiver/IIceException.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// In-memory session servant. Ice dispatches the operations on its own threads while the test
// thread calls credentials and setSystems directly, so the members are read and written under
// m_mutex.
class TestDirectorySession : public KvrEs::EnterpriseServiceSession
{
public:
    bool authenticate(const std::string& domain, const std::string& userName, const std::string& password,
                      const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored before the check, so a refused login is recorded as well: for ("", "alice",
        // "wrong") the result is false, yet credentials then gives those three strings.
        m_credentials = {domain, userName, password};
        return userName == "alice" && password == "secret";
    }

    Ice::StringSeq lookupMySystems(const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_systems;
    }

    KvrEs::SettingsDict getUserSettings(const KvrEs::SettingsDict& settings, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The answer starts as a copy of the request, so the caller's keys decide what comes back
        // and the caller's values serve as defaults. With Display.FullScreen = 1 and Audio.Enabled
        // = 0 stored, asking for Display.FullScreen = 0 and Keyboard.Layout = de gives 1 and de;
        // Audio.Enabled was not asked for and stays out.
        KvrEs::SettingsDict result = settings;
        for (auto& entry : result) {
            auto stored = m_settings.find(entry.first);
            if (stored != m_settings.end()) {
                entry.second = stored->second;
            }
        }
        return result;
    }

    void setUserSettings(const KvrEs::SettingsDict& settings, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Merges into what is stored: a known key is overwritten, a new one added, and a key
        // missing from the call keeps its earlier value. Repeating a call therefore leaves the
        // same state.
        for (const auto& entry : settings) {
            m_settings[entry.first] = entry.second;
        }
    }

    // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> credentials()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_credentials;
    }

    void setSystems(const Ice::StringSeq& systems)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_systems = systems;
    }

private:
    std::mutex m_mutex;
    // Empty until the first authenticate, then domain, user name and password in that order.
    std::vector<std::string> m_credentials;
    Ice::StringSeq m_systems;
    KvrEs::SettingsDict m_settings;
};
using TestDirectorySessionPtr = IceUtil::Handle<TestDirectorySession>;

// Creates one session servant per createSession. Made with "refuse" it answers
// a null proxy instead, with "fail" a user exception the operation does not declare.
class TestDirectory : public KvrEs::EnterpriseService
{
public:
    explicit TestDirectory(std::string mode = std::string()) : m_mode(std::move(mode)) {}

    KvrEs::EnterpriseServiceSessionPrx createSession(const Ice::Current& current) override
    {
        // m_mode is set in the constructor and not changed later, so it is read without the lock.
        if (m_mode == "refuse") {
            return nullptr;
        }
        if (m_mode == "fail") {
            throw KvrQxreceiver::IIceFailedException();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Keeps just the newest session for lastSession. Earlier ones stay reachable through the
        // adapter until destroySession removes them.
        m_session = new TestDirectorySession;
        // The UUID gives each session an identity of its own. The servant's type is known here, so
        // the cast needs no remote check.
        return KvrEs::EnterpriseServiceSessionPrx::uncheckedCast(current.adapter->addWithUUID(m_session));
    }

    void destroySession(const KvrEs::EnterpriseServiceSessionPrx& session,
                        const Ice::Current& current) override
    {
        // A null proxy is accepted and ignored. Removal takes the servant out of the adapter,
        // while m_session still holds its handle.
        if (session) {
            current.adapter->remove(session->ice_getIdentity());
        }
    }

    TestDirectorySessionPtr lastSession()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_session;
    }

private:
    std::string m_mode;
    std::mutex m_mutex;
    TestDirectorySessionPtr m_session;
};
using TestDirectoryPtr = IceUtil::Handle<TestDirectory>;

// Writes the bare dictionary with no encapsulation around it, so the first byte is the entry
// count. Encoding 1.0 is named explicitly so that the bytes do not depend on the communicator's
// default.
std::vector<Ice::Byte> encode(const KvrEs::SettingsDict& settings, const Ice::CommunicatorPtr& communicator)
{
    Ice::OutputStream out(communicator, Ice::Encoding_1_0);
    out.write(settings);
    std::vector<Ice::Byte> bytes;
    out.finished(bytes);
    return bytes;
}

} // namespace

TEST(KvrEsContract, TypeIdsAndDispatchTables)
{
    QxTest::IceTestPair ice;
    const std::string service = "::KvrEs::EnterpriseService";
    const std::string session = "::KvrEs::EnterpriseServiceSession";
    // The type ids of a row are in ascending order. Its last two lists name the other interface's
    // type and operations, which this servant does not implement.
    const std::vector<QxTest::TypeIdContract> rows = {
        {"EnterpriseService",
         ice.add(new TestDirectory),
         {"::Ice::Object", service},
         service,
         {session},
         {"authenticate", "lookupMySystems", "getUserSettings", "setUserSettings"}},
        {"EnterpriseServiceSession",
         ice.add(new TestDirectorySession),
         {"::Ice::Object", session},
         session,
         {service},
         {"createSession", "destroySession"}},
    };
    for (const auto& row : rows) {
        QxTest::expectTypeIdContract(row);
    }
    EXPECT_EQ(service, KvrEs::EnterpriseService::ice_staticId());
    EXPECT_EQ(session, KvrEs::EnterpriseServiceSession::ice_staticId());
}

TEST(KvrEsContract, OperationModes)
{
    // The property turns off Ice's log warnings about failed dispatches.
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    QxTest::expectModesChecked("EnterpriseService", ice.add(new TestDirectory),
                               {{"createSession", Ice::Normal}, {"destroySession", Ice::Normal}});
    // An idempotent operation may be sent again by Ice after a lost connection, a Normal one is
    // held to at-most-once. That makes authenticate the one operation of the session that must not
    // be repeated silently.
    QxTest::expectModesChecked("EnterpriseServiceSession", ice.add(new TestDirectorySession),
                               {{"authenticate", Ice::Normal},
                                {"lookupMySystems", Ice::Idempotent},
                                {"getUserSettings", Ice::Idempotent},
                                {"setUserSettings", Ice::Idempotent}});
}

TEST(KvrEsContract, ClientCallingOrderOverTheWire)
{
    QxTest::IceTestPair ice;
    TestDirectoryPtr directory = new TestDirectory;
    // checkedCast asks the object for its type over the wire and gives null on a mismatch, hence
    // the assertion before the first call.
    auto service = KvrEs::EnterpriseServicePrx::checkedCast(ice.add(directory));
    ASSERT_TRUE(service);

    KvrEs::EnterpriseServiceSessionPrx session = service->createSession();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->authenticate("", "alice", "wrong"));
    EXPECT_EQ((std::vector<std::string>{"", "alice", "wrong"}), directory->lastSession()->credentials());
    EXPECT_TRUE(session->authenticate("", "alice", "secret"));

    EXPECT_TRUE(session->lookupMySystems().empty());
    // Changes the servant behind the proxy's back; the next lookup must fetch the new list.
    directory->lastSession()->setSystems({"sender-1.example", "sender-2.example"});
    EXPECT_EQ((Ice::StringSeq{"sender-1.example", "sender-2.example"}), session->lookupMySystems());

    EXPECT_TRUE(session->getUserSettings(KvrEs::SettingsDict()).empty());
    session->setUserSettings({{"Display.FullScreen", "1"}, {"Audio.Enabled", "0"}});
    const KvrEs::SettingsDict asked = {{"Display.FullScreen", "0"}, {"Keyboard.Layout", "de"}};
    const KvrEs::SettingsDict kept = {{"Display.FullScreen", "1"}, {"Keyboard.Layout", "de"}};
    EXPECT_EQ(kept, session->getUserSettings(asked));

    service->destroySession(session);
    // The proxy still names the old identity, but the adapter has no servant for it any more.
    EXPECT_THROW(session->ice_ping(), Ice::ObjectNotExistException);
}

TEST(KvrEsContract, NullSessionAndUndeclaredException)
{
    QxTest::IceTestPair ice;
    auto refusing = KvrEs::EnterpriseServicePrx::uncheckedCast(ice.add(new TestDirectory("refuse")));
    // The null proxy travels as a normal result, so the client sees no exception and has to test
    // what it gets.
    EXPECT_FALSE(refusing->createSession());
    EXPECT_NO_THROW(refusing->destroySession(nullptr));

    auto failing = KvrEs::EnterpriseServicePrx::uncheckedCast(ice.add(new TestDirectory("fail")));
    try {
        failing->createSession();
        FAIL() << "no exception";
    } catch (const Ice::UnknownUserException& e) {
        // The undeclared exception loses its type on the way; just its type id survives, as text.
        EXPECT_EQ("::KvrQxreceiver::IIceFailedException", e.unknown);
    }
}

TEST(KvrEsContract, SettingsDictionaryEncoding)
{
    Ice::CommunicatorPtr communicator = QxTest::makeIceCommunicator();
    // An empty dictionary is its count alone, one zero byte.
    EXPECT_EQ(std::vector<Ice::Byte>{0}, encode(KvrEs::SettingsDict(), communicator));

    // Entries travel in ascending key order: equal contents give equal bytes.
    KvrEs::SettingsDict settings;
    settings["b"] = "2";
    settings["a"] = "1";
    // Sizes below 255 take one byte. So: 2 entries, then length and text of key and value, "a"
    // with "1" before "b" with "2" although "b" was inserted first.
    const std::vector<Ice::Byte> expected = {2, 1, 'a', 1, '1', 1, 'b', 1, '2'};
    EXPECT_EQ(expected, encode(settings, communicator));

    // A count that announces more entries than the data holds.
    std::vector<Ice::Byte> truncated = expected;
    // Three entries are announced but the 8 bytes that follow hold two, so reading the third runs
    // past the end.
    truncated[0] = 3;
    Ice::InputStream in(communicator, Ice::Encoding_1_0, truncated);
    KvrEs::SettingsDict decoded;
    EXPECT_THROW(in.read(decoded), Ice::UnmarshalOutOfBoundsException);
    // This communicator was made by the test itself and has to be destroyed before its last handle
    // goes.
    communicator->destroy();
}
