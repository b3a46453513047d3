/*
 * Checks how the directory turns the name from a lookup into an upper-cased domain and user, and
 * how it registers itself as the process-wide instance. The lookup can be passed to the
 * constructor, so two tests use a scripted name or failure; the default-constructed object asks
 * the system instead, and its result is compared with the effective user's account entry.
 */
#include "display/WindowsFileDirectory.h"

#include "platform/LoggedOnUser.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using Receiver::WindowsFileDirectory;

TEST(WindowsFileDirectory, UpperCasedUserAndDomainFromTheLookup)
{
    WindowsFileDirectory directory([](std::string& name) {
        name = "corp\\jsmith";
        return true;
    });
    ASSERT_TRUE(directory.getUserName());
    EXPECT_EQ(QStringLiteral("CORP"), directory.domain());
    EXPECT_EQ(QStringLiteral("JSMITH"), directory.userName());
}

TEST(WindowsFileDirectory, FailedLookupLeavesTheNamesEmpty)
{
    WindowsFileDirectory directory([](std::string&) { return false; });
    EXPECT_FALSE(directory.getUserName());
    EXPECT_TRUE(directory.domain().isEmpty());
    EXPECT_TRUE(directory.userName().isEmpty());
}

TEST(WindowsFileDirectory, DestructionClearsTheProcessWidePointer)
{
    {
        WindowsFileDirectory directory;
        EXPECT_EQ(&directory, WindowsFileDirectory::instance());
    }
    EXPECT_EQ(nullptr, WindowsFileDirectory::instance());
}

TEST(WindowsFileDirectory, SystemLookupGivesTheEffectiveAccountInTheUnixDomain)
{
    const passwd* account = getpwuid(geteuid());
    // getpwuid gives null when the uid has no entry, as can happen in a container.
    if (!account)
        GTEST_SKIP() << "the effective user has no account entry";
    WindowsFileDirectory directory;
    ASSERT_TRUE(directory.getUserName());
    EXPECT_EQ(QStringLiteral("UNIX-DOMAIN"), directory.domain());
    EXPECT_EQ(QString::fromUtf8(account->pw_name).toUpper(), directory.userName());
}
