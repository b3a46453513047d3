/*
 * Checks a security context record from three sides: what a clone takes over, how an attached
 * Linux user token decides administrator rights and group membership, and what the token of the
 * running process holds. The fixture's record() attaches a hand-made token of uid and gids, so the
 * rules can be tried for users that need not exist. The administrator group is a property that
 * outlives each test, so the fixture puts its default back. Log lines count as results too: a
 * LogCapture is opened before the call whose message is looked for.
 */
#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "session/WinToWinSecurityContextRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <grp.h>

namespace {

using SecurityNS::SecurityContextRecord;
using SecurityNS::WinToWinSecurityContextRecord;

// A group id no group database entry has.
constexpr gid_t kUnknownGroup = 3999999;

// A four-byte secret. data() points into the object itself, so the pointer is good only while the
// holder lives.
class Secret : public SecurityNS::SecretHolder
{
public:
    const void* data() const override { return m_bytes; }
    std::size_t size() const override { return sizeof(m_bytes); }

private:
    const char m_bytes[4] = {1, 2, 3, 4};
};

class SecurityRecordTest : public ::testing::Test
{
protected:
    // Runs after a test cut short by a failed ASSERT as well, so a group name set by one test
    // cannot change the administrator answers of the next.
    ~SecurityRecordTest() override
    {
        Receiver::setStringProperty("Security.Linux.AdminGroup",
                                    Receiver::getDefaultQStringProperty("Security.Linux.AdminGroup").toStdString());
    }
    // The name goes into the record, not into the token, whose userName stays unset: the own-name
    // cases of isMemberOfGroup therefore match what setUsername stored.
    static std::unique_ptr<WinToWinSecurityContextRecord> record(uid_t uid, std::vector<gid_t> groups,
                                                                 const QString& user = QString())
    {
        auto result = std::make_unique<WinToWinSecurityContextRecord>(Ice::Identity{"ctx-1", "cat"}, L"127.0.0.1");
        Platform::UserToken token;
        token.uid = uid;
        token.groups = std::move(groups);
        result->attachToken(token);
        result->setUsername(user);
        return result;
    }
    // Looks the name of gid 0 up instead of assuming it is "root". A failed lookup fails the test
    // but does not stop it, since ASSERT cannot be used in a function that returns a value.
    static std::string rootGroup()
    {
        std::string name;
        EXPECT_TRUE(Platform::UserToken::groupName(0, name));
        return name;
    }
};

TEST_F(SecurityRecordTest, CredentialsCopyTheirTextsButNeverTheSecret)
{
    WinToWinSecurityContextRecord original(Ice::Identity{"ctx-1", "cat"}, L"10.0.0.1");
    EXPECT_EQ("ctx-1", original.getIdentityName());
    EXPECT_EQ("cat", original.getIdentityCategory());
    EXPECT_TRUE(original.getUsername().isEmpty());
    EXPECT_EQ(QStringLiteral("KVR"), original.getSecondText());
    EXPECT_FALSE(original.hasSecretHolder());
    EXPECT_EQ(nullptr, original.getSecretData());
    EXPECT_TRUE(original.getFirstFlag());
    EXPECT_FALSE(original.getSecondFlag());

    {
        QxAppTest::LogCapture log;
        original.setUsername(QStringLiteral("alice"));
        EXPECT_TRUE(log.contains("UserCredentials::setUsername - username = alice"));
    }
    original.setSecondText(QStringLiteral("REALM"));
    original.setSecretHolder(std::make_shared<Secret>());
    // The default is true, so a false in the clone shows that the flag was copied and not merely
    // initialised.
    original.setFirstFlag(false);
    original.setSecondFlag();
    original.setAuthenticated();
    EXPECT_EQ(4u, original.getSecretSize());

    std::unique_ptr<SecurityContextRecord> copy = original.clone();
    // clone() returns the base type; the cast proves that the derived record was built.
    ASSERT_NE(nullptr, dynamic_cast<WinToWinSecurityContextRecord*>(copy.get()));
    EXPECT_EQ("ctx-1", copy->getContextId());
    EXPECT_EQ(L"10.0.0.1", copy->getLocalAddress());
    EXPECT_TRUE(copy->isAuthenticated());
    EXPECT_EQ(QStringLiteral("alice"), copy->getUsername());
    EXPECT_EQ(QStringLiteral("REALM"), copy->getSecondText());
    EXPECT_FALSE(copy->getFirstFlag());
    EXPECT_FALSE(copy->getSecondFlag());
    EXPECT_FALSE(copy->hasSecretHolder());
    EXPECT_EQ(0u, copy->getSecretSize());

    original.clear();
    // Clearing keeps the length: "REALM" has five characters, and five NULs are left in their
    // place, not an empty string.
    EXPECT_EQ(QString(5, QChar(0)), original.getSecondText());
    EXPECT_FALSE(original.hasSecretHolder());
    EXPECT_EQ(nullptr, original.getSecretData());
}

TEST_F(SecurityRecordTest, AdministratorIsRootOrAMemberOfTheConfiguredGroup)
{
    {
        QxAppTest::LogCapture log;
        // No token is attached here, so the answer is false and the failure is logged.
        WinToWinSecurityContextRecord tokenless(Ice::Identity{"ctx-1", ""}, L"");
        EXPECT_FALSE(tokenless.isUserAdmin());
        EXPECT_TRUE(log.contains("ERROR - WinToWinSecurityContextRecord::isUserAdmin: WinToWinSecurityContextRecord::"
                                 "isUserAdmin - DuplicateTokenEx failed, error = "));
        EXPECT_TRUE(log.contains(" Error Id: "));
    }
    EXPECT_EQ("sudo", Receiver::getStringProperty("Security.Linux.AdminGroup"));
    // Uid 0 is enough by itself; the group list is empty.
    EXPECT_TRUE(record(0, {})->isUserAdmin());

    Receiver::setStringProperty("Security.Linux.AdminGroup", rootGroup());
    // The match is the second gid, so the whole list has to be searched, not just its first entry.
    EXPECT_TRUE(record(1000, {100, 0})->isUserAdmin());
    EXPECT_FALSE(record(1000, {100, kUnknownGroup})->isUserAdmin());

    // With an empty group name membership grants nothing, not even to gid 0, while uid 0 stays an
    // administrator.
    Receiver::setStringProperty("Security.Linux.AdminGroup", "");
    EXPECT_FALSE(record(1000, {0})->isUserAdmin());
    EXPECT_TRUE(record(0, {})->isUserAdmin());

    Receiver::setStringProperty("Security.Linux.AdminGroup", "no-such-group-here");
    QxAppTest::LogCapture log;
    // Uid 1000 is needed here: uid 0 would be an administrator whatever the group.
    EXPECT_FALSE(record(1000, {0})->isUserAdmin());
    EXPECT_TRUE(log.contains("AllocateAndInitializeSid for administrator group SID failed"));
}

TEST_F(SecurityRecordTest, GroupNamesWithOrWithoutDomain)
{
    const std::string root = rootGroup();
    std::string upper = root;
    // The cast to unsigned char matters: toupper on a negative char is undefined.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The unknown gid comes first, so a lookup that gave up there would miss gid 0. The mixed-case
    // "Alice" makes both "alice" and "ALICE" depend on a comparison that ignores case.
    const auto member = record(1000, {kUnknownGroup, 0}, QStringLiteral("Alice"));
    struct Case
    {
        std::string group;
        bool member;
    };
    const Case cases[] = {
        {root, true},
        {upper, true},
        {"\\" + root + "\\", true},          // empty pieces dropped
        {"BUILTIN\\" + root, false},         // local groups have no domain
        {"a\\b\\" + root, false},            // three pieces: compared whole
        {root + "x", false},
        {"", false},
        {"alice", true},                     // the user's own name
        {"ALICE", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.member, member->isMemberOfGroup(c.group)) << c.group;
    // Widening char by char gives the right text only for an ASCII group name.
    EXPECT_TRUE(member->isMemberOfGroup(std::wstring(upper.begin(), upper.end())));

    // A group the database does not know is skipped, with a DEBUG line; a
    // token without known groups matches nothing, not even the user's name.
    QxAppTest::LogCapture log;
    const auto unknown = record(1000, {kUnknownGroup}, QStringLiteral("alice"));
    EXPECT_FALSE(unknown->isMemberOfGroup("alice"));
    EXPECT_TRUE(log.contains("DEBUG - WinSecurityContextRecord::isMemberOfGroup: LookupAccountSid failed "));
    WinToWinSecurityContextRecord tokenless(Ice::Identity{"ctx-1", ""}, L"");
    EXPECT_FALSE(tokenless.isMemberOfGroup(root));
}

TEST_F(SecurityRecordTest, EachRecordOwnsItsToken)
{
    // Declared outside the block so that it outlives the original, which is destroyed at the
    // closing brace.
    std::unique_ptr<SecurityContextRecord> copy;
    {
        const auto original = record(0, {0});
        copy = original->clone();
        const auto* first = static_cast<WinToWinSecurityContextRecord*>(original.get())->getToken();
        const auto* second = dynamic_cast<WinToWinSecurityContextRecord&>(*copy).getToken();
        ASSERT_NE(nullptr, second);
        // Different addresses mean the token was duplicated; a shared raw pointer would dangle
        // after the block.
        EXPECT_NE(first, second);
    }
    // The original and its token are gone; the copy still answers (ASan).
    EXPECT_TRUE(copy->isUserAdmin());
    EXPECT_TRUE(copy->isMemberOfGroup(rootGroup()));
}

TEST_F(SecurityRecordTest, TheLocalUsersTokenNamesTheUser)
{
    const Platform::UserToken token = Platform::UserToken::ofCurrentUser();
    EXPECT_EQ(getuid(), token.uid);
    ASSERT_FALSE(token.groups.empty());
    // The process's own group has to be in the list, not only its supplementary ones.
    EXPECT_NE(token.groups.end(), std::find(token.groups.begin(), token.groups.end(), getgid()));
    EXPECT_FALSE(token.userName.empty());
    // Starts at 1 so that, unless the process runs with gid 1, the equality below shows groupId()
    // wrote the result.
    gid_t gid = 1;
    std::string name;
    ASSERT_TRUE(Platform::UserToken::groupName(getgid(), name));
    ASSERT_TRUE(Platform::UserToken::groupId(name, gid));
    EXPECT_EQ(getgid(), gid);
    EXPECT_FALSE(Platform::UserToken::groupName(kUnknownGroup, name));
}

} // namespace
