#pragma once
// The software facts of this system, gathered when the object is built (the
// host name and the system-file test are worked out on each call).
#include "core/SystemSoftwareInfo.h"

#include <cstdint>
#include <map>
#include <string>

namespace Utilities {

class WinSystemSoftwareInfo : public SystemSoftwareInfo
{
public:
    WinSystemSoftwareInfo();
    ~WinSystemSoftwareInfo() override;

    // gethostname, or "unknown" (with an ERROR line) when it fails.
    std::string getHostname() override;
    // Readable in the system folder, or else under the bare name.
    bool isSystemFileAccessible(const std::string& fileName) override;
    // The display name; the version is asked for again while it is unknown.
    std::string getOSVersionString() override;
    void buildOSNameTable() override;

protected:
    void initOSVersion();
    void initWow64AndDomain();
    void initMultipleTSSessions();
    // Version "major.minor" and its display name from the name table.
    void setOSVersion(uint32_t major, uint32_t minor);
    // Reads a 32-bit value under HKEY_LOCAL_MACHINE; false when unreadable.
    virtual bool readMachineDword(const std::u16string& subKey, const std::u16string& valueName,
                                  uint32_t& value);

    std::map<std::string, std::string> m_osNameTable;
};

// The WOW64 file-system redirection of the calling thread. No such redirection
// exists here: disabling answers false, reverting 0.
bool disableWow64FsRedirection(void** oldValue);
int revertWow64FsRedirection(void* oldValue);
// Makes the program's folder the current directory; nothing happens when the
// program's path has no folder.
void setCurrentDirectoryToModuleFolder();
// One wide character per byte, the byte sign-extended (0x80-0xFF give
// U+FF80-U+FFFF).
std::wstring widen(const std::string& bytes);
// One byte per wide character: its low 8 bits.
std::string narrow(const std::wstring& wide);
// Every byte passed through the C toupper.
std::string toUpperCopy(const std::string& bytes);
// Without its first line feed; unchanged when there is none.
std::string removeFirstNewline(const std::string& bytes);

} // namespace Utilities
