#pragma once
// Questions about the operating system: version and display name, version
// comparisons, host name, WOW64, domain membership and whether several
// terminal-services sessions may run at once. Implementations gather the facts
// when they are built.
#include <string>

namespace Utilities {

class SystemSoftwareInfo
{
public:
    SystemSoftwareInfo();
    virtual ~SystemSoftwareInfo();

    virtual std::string getHostname() = 0;
    virtual bool isWindowsXP();
    virtual bool isWindowsXPOrLater();
    virtual bool isWindowsVistaOrLater();
    virtual bool isWow64();
    virtual bool allowsMultipleTSSessions();
    // allowsMultipleTSSessions() and then, only when that holds, isWindowsXP().
    virtual bool isWindowsXPWithMultipleTSSessions();
    virtual bool isDomainMember();
    virtual bool isSystemFileAccessible(const std::string& fileName);
    // Marks a system other than Windows; every version comparison is then false.
    virtual bool isLinux();
    virtual std::string getOSVersionString();
    // Whether the given version ("major.minor" such as "6.0", or "major") is at
    // most the system's own, major and minor compared as whole numbers ("6.10"
    // is later than "6.9"); false when either text is not such a version.
    virtual bool isOSVersionGreaterOrEqualThan(const std::string& version);
    // Whether the display name equals the name exactly.
    virtual bool isOSName(const std::string& name);
    virtual void buildOSNameTable() = 0;

protected:
    bool m_isWow64 = false;
    bool m_isLinux = false;
    bool m_isDomainMember = false;
    bool m_allowsMultipleTSSessions = false;
    std::string m_version;     // "major.minor", empty until known
    std::string m_displayName; // empty until known
};

} // namespace Utilities
