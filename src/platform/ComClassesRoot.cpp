/*
 * Stores and reads class registration texts through the registry model. Callers give paths below
 * the classes root; the user functions prefix them with the user's classes key, while readText
 * falls back to the merged root. Each function closes the keys it opened before it returns, so no
 * handle outlives a call.
 */
#include "platform/ComClassesRoot.h"

#include "platform/RegistryModel.h"

#include <vector>

namespace Platform {

namespace {

const std::u16string kUserClasses = u"Software\\Classes";

std::u16string userPath(const std::u16string& keyPath)
{
    return kUserClasses + u"\\" + keyPath;
}

bool readFrom(RegKey root, const std::u16string& path, const std::u16string& valueName, std::u16string& text)
{
    RegistryModel& model = RegistryModel::instance();
    RegKey key = 0;
    if (model.openKey(root, path, kKeyQueryValue, key) != 0)
        return false;
    uint32_t type = 0;
    uint32_t size = 0;
    // The first query passes no buffer and only learns type and size; a value that is not a string
    // counts as missing. The second fetches the bytes and tests the type again, as the value may
    // have changed in between. An empty value skips it and gives an empty text.
    bool found = model.queryValue(key, valueName, &type, nullptr, &size) == 0 && type == kRegSz;
    std::vector<uint8_t> data(size);
    if (found && size > 0)
        found = model.queryValue(key, valueName, &type, data.data(), &size) == 0 && type == kRegSz;
    model.closeKey(key);
    if (!found)
        return false;
    // Reached only on success, so a failed read leaves the caller's text as it was.
    text.clear();
    // Joins little-endian byte pairs: 0x41 0x00 gives 0x0041, 'A'. An odd last byte is ignored, so
    // a size of 5 yields at most two units.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0)
            break;
        text.push_back(c);
    }
    return true;
}

} // namespace

int32_t ComClassesRoot::setText(const std::u16string& keyPath, const std::u16string& valueName,
                                const std::u16string& text)
{
    RegistryModel& model = RegistryModel::instance();
    RegKey key = 0;
    int32_t result = model.createKey(kHkeyCurrentUser, userPath(keyPath), kKeyAllAccess, key);
    if (result != 0)
        return result;
    std::vector<uint8_t> data;
    data.reserve((text.size() + 1) * 2);
    for (const char16_t c : text) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The two zero bytes are the UTF-16 terminator and count in the stored size: "AB" is written
    // as 6 bytes.
    data.push_back(0);
    data.push_back(0);
    result = model.setValue(key, valueName, kRegSz, data.data(), static_cast<uint32_t>(data.size()));
    model.closeKey(key);
    return result;
}

bool ComClassesRoot::readUserText(const std::u16string& keyPath, const std::u16string& valueName,
                                  std::u16string& text)
{
    return readFrom(kHkeyCurrentUser, userPath(keyPath), valueName, text);
}

bool ComClassesRoot::readText(const std::u16string& keyPath, const std::u16string& valueName, std::u16string& text)
{
    // The fallback works per value, not per key: a user key that lacks this value does not hide
    // the machine's.
    return readUserText(keyPath, valueName, text) || readFrom(kHkeyClassesRoot, keyPath, valueName, text);
}

bool ComClassesRoot::userKeyExists(const std::u16string& keyPath)
{
    RegistryModel& model = RegistryModel::instance();
    RegKey key = 0;
    if (model.openKey(kHkeyCurrentUser, userPath(keyPath), kKeyRead, key) != 0)
        return false;
    model.closeKey(key);
    return true;
}

bool ComClassesRoot::userKeyHasSubKeys(const std::u16string& keyPath)
{
    RegistryModel& model = RegistryModel::instance();
    RegKey key = 0;
    if (model.openKey(kHkeyCurrentUser, userPath(keyPath), kKeyRead, key) != 0)
        return false;
    std::u16string name;
    // Asking for index 0 is enough, since one subkey settles the answer.
    const bool any = model.enumKey(key, 0, name) == 0;
    model.closeKey(key);
    return any;
}

int32_t ComClassesRoot::removeUserTree(const std::u16string& keyPath)
{
    // Checked first so that removing a key twice still succeeds.
    if (!userKeyExists(keyPath))
        return 0;
    RegistryModel& model = RegistryModel::instance();
    RegKey classes = 0;
    // The tree is deleted relative to its parent, so the classes key is opened rather than the key
    // to be removed.
    int32_t result = model.openKey(kHkeyCurrentUser, kUserClasses, kKeyAllAccess, classes);
    if (result != 0)
        return result;
    result = model.deleteTree(classes, keyPath);
    model.closeKey(classes);
    return result;
}

} // namespace Platform
