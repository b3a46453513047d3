#pragma once
// Reads, writes, creates and deletes one registry value or key at a time, and
// deletes one key for every user profile of the machine. Failing steps raise
// WinRegistryException with the step's message and the Windows error code.
// An object holds at most one open key, closed by the next open or create and
// at destruction.
#include "platform/RegistryModel.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Utilities {

class WinSystemRegistry
{
public:
    typedef Platform::RegKey HKEY;

    // Access rights added to every key the object opens or creates.
    explicit WinSystemRegistry(uint32_t extraAccess = 0);
    ~WinSystemRegistry();

    WinSystemRegistry(const WinSystemRegistry&) = delete;
    WinSystemRegistry& operator=(const WinSystemRegistry&) = delete;

    void openRegistryKey(HKEY root, const std::u16string& subKey, uint32_t access);
    void createRegistryKey(HKEY root, const std::u16string& subKey, uint32_t access);
    // A 32-bit value; the stored type is not checked (a longer value gives 234).
    void getRegistryValue(HKEY root, const std::u16string& subKey, const std::u16string& valueName,
                          uint32_t& value);
    // A text of at most 129 characters (260 bytes with the terminator); a
    // longer one gives 234. The text ends at its first terminator.
    void getRegistryValue(HKEY root, const std::u16string& subKey, const std::u16string& valueName,
                          std::u16string& value);
    void setRegistryValue(HKEY root, const std::u16string& subKey, const std::u16string& valueName,
                          uint32_t value);
    // Stored as REG_SZ with its terminator.
    void setRegistryValue(HKEY root, const std::u16string& subKey, const std::u16string& valueName,
                          const std::u16string& value);
    void deleteRegistryValueName(HKEY root, const std::u16string& subKey, const std::u16string& valueName);
    // Deletes parentPath\keyName when it has no subkeys; the Windows code of the
    // first failing step, 0 on success. Raises nothing.
    static int32_t deleteRegistryKey(HKEY root, const std::u16string& keyName,
                                     const std::u16string& parentPath);
    // The backup and restore privileges need the rights of root here;
    // enabling them otherwise fails with 1314.
    void setRegistryPriviliege(const std::u16string& privilegeName, bool enable);
    // User id -> profile folder with environment references expanded. Raises nothing.
    std::map<std::u16string, std::u16string> getProfileList();
    std::vector<std::u16string> enumerateSubKeys(HKEY key);
    // Deletes parentPath\keyName with everything below it from every user's
    // registry hive, together with the settings archive that stands for a key
    // "SOFTWARE\<folders>\<name>" (<config folder>/<folders>/<name>.conf).
    void deleteRegistryKeyForAllUsers(const std::u16string& keyName, const std::u16string& parentPath);

    void closeKey();
    HKEY getKey() const { return m_key; }

private:
    // Deletes the settings archive of parentPath\keyName in one profile, whose
    // configuration folder is configParts below configBase.
    static void deleteSettingsArchive(const std::string& profileFolder, const std::string& configBase,
                                      const std::vector<std::string>& configParts,
                                      const std::u16string& keyName, const std::u16string& parentPath);

    uint32_t m_extraAccess;
    HKEY m_key = 0;
};

} // namespace Utilities
