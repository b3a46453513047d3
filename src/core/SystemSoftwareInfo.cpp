/*
 * Answers questions about the system from protected members that derived classes fill in; until
 * then the flags are false and the texts empty. The XP and Vista questions go through the virtual
 * isOSName and isOSVersionGreaterOrEqualThan, so overriding those changes these answers too.
 * Versions are parsed into two numbers before they are compared.
 */
#include "core/SystemSoftwareInfo.h"

#include "core/Log.h"
#include "core/WindowsVersionNames.h"

#include <cctype>
#include <charconv>

namespace Utilities {
namespace {

struct Version
{
    unsigned long major = 0;
    unsigned long minor = 0;
};

// "major" or "major.minor", both parts decimal digits only, the whole text.
bool parseVersion(const std::string& text, Version& version)
{
    const char* const end = text.data() + text.size();
    // For an unsigned target from_chars accepts no sign or leading blank, and a number too large
    // for the type comes back as an error, so such texts are rejected.
    const auto major = std::from_chars(text.data(), end, version.major);
    if (major.ec != std::errc() || major.ptr == text.data())
        return false;
    version.minor = 0;
    // A major part alone counts as minor 0: "6" equals "6.0".
    if (major.ptr == end)
        return true;
    if (*major.ptr != '.' || major.ptr + 1 == end || !std::isdigit(static_cast<unsigned char>(major.ptr[1])))
        return false;
    const auto minor = std::from_chars(major.ptr + 1, end, version.minor);
    // The minor part must reach the end of the text, so "6.1.2" is rejected at its second dot.
    return minor.ec == std::errc() && minor.ptr == end;
}

} // namespace

SystemSoftwareInfo::SystemSoftwareInfo() = default;
SystemSoftwareInfo::~SystemSoftwareInfo() = default;

bool SystemSoftwareInfo::isWindowsXP()
{
    return isOSName(kWindowsXPName);
}

bool SystemSoftwareInfo::isWindowsXPOrLater()
{
    return isOSVersionGreaterOrEqualThan(kWindowsXPVersion);
}

bool SystemSoftwareInfo::isWindowsVistaOrLater()
{
    return isOSVersionGreaterOrEqualThan(kWindowsVistaVersion);
}

bool SystemSoftwareInfo::isWow64()
{
    return m_isWow64;
}

bool SystemSoftwareInfo::allowsMultipleTSSessions()
{
    return m_allowsMultipleTSSessions;
}

bool SystemSoftwareInfo::isWindowsXPWithMultipleTSSessions()
{
    return allowsMultipleTSSessions() && isWindowsXP();
}

bool SystemSoftwareInfo::isDomainMember()
{
    return m_isDomainMember;
}

bool SystemSoftwareInfo::isSystemFileAccessible(const std::string&)
{
    return false;
}

bool SystemSoftwareInfo::isLinux()
{
    return m_isLinux;
}

std::string SystemSoftwareInfo::getOSVersionString()
{
    return "unknown";
}

bool SystemSoftwareInfo::isOSVersionGreaterOrEqualThan(const std::string& version)
{
    if (isLinux())
        return false;
    Version own;
    Version asked;
    // An m_version that is still empty fails to parse, so an unknown system version answers false.
    if (!parseVersion(m_version, own) || !parseVersion(version, asked)) {
        QX_LOG_DEBUG("SystemSoftwareInfo::isOSVersionGreaterOrEqualThan - Can't compare WinOS versions.");
        return false;
    }
    // The minor parts count only when the majors are equal. With an own version of 6.1, asking for
    // 5.2 gives true (5 < 6) and asking for 6.2 gives false (2 > 1).
    return asked.major != own.major ? asked.major < own.major : asked.minor <= own.minor;
}

bool SystemSoftwareInfo::isOSName(const std::string& name)
{
    return m_displayName == name;
}

} // namespace Utilities
