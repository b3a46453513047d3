/*
 * Keeps string values of COM class registrations through the registry model. Changes and the
 * existence check address the current user's classes, while reading falls back to the merged
 * classes root. Callers use UTF-8; the registry data is UTF-16 in little-endian byte order,
 * converted here in both directions. Keys are opened for a single operation and closed again
 * before the method returns.
 */
#include "automation/ClassesRootKeys.h"

#include "platform/RegistryModel.h"

#include <QString>

#include <vector>

namespace Receiver {

namespace {

const char16_t* const kUserClasses = u"Software\\Classes";

std::u16string wide(const std::string& text)
{
    return QString::fromStdString(text).toStdU16String();
}

bool readFrom(Platform::RegKey root, const std::u16string& path, const std::u16string& name, std::string& text)
{
    Platform::RegistryModel& model = Platform::RegistryModel::instance();
    Platform::RegKey key = 0;
    if (model.openKey(root, path, Platform::kKeyQueryValue, key) != 0)
        return false;
    uint32_t type = 0;
    uint32_t size = 0;
    // The first query passes no buffer and learns only the type and the size in bytes; the second
    // fetches the data. The type is tested both times because the value may change in between.
    bool found = model.queryValue(key, name, &type, nullptr, &size) == 0 && type == Platform::kRegSz;
    std::vector<uint8_t> data(size);
    if (found && size > 0)
        found = model.queryValue(key, name, &type, data.data(), &size) == 0 && type == Platform::kRegSz;
    model.closeKey(key);
    if (!found)
        return false;
    std::u16string value;
    // Joins byte pairs, low byte first: 0x41 0x00 becomes "A". An odd last byte is ignored, and
    // the text ends at a zero unit or at the end of the data, so an unterminated value can be read
    // too. Size 0 gives an empty text and still counts as found.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0)
            break;
        value.push_back(c);
    }
    text = QString::fromStdU16String(value).toStdString();
    return true;
}

} // namespace

int32_t ClassesRootKeys::setText(const std::string& keyPath, const std::string& valueName, const std::string& text)
{
    Platform::RegistryModel& model = Platform::RegistryModel::instance();
    Platform::RegKey key = 0;
    int32_t result = model.createKey(Platform::kHkeyCurrentUser, std::u16string(kUserClasses) + u"\\" + wide(keyPath),
                                     Platform::kKeyAllAccess, key);
    if (result != 0)
        return result;
    const std::u16string value = wide(text);
    std::vector<uint8_t> data;
    // One more unit than the text, for the terminator: "AB" takes (2 + 1) * 2 = 6 bytes, 41 00 42
    // 00 00 00.
    data.reserve((value.size() + 1) * 2);
    for (const char16_t c : value) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    result = model.setValue(key, wide(valueName), Platform::kRegSz, data.data(), static_cast<uint32_t>(data.size()));
    model.closeKey(key);
    return result;
}

bool ClassesRootKeys::readText(const std::string& keyPath, const std::string& valueName, std::string& text)
{
    const std::u16string path = wide(keyPath);
    const std::u16string name = wide(valueName);
    // The second lookup runs only when the first fails, and a failed lookup leaves text untouched.
    return readFrom(Platform::kHkeyCurrentUser, std::u16string(kUserClasses) + u"\\" + path, name, text) ||
           readFrom(Platform::kHkeyClassesRoot, path, name, text);
}

int32_t ClassesRootKeys::removeTree(const std::string& keyPath)
{
    if (!userKeyExists(keyPath))
        return 0;
    Platform::RegistryModel& model = Platform::RegistryModel::instance();
    Platform::RegKey classes = 0;
    int32_t result = model.openKey(Platform::kHkeyCurrentUser, kUserClasses, Platform::kKeyAllAccess, classes);
    if (result != 0)
        return result;
    // Deletes relative to the opened classes key, which itself has to be closed whatever the
    // result.
    result = model.deleteTree(classes, wide(keyPath));
    model.closeKey(classes);
    return result;
}

// Any failure to open the key counts as absent, not only a missing one.
bool ClassesRootKeys::userKeyExists(const std::string& keyPath)
{
    Platform::RegistryModel& model = Platform::RegistryModel::instance();
    Platform::RegKey key = 0;
    if (model.openKey(Platform::kHkeyCurrentUser, std::u16string(kUserClasses) + u"\\" + wide(keyPath),
                      Platform::kKeyRead, key) != 0)
        return false;
    model.closeKey(key);
    return true;
}

} // namespace Receiver
