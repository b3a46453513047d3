/*
 * Checks the Windows version and display name that are reported, the answers about multiple TS
 * sessions, and comparisons with version strings. Some tests question a plain object, others a
 * subclass that sets a version and answers registry reads from scripted fields. Those fields are
 * filled before setVersion, because it also runs the session initialisation that reads them. Free
 * helper functions for names and text conversion are tested alongside.
 */
#include "core/WinSystemSoftwareInfo.h"
#include "core/WindowsVersionNames.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

using Utilities::WinSystemSoftwareInfo;

namespace {

// Software facts of a chosen version, with scripted policy values.
class ScriptedSoftwareInfo : public WinSystemSoftwareInfo
{
public:
    int registryReads = 0;
    // The two "has" flags tell a missing value from a stored 0, and the difference matters: 5.1
    // without either value allows multiple sessions, while a winlogon value of 0 refuses them.
    bool hasPolicyValue = false;
    uint32_t policyValue = 0;
    bool hasWinlogonValue = false;
    uint32_t winlogonValue = 0;

    // The version has to be set first, since it decides whether the registry is asked at all: 5.1
    // reads it, 6.0 does not.
    void setVersion(uint32_t major, uint32_t minor)
    {
        setOSVersion(major, minor);
        initMultipleTSSessions();
    }
    void setLinux(bool value) { m_isLinux = value; }

protected:
    bool readMachineDword(const std::u16string& subKey, const std::u16string& name, uint32_t& value) override
    {
        // Counts attempts, including those that find nothing, so a test can see how far the search
        // went.
        ++registryReads;
        EXPECT_EQ(name, u"AllowMultipleTSSessions");
        const bool policies = subKey.find(u"policies\\system") != std::u16string::npos;
        // Picks the flag that belongs to the key asked for. For a missing value the function
        // returns false and leaves the output untouched.
        if (policies ? !hasPolicyValue : !hasWinlogonValue)
            return false;
        value = policies ? policyValue : winlogonValue;
        return true;
    }
};

} // namespace

TEST(WindowsVersionNames, TableAndUnlistedVersions)
{
    // Eight of these versions, 5.0 to 6.4, have a name of their own, which matches the table size
    // checked below. Others get "Windows " and the version text, so 10.0 becomes "Windows 10.0".
    const std::pair<const char*, const char*> cases[] = {
        {"5.0", "Windows 2000"},  {"5.1", "Windows XP"},  {"5.2", "Windows XP"},  {"6.0", "Windows Vista"},
        {"6.1", "Windows 7"},     {"6.2", "Windows 8"},   {"6.3", "Windows 8.1"}, {"6.4", "Windows 10"},
        {"10.0", "Windows 10.0"}, {"6.5", "Windows 6.5"}, {"", "Windows "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utilities::windowsDisplayName(c.first), c.second) << c.first;
    EXPECT_EQ(Utilities::windowsVersionNames().size(), 8u);
}

TEST(SystemSoftwareInfo, LinuxReportsModernWindowsWithoutLinuxFlag)
{
    WinSystemSoftwareInfo info;
    EXPECT_EQ(info.getOSVersionString(), "Windows 10.0");
    EXPECT_FALSE(info.isLinux());
    EXPECT_TRUE(info.isWindowsVistaOrLater());
    EXPECT_TRUE(info.isWindowsXPOrLater());
    EXPECT_FALSE(info.isWindowsXP());
    EXPECT_FALSE(info.isWow64());
    EXPECT_FALSE(info.isDomainMember());
    EXPECT_TRUE(info.allowsMultipleTSSessions());
    EXPECT_FALSE(info.isWindowsXPWithMultipleTSSessions());
    EXPECT_TRUE(info.isOSVersionGreaterOrEqualThan("10.0"));
    EXPECT_FALSE(info.isOSVersionGreaterOrEqualThan("10.1"));

    char host[256] = {};
    // Holding back one byte keeps the last zero of the buffer, so the name is terminated even if
    // it fills the rest.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(info.getHostname(), host);
}

TEST(SystemSoftwareInfo, VersionsNamesAndSessionRules)
{
    struct Case
    {
        uint32_t major, minor;
        bool policy;
        uint32_t policyValue;
        bool winlogon;
        uint32_t winlogonValue;
        const char* name;
        bool vista, xp, multiple;
        // Expected registry reads: 0 when the version alone decides, 1 when the policy value
        // exists, 2 when the winlogon key is asked as well.
        int reads;
    };
    // The policy value wins over the winlogon value: in the 5.2 row a policy of 0 refuses although
    // winlogon holds 1, and the single read shows that winlogon was not asked. A policy of 7
    // allows, so the value need not be 1. With neither value present, XP allows.
    const Case cases[] = {
        {5, 0, true, 1, true, 1, "Windows 2000", false, false, false, 0},
        {5, 1, false, 0, false, 0, "Windows XP", false, true, true, 2},
        {5, 2, true, 0, true, 1, "Windows XP", false, true, false, 1},
        {5, 1, false, 0, true, 0, "Windows XP", false, true, false, 2},
        {5, 1, true, 7, false, 0, "Windows XP", false, true, true, 1},
        {6, 0, true, 0, true, 0, "Windows Vista", true, false, true, 0},
        {6, 2, false, 0, false, 0, "Windows 8", true, false, true, 0},
        {10, 0, false, 0, false, 0, "Windows 10.0", true, false, true, 0},
    };
    for (const Case& c : cases) {
        ScriptedSoftwareInfo info;
        info.hasPolicyValue = c.policy;
        info.policyValue = c.policyValue;
        info.hasWinlogonValue = c.winlogon;
        info.winlogonValue = c.winlogonValue;
        info.setVersion(c.major, c.minor);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(info.getOSVersionString(), c.name);
        EXPECT_EQ(info.isWindowsVistaOrLater(), c.vista);
        EXPECT_EQ(info.isWindowsXP(), c.xp);
        EXPECT_EQ(info.allowsMultipleTSSessions(), c.multiple);
        EXPECT_EQ(info.isWindowsXPWithMultipleTSSessions(), c.multiple && c.xp);
        // The session answer was requested twice above, yet the count fits a single evaluation, so
        // asking again must not read the registry again.
        EXPECT_EQ(info.registryReads, c.reads);
    }
}

TEST(SystemSoftwareInfo, XPTestOnlyWhenSessionsAllowed)
{
    struct Counting : ScriptedSoftwareInfo
    {
        int xpQuestions = 0;
        bool isWindowsXP() override
        {
            ++xpQuestions;
            return ScriptedSoftwareInfo::isWindowsXP();
        }
    };
    Counting refusing;
    refusing.hasPolicyValue = true;
    refusing.setVersion(5, 1);
    // Cleared because setVersion may itself have asked for XP; just the question below is to be
    // counted.
    refusing.xpQuestions = 0;
    EXPECT_FALSE(refusing.isWindowsXPWithMultipleTSSessions());
    EXPECT_EQ(refusing.xpQuestions, 0);

    Counting allowing;
    allowing.setVersion(5, 1);
    allowing.xpQuestions = 0;
    EXPECT_TRUE(allowing.isWindowsXPWithMultipleTSSessions());
    EXPECT_EQ(allowing.xpQuestions, 1);
}

TEST(SystemSoftwareInfo, VersionComparisons)
{
    ScriptedSoftwareInfo info;
    info.setVersion(6, 1);
    // Major and minor compare as whole numbers: 6.10 comes after 6.9 and 6.1.
    const std::pair<const char*, bool> asked[] = {
        {"6.1", true},   {"6.01", true}, {"6", true},  {"5.2", true},  {"6.0", true},
        {"6.10", false}, {"6.2", false}, {"7", false}, {"7.0", false}, {"10.0", false},
    };
    for (const auto& c : asked)
        EXPECT_EQ(info.isOSVersionGreaterOrEqualThan(c.first), c.second) << c.first;
    info.setVersion(6, 10);
    EXPECT_TRUE(info.isOSVersionGreaterOrEqualThan("6.9"));
    EXPECT_TRUE(info.isOSVersionGreaterOrEqualThan("6.10"));
    EXPECT_FALSE(info.isOSVersionGreaterOrEqualThan("6.11"));
    info.setVersion(10, 0);
    EXPECT_TRUE(info.isOSVersionGreaterOrEqualThan("9.9"));

    QxTest::LogCapture log;
    // Signs, blanks, exponents, a third part or digits missing beside the dot make a string
    // unusable. Such a comparison answers false and logs one line, hence the count equal to the
    // array's length.
    const char* const bad[] = {"", "6.x", " 6.0", "six", "6.", ".1", "-6.0", "+6", "6.1.2", "6.-1", "1e1"};
    for (const char* text : bad) {
        EXPECT_FALSE(info.isOSVersionGreaterOrEqualThan(text)) << text;
    }
    EXPECT_EQ(log.count("DEBUG - SystemSoftwareInfo::isOSVersionGreaterOrEqualThan - Can't compare WinOS "
                        "versions."),
              std::size(bad));

    // The flag outranks the version: 10.0 is still set, yet not even 5.0 counts as reached.
    info.setLinux(true);
    EXPECT_FALSE(info.isOSVersionGreaterOrEqualThan("5.0"));
    EXPECT_FALSE(info.isWindowsVistaOrLater());
}

TEST(SystemSoftwareInfo, OsNameIsExact)
{
    ScriptedSoftwareInfo info;
    info.setVersion(5, 1);
    EXPECT_TRUE(info.isOSName("Windows XP"));
    EXPECT_FALSE(info.isOSName("windows xp"));
    EXPECT_FALSE(info.isOSName("Windows X"));
}

TEST(SystemSoftwareInfo, ByteAndWideHelpers)
{
    // Bytes widen as signed 16-bit values: 0x80 becomes 0xFF80, not 0x0080.
    EXPECT_EQ(Utilities::widen(std::string("A\x80\xff", 3)), std::wstring(L"A\xFF80\xFFFF"));
    // Narrowing keeps the low byte alone, so 0x1234 turns into 0x34.
    EXPECT_EQ(Utilities::narrow(std::wstring(L"A\x1234\xFF")), std::string("A\x34\xff"));
    EXPECT_EQ(Utilities::toUpperCopy("abc-Z9"), "ABC-Z9");
    EXPECT_EQ(Utilities::removeFirstNewline("a\nb\nc"), "ab\nc");
    EXPECT_EQ(Utilities::removeFirstNewline("abc"), "abc");
    void* old = reinterpret_cast<void*>(1);
    EXPECT_FALSE(Utilities::disableWow64FsRedirection(&old));
    EXPECT_EQ(Utilities::revertWow64FsRedirection(old), 0);
}

TEST(SystemSoftwareInfo, SystemFileAccess)
{
    WinSystemSoftwareInfo info;
    // Either form will do, the bare name or the absolute path.
    EXPECT_TRUE(info.isSystemFileAccessible("os-release") || info.isSystemFileAccessible("/etc/os-release"));
    EXPECT_FALSE(info.isSystemFileAccessible("no-such-file-qx-4711"));
}
