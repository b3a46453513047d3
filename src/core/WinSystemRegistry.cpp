/*
 * Wraps the shared registry model in calls that open or create a key, act on one value and turn a
 * nonzero code into a WinRegistryException. These calls share m_key, which stays open after the
 * action. Deleting a key for all users uses local handles instead: it goes through the profile
 * list, reaches each user's hive, deletes the tree there and then the matching .conf file. An
 * error code met for one profile skips the step concerned, and the loop goes on.
 */
#include "core/WinSystemRegistry.h"

#include "core/Log.h"
#include "core/Utf8.h"
#include "core/WinRegistryException.h"
#include "platform/UserProfiles.h"
#include "platform/WinError.h"

#include <cstring>
#include <sstream>
#include <unistd.h>

namespace Utilities {
namespace {

const char* const kGetValueFailed = "WinSystemRegistry::getRegistryValue - RegQueryValueEx Failed. ";
const char* const kSetValueFailed = "WinSystemRegistry::setRegistryValue - RegSetValueEx Failed. ";
const uint32_t kTextBufferBytes = 260;

Platform::RegistryModel& model()
{
    return Platform::RegistryModel::instance();
}

void throwIfFailed(int32_t code, const char* message)
{
    if (code != 0)
        throw WinRegistryException(message, code);
}

// The parts of a key path, without empty ones.
std::vector<std::string> pathParts(const std::u16string& path)
{
    std::vector<std::string> parts;
    std::u16string current;
    // The added backslash flushes the last part: A\B gives A and B, and so does \A\\B\, because
    // empty parts are dropped.
    for (const char16_t c : path + u"\\") {
        if (c != u'\\') {
            current.push_back(c);
        } else if (!current.empty()) {
            parts.push_back(utf16ToUtf8(current));
            current.clear();
        }
    }
    return parts;
}

// Accepts only a name that stays a single entry of its folder. A slash, "." or ".." would lead
// elsewhere, and a NUL would cut the name short once it is passed on as a C string.
bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

WinSystemRegistry::WinSystemRegistry(uint32_t extraAccess) : m_extraAccess(extraAccess) {}

WinSystemRegistry::~WinSystemRegistry()
{
    closeKey();
}

void WinSystemRegistry::closeKey()
{
    // Zero stands for no open key, so closing twice is harmless.
    if (m_key != 0) {
        model().closeKey(m_key);
        m_key = 0;
    }
}

void WinSystemRegistry::openRegistryKey(HKEY root, const std::u16string& subKey, uint32_t access)
{
    // The old key is given up before the new one is tried, so a failed open does not bring it
    // back.
    closeKey();
    throwIfFailed(model().openKey(root, subKey, access | m_extraAccess, m_key),
                  "WinSystemRegistry::openRegistryKey - RegOpenKeyEx Failed. ");
}

void WinSystemRegistry::createRegistryKey(HKEY root, const std::u16string& subKey, uint32_t access)
{
    closeKey();
    throwIfFailed(model().createKey(root, subKey, access | m_extraAccess, m_key),
                  "WinSystemRegistry::createRegistryKey - RegCreateKeyEx Failed. ");
}

void WinSystemRegistry::getRegistryValue(HKEY root, const std::u16string& subKey,
                                         const std::u16string& valueName, uint32_t& value)
{
    openRegistryKey(root, subKey, Platform::kKeyRead);
    uint8_t buffer[4];
    // The buffer starts with the caller's number, so bytes the query does not write keep their old
    // content. The caller's variable itself changes only after the query has succeeded.
    std::memcpy(buffer, &value, sizeof buffer);
    uint32_t size = sizeof buffer;
    throwIfFailed(model().queryValue(m_key, valueName, nullptr, buffer, &size), kGetValueFailed);
    std::memcpy(&value, buffer, sizeof buffer);
}

void WinSystemRegistry::getRegistryValue(HKEY root, const std::u16string& subKey,
                                         const std::u16string& valueName, std::u16string& value)
{
    openRegistryKey(root, subKey, Platform::kKeyRead);
    uint8_t buffer[kTextBufferBytes] = {};
    uint32_t size = kTextBufferBytes;
    throwIfFailed(model().queryValue(m_key, valueName, nullptr, buffer, &size), kGetValueFailed);
    // The text ends at its terminator; a stored text without one must leave
    // room for it.
    std::u16string text;
    // Counts whole two-byte units, so 260 bytes give 130 units and an odd last byte is ignored.
    const uint32_t units = size / 2;
    bool terminated = false;
    for (uint32_t i = 0; i < units; ++i) {
        // The low byte comes first: the bytes 41 00 give the letter A.
        const char16_t c = static_cast<char16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
        if (c == 0) {
            terminated = true;
            break;
        }
        text.push_back(c);
    }
    // 130 units without a terminator fill the buffer and are refused as too long, while 129
    // without one are accepted. The caller's text is assigned only after this check and stays
    // unchanged on failure.
    if (!terminated && units >= kTextBufferBytes / 2)
        throwIfFailed(Platform::kErrorMoreData, kGetValueFailed);
    value = text;
}

void WinSystemRegistry::setRegistryValue(HKEY root, const std::u16string& subKey,
                                         const std::u16string& valueName, uint32_t value)
{
    // Creating also opens a key that exists already, so a write works whether or not the key is
    // there.
    createRegistryKey(root, subKey, Platform::kKeySetValue);
    uint8_t data[4];
    std::memcpy(data, &value, sizeof data);
    throwIfFailed(model().setValue(m_key, valueName, Platform::kRegDword, data, sizeof data),
                  kSetValueFailed);
}

void WinSystemRegistry::setRegistryValue(HKEY root, const std::u16string& subKey,
                                         const std::u16string& valueName, const std::u16string& value)
{
    createRegistryKey(root, subKey, Platform::kKeySetValue);
    std::vector<uint8_t> data;
    // One extra unit is reserved for the terminator: the text A takes (1 + 1) * 2 = 4 bytes and is
    // stored as 41 00 00 00.
    data.reserve((value.size() + 1) * 2);
    for (const char16_t c : value) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    throwIfFailed(
        model().setValue(m_key, valueName, Platform::kRegSz, data.data(), static_cast<uint32_t>(data.size())),
        kSetValueFailed);
}

void WinSystemRegistry::deleteRegistryValueName(HKEY root, const std::u16string& subKey,
                                                const std::u16string& valueName)
{
    openRegistryKey(root, subKey, Platform::kKeyAllAccess);
    throwIfFailed(model().deleteValue(m_key, valueName),
                  "WinSystemRegistry::deleteRegistryValueName - RegDeleteValue Failed. ");
}

int32_t WinSystemRegistry::deleteRegistryKey(HKEY root, const std::u16string& keyName,
                                             const std::u16string& parentPath)
{
    // A local handle keeps this static function independent of any object's open key.
    Platform::RegKey parent = 0;
    const int32_t opened = model().openKey(root, parentPath, Platform::kKeyAllAccess, parent);
    if (opened != 0)
        return opened;
    const int32_t deleted = model().deleteKey(parent, keyName);
    const int32_t closed = model().closeKey(parent);
    // The parent is closed even when the deletion failed, and the deletion's code takes precedence
    // over that of the close.
    return deleted != 0 ? deleted : closed;
}

// The outcome depends on the effective user id alone; the name is ignored, and disabling does
// nothing.
void WinSystemRegistry::setRegistryPriviliege(const std::u16string& privilegeName, bool enable)
{
    (void)privilegeName;
    if (enable && geteuid() != 0) {
        Platform::setLastError(Platform::kErrorPrivilegeNotHeld);
        throw WinRegistryException("WinSystemRegistry::setRegistryPriviliege - could not assign privileges.",
                                   static_cast<int32_t>(Platform::getLastError()));
    }
}

std::map<std::u16string, std::u16string> WinSystemRegistry::getProfileList()
{
    std::map<std::u16string, std::u16string> profiles;
    // Should an id occur twice, the folder listed last replaces the earlier one.
    for (const auto& profile : Platform::listUserProfiles())
        profiles[profile.id] = utf8ToUtf16(Platform::expandEnvironmentReferences(profile.folder));
    return profiles;
}

std::vector<std::u16string> WinSystemRegistry::enumerateSubKeys(HKEY key)
{
    std::vector<std::u16string> names;
    std::u16string name;
    // Indexes run from 0 up to the first nonzero code, so a key without subkeys gives an empty
    // list.
    for (uint32_t index = 0; model().enumKey(key, index, name) == 0; ++index)
        names.push_back(name);
    return names;
}

// Translates a registry path into a file path: the parent SOFTWARE\A\B with the key C becomes
// A/B/C.conf below the configuration folder. It returns quietly when the path has no such file or
// the file cannot be deleted.
void WinSystemRegistry::deleteSettingsArchive(const std::string& profileFolder, const std::string& configBase,
                                              const std::vector<std::string>& configParts,
                                              const std::u16string& keyName, const std::u16string& parentPath)
{
    std::vector<std::string> folders = pathParts(parentPath);
    if (folders.empty())
        return;
    // Registry names ignore case, so the first part is compared in upper case and "Software"
    // matches too. Only ASCII letters are changed.
    std::string first = folders.front();
    for (char& c : first)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (first != "SOFTWARE")
        return;
    folders.erase(folders.begin());
    const std::string name = utf16ToUtf8(keyName) + ".conf";
    // The names become parts of a file path, so one that could lead out of the configuration
    // folder ends the call before anything is opened. The same holds for each folder below.
    if (!isPlainFileName(utf16ToUtf8(keyName)))
        return;
    std::vector<std::string> parts = configParts;
    for (const auto& folder : folders) {
        if (!isPlainFileName(folder))
            return;
        parts.push_back(folder);
    }
    // Checked and deleted in the same folder, reached without following links.
    const Platform::FileDescriptor folder = Platform::openFolderBelow(configBase, parts);
    // The order matters: the folder must have been opened and the file must belong to the
    // profile's owner before it is unlinked. Check and deletion use the same descriptor, so
    // renaming a folder on the path in between cannot redirect the deletion.
    if (folder && Platform::isOwnedByProfileOwner(profileFolder, folder.get(), name) &&
        unlinkat(folder.get(), name.c_str(), 0) == 0)
        QX_LOG_DEBUG("WinSystemRegistry::deleteRegistryKeyForAllUsers - deleted " << configBase << "/"
                                                                                  << name);
}

// Handles the profiles one after another: find the configuration folder, open the hive, delete the
// tree, release the hive, delete the archive. The codes of single registry steps are not reported
// to the caller.
void WinSystemRegistry::deleteRegistryKeyForAllUsers(const std::u16string& keyName,
                                                     const std::u16string& parentPath)
{
    const auto profiles = getProfileList();
    if (profiles.empty())
        throw WinRegistryException("deleteRegistryKeyForAllUsers: Profile list is empty.", 0);

    // Without root rights this raises before any profile has been touched.
    setRegistryPriviliege(u"SeRestorePrivilege", true);
    setRegistryPriviliege(u"SeBackupPrivilege", true);

    const std::u16string ownId = Platform::RegistryModel::userId(geteuid());
    for (const auto& profile : profiles) {
        const std::string folder = utf16ToUtf8(profile.second);
        // The calling user's hive is opened under HKEY_USERS by id, while another user's hive is
        // first loaded from its file.
        const bool loggedOn = profile.first == ownId;
        // The configuration folder: the own one as the environment names it;
        // another user's reached from the profile without following links.
        const std::string configBase = loggedOn ? Platform::RegistryModel::currentUserConfigFolder() : folder;
        const std::vector<std::string> configParts =
            loggedOn ? std::vector<std::string>() : std::vector<std::string>{".config"};

        bool loaded = false;
        Platform::RegKey userRoot = 0;
        // A nonzero start value means not opened. If no branch below opens a hive, the registry
        // part is skipped, but the settings archive is still handled.
        int32_t opened = -1;
        if (loggedOn) {
            opened = model().openKey(Platform::kHkeyUsers, profile.first, Platform::kKeyAllAccess, userRoot);
        } else {
            // The hive is checked and loaded in the one folder found here.
            std::vector<std::string> hiveParts = configParts;
            // Splits the hive's path at the slashes: /a/b/c adds the folders a and b after .config
            // and leaves c as the file name. The list holds at least .config, so back() has an
            // element to return.
            std::istringstream hivePath(Platform::RegistryModel::userHiveFileIn(""));
            for (std::string part; std::getline(hivePath, part, '/');)
                if (!part.empty())
                    hiveParts.push_back(part);
            const std::string hiveName = hiveParts.back();
            hiveParts.pop_back();
            const Platform::FileDescriptor hiveFolder = Platform::openFolderBelow(configBase, hiveParts);
            // A folder that cannot be opened, or a hive file that fails the ownership check,
            // counts as not found and is not loaded.
            const int32_t load =
                hiveFolder && Platform::isOwnedByProfileOwner(folder, hiveFolder.get(), hiveName)
                    ? model().loadKey(Platform::kHkeyLocalMachine, u"TempHive", hiveFolder.get(), hiveName)
                    : static_cast<int32_t>(Platform::kErrorFileNotFound);
            if (load == 0) {
                loaded = true;
                opened = model().openKey(Platform::kHkeyLocalMachine, u"TempHive", Platform::kKeyAllAccess,
                                         userRoot);
            } else if (load == Platform::kErrorSharingViolation) {
                // A sharing violation is treated as a hive already in use, so the user's key under
                // HKEY_USERS is opened instead. Nothing was loaded here, so loaded stays false and
                // nothing is unloaded later.
                opened =
                    model().openKey(Platform::kHkeyUsers, profile.first, Platform::kKeyAllAccess, userRoot);
            }
        }
        if (opened == 0) {
            Platform::RegKey parent = 0;
            // A profile without the parent path is passed over, and a failing deleteTree does not
            // stop the cleanup after it.
            if (model().openKey(userRoot, parentPath, Platform::kKeyAllAccess, parent) == 0) {
                model().deleteTree(parent, keyName);
                model().closeKey(parent);
            }
            model().closeKey(userRoot);
        }
        // This must follow the closing of parent and userRoot, because a hive with open keys
        // cannot be unloaded. It also runs when opening TempHive failed, and frees that name for
        // the next profile.
        if (loaded)
            model().unloadKey(Platform::kHkeyLocalMachine, u"TempHive");

        deleteSettingsArchive(folder, configBase, configParts, keyName, parentPath);
    }

    setRegistryPriviliege(u"SeRestorePrivilege", false);
    setRegistryPriviliege(u"SeBackupPrivilege", false);
}

} // namespace Utilities
