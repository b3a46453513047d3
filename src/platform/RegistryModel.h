#pragma once
// A file-backed registry: keys with typed values, kept with their types and
// byte sizes, answered with the Windows error codes (2 missing, 234 more data,
// 5 access denied, 32 hive in use, 1018 key deleted, ...). Functions return
// the code (0 on success) as the registry calls do.
//
// Hives: the machine hive (HKEY_LOCAL_MACHINE; HKEY_CLASSES_ROOT is its
// SOFTWARE\Classes), the current user's hive (HKEY_CURRENT_USER, also
// HKEY_USERS\<own id>) and hives loaded under HKEY_LOCAL_MACHINE or HKEY_USERS
// with loadKey. Each hive is one text file, rewritten whole (through a
// temporary file and a rename) after every change and read again when another
// process has changed it. A change reads, changes and replaces the file under
// an advisory lock ("<file>.lock" beside it), so writers in other processes
// lose no change. Names of keys and values compare without regard to ASCII
// case, as Windows does.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class FileDescriptor;

typedef uintptr_t RegKey; // 0: no key

const RegKey kHkeyClassesRoot = 0x80000000u;
const RegKey kHkeyCurrentUser = 0x80000001u;
const RegKey kHkeyLocalMachine = 0x80000002u;
const RegKey kHkeyUsers = 0x80000003u;

enum RegValueType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
    kRegQword = 11,
};

const uint32_t kKeyQueryValue = 0x1;
const uint32_t kKeySetValue = 0x2;
const uint32_t kKeyCreateSubKey = 0x4;
const uint32_t kKeyEnumerateSubKeys = 0x8;
const uint32_t kKeyWow64_64Key = 0x100;
const uint32_t kKeyRead = 0x20019;
const uint32_t kKeyAllAccess = 0xF003F;

class RegistryModel
{
public:
    static RegistryModel& instance();

    // The files of the machine hive and of the current user's hive.
    void setHiveFiles(const std::string& machineFile, const std::string& userFile);
    // /etc/Vexholm/registry.
    static std::string defaultMachineHiveFile();
    // The hive file of a user whose configuration folder is given.
    static std::string userHiveFileIn(const std::string& configFolder);
    // $XDG_CONFIG_HOME, else ~/.config from $HOME or the passwd entry (never
    // "/" or a relative path).
    static std::string currentUserConfigFolder();
    // The id under HKEY_USERS of a user: "S-1-22-1-" and the uid.
    static std::u16string userId(uint32_t uid);

    int32_t openKey(RegKey parent, const std::u16string& subKey, uint32_t access, RegKey& result);
    // Opens the key, creating it and its missing parents first.
    int32_t createKey(RegKey parent, const std::u16string& subKey, uint32_t access, RegKey& result);
    int32_t closeKey(RegKey key);
    // RegQueryValueEx: data null asks for type and size only; a buffer smaller
    // than the value gives 234 and the needed size.
    int32_t queryValue(RegKey key, const std::u16string& name, uint32_t* type, uint8_t* data, uint32_t* size);
    int32_t setValue(RegKey key, const std::u16string& name, uint32_t type, const uint8_t* data,
                     uint32_t size);
    int32_t deleteValue(RegKey key, const std::u16string& name);
    // Deletes a key that has no subkeys (5 when it has).
    int32_t deleteKey(RegKey key, const std::u16string& subKey);
    // Deletes a key with everything below it.
    int32_t deleteTree(RegKey key, const std::u16string& subKey);
    // The name of the subkey at an index, in name order; 259 past the last.
    int32_t enumKey(RegKey key, uint32_t index, std::u16string& name);
    // Mounts a hive file as root\name (root: HKEY_LOCAL_MACHINE or HKEY_USERS).
    // The file must be a regular file (not a link); a file already in use as a
    // hive gives 32. Needs the rights of root (1314 otherwise). The hive's
    // folder is held from here on: the hive is read and written there only,
    // never through a link, and a busy write lock gives 32 at once (the folder
    // may belong to somebody else).
    int32_t loadKey(RegKey root, const std::u16string& name, const std::string& file);
    // The same for the file of that name in an open folder (the descriptor is
    // duplicated; the caller keeps its own).
    int32_t loadKey(RegKey root, const std::u16string& name, int folder, const std::string& fileName);
    int32_t unloadKey(RegKey root, const std::u16string& name);

    struct Node;
    struct Hive;

private:
    RegistryModel();
    ~RegistryModel();

    struct Handle
    {
        std::shared_ptr<Hive> hive;
        std::vector<std::u16string> path;
        uint32_t access = 0;
    };

    int32_t resolve(RegKey parent, const std::u16string& subKey, Handle& handle);
    int32_t refresh(Hive& hive);
    int32_t save(Hive& hive);
    Node* find(Hive& hive, const std::vector<std::u16string>& path);
    // The node of a key; with writeLock, the hive's write lock is taken into it
    // before the hive is read.
    int32_t nodeOf(RegKey key, Handle*& handle, Node*& node, FileDescriptor* writeLock = nullptr);
    int32_t checkLoad(RegKey root, const std::u16string& name);
    RegKey addHandle(const Handle& handle);
    std::shared_ptr<Hive> mounted(RegKey root, const std::u16string& name);

    std::recursive_mutex m_mutex;
    std::shared_ptr<Hive> m_machine;
    std::shared_ptr<Hive> m_user;
    std::map<std::u16string, std::shared_ptr<Hive>> m_machineMounts; // upper-cased names
    std::map<std::u16string, std::shared_ptr<Hive>> m_userMounts;
    std::map<RegKey, Handle> m_handles;
    RegKey m_nextHandle = 0x1000;
};

} // namespace Platform
