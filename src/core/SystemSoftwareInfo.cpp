#include "core/SystemSoftwareInfo.h"

#include "core/Log.h"
#include "core/WindowsVersionNames.h"

#include <charconv>

namespace Utilities {
namespace {

// The whole text must be a decimal number.
bool parseVersion(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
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
    double own = 0.0;
    double asked = 0.0;
    if (!parseVersion(m_version, own) || !parseVersion(version, asked)) {
        QX_LOG_DEBUG("SystemSoftwareInfo::isOSVersionGreaterOrEqualThan - Can't compare WinOS versions.");
        return false;
    }
    return asked <= own;
}

bool SystemSoftwareInfo::isOSName(const std::string& name)
{
    return m_displayName == name;
}

} // namespace Utilities
