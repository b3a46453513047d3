/*
 * Gathers version, domain and session facts at construction, while host name and file checks ask
 * the system on each call. The steps of the constructor build on each other: the name table must
 * be filled before the version is looked up in it, and the session rule depends on the version
 * found. Free functions for the working directory and for byte strings complete the file.
 */
#include "core/WinSystemSoftwareInfo.h"

#include "core/Log.h"
#include "core/WindowsVersionNames.h"
#include "platform/RegistryModel.h"
#include "platform/SystemFacts.h"

#include <cctype>
#include <unistd.h>

namespace Utilities {

WinSystemSoftwareInfo::WinSystemSoftwareInfo()
{
    buildOSNameTable();
    initOSVersion();
    initWow64AndDomain();
    initMultipleTSSessions();
}

WinSystemSoftwareInfo::~WinSystemSoftwareInfo() = default;

void WinSystemSoftwareInfo::buildOSNameTable()
{
    for (const auto& entry : windowsVersionNames())
        m_osNameTable.insert(entry);
}

void WinSystemSoftwareInfo::initOSVersion()
{
    const Platform::OsVersion version = Platform::osVersion();
    setOSVersion(version.major, version.minor);
}

void WinSystemSoftwareInfo::setOSVersion(uint32_t major, uint32_t minor)
{
    // Major 6 and minor 1 give the key "6.1"; if the table lacks it, the display name becomes
    // "Windows 6.1".
    m_version = std::to_string(major) + "." + std::to_string(minor);
    const auto it = m_osNameTable.find(m_version);
    m_displayName = it != m_osNameTable.end() ? it->second : "Windows " + m_version;
}

void WinSystemSoftwareInfo::initWow64AndDomain()
{
    m_isWow64 = Platform::isWow64Process();
    m_isDomainMember = Platform::isDomainMember();
}

void WinSystemSoftwareInfo::initMultipleTSSessions()
{
    if (isOSName(kWindows2000Name)) {
        m_allowsMultipleTSSessions = false;
        return;
    }
    if (isWindowsVistaOrLater()) {
        m_allowsMultipleTSSessions = true;
        return;
    }
    uint32_t value = 0;
    // Reached only for versions other than Windows 2000 that precede Vista. The policies key takes
    // precedence, and Winlogon is read only if the first read fails. A stored 0 forbids multiple
    // sessions, another number allows them, and so does the absence of both values.
    if (readMachineDword(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\policies\\system",
                         u"AllowMultipleTSSessions", value) ||
        readMachineDword(u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                         u"AllowMultipleTSSessions", value)) {
        m_allowsMultipleTSSessions = value != 0;
        return;
    }
    m_allowsMultipleTSSessions = true;
}

bool WinSystemSoftwareInfo::readMachineDword(const std::u16string& subKey, const std::u16string& valueName,
                                             uint32_t& value)
{
    auto& registry = Platform::RegistryModel::instance();
    Platform::RegKey key = 0;
    if (registry.openKey(Platform::kHkeyLocalMachine, subKey, Platform::kKeyRead | Platform::kKeyWow64_64Key,
                         key) != 0)
        return false;
    // Zeroed bytes let a shorter stored value read as a small number. The low byte comes first: 01
    // 02 00 00 gives 1 + 2 * 256 = 513. On failure the caller's value stays untouched.
    uint8_t data[4] = {};
    uint32_t size = sizeof data;
    const bool read = registry.queryValue(key, valueName, nullptr, data, &size) == 0;
    registry.closeKey(key);
    if (read)
        value = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    return read;
}

std::string WinSystemSoftwareInfo::getHostname()
{
    std::string name;
    if (!Platform::hostName(name)) {
        QX_LOG_ERROR("WinSystemSoftwareInfo::getHostname: gethostname failed.");
        return "unknown";
    }
    return name;
}

bool WinSystemSoftwareInfo::isSystemFileAccessible(const std::string& fileName)
{
    const std::string directory = Platform::systemDirectory();
    if (directory.empty())
        return false;
    const std::string path = directory + "/" + fileName;
    // The name is tried below the system directory and then as given, which for a relative name
    // means the current directory. access() judges by the real user id, not the effective one.
    return access(path.c_str(), R_OK) == 0 || access(fileName.c_str(), R_OK) == 0;
}

std::string WinSystemSoftwareInfo::getOSVersionString()
{
    if (m_displayName.empty())
        initOSVersion();
    QX_LOG_DEBUG("WinSystemSoftwareInfo::getOSVersionString: " << m_displayName);
    return m_displayName;
}

// Reports that no redirection was turned off and hands back null as the old state; the matching
// revert ignores its argument.
bool disableWow64FsRedirection(void** oldValue)
{
    if (oldValue)
        *oldValue = nullptr;
    return false;
}

int revertWow64FsRedirection(void*)
{
    return 0;
}

void setCurrentDirectoryToModuleFolder()
{
    const std::string path = Platform::modulePath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    // /a/b/prog gives /a/b, and /prog gives / instead of an empty name. A path without a slash
    // leaves the current directory as it is.
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (chdir(folder.c_str()) != 0)
        QX_LOG_DEBUG("setCurrentDirectoryToModuleFolder: chdir failed for " << folder);
}

std::wstring widen(const std::string& bytes)
{
    std::wstring wide;
    wide.reserve(bytes.size());
    // No character set is decoded. Where char is signed, the sign is carried into 16 bits: 0x41
    // gives 0x0041, but 0xE9 gives 0xFFE9. narrow() restores the original bytes.
    for (const char c : bytes)
        wide.push_back(static_cast<wchar_t>(static_cast<uint32_t>(static_cast<int16_t>(c)) & 0xFFFFu));
    return wide;
}

std::string narrow(const std::wstring& wide)
{
    std::string bytes;
    bytes.reserve(wide.size());
    // Only the low byte survives, so 0x20AC becomes 0xAC; text with larger codes cannot be
    // recovered.
    for (const wchar_t c : wide)
        bytes.push_back(static_cast<char>(static_cast<uint32_t>(c) & 0xFFu));
    return bytes;
}

std::string toUpperCopy(const std::string& bytes)
{
    std::string copy(bytes);
    // The cast keeps bytes from 0x80 up from reaching toupper as negative numbers, for which its
    // behaviour is undefined.
    for (char& c : copy)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return copy;
}

std::string removeFirstNewline(const std::string& bytes)
{
    std::string copy(bytes);
    const auto pos = copy.find('\n');
    // Only the first newline goes, wherever it stands: "a\nb\n" becomes "ab\n". Text without one
    // is returned unchanged.
    if (pos != std::string::npos)
        copy.erase(pos, 1);
    return copy;
}

} // namespace Utilities
