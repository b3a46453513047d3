/*
 * Maps library paths to descriptions and writes or removes their registry entries. A path is
 * looked up among the declared resources by find or read from disk by loadFile, and the
 * description found can then be registered under its path. Unregistering starts from an id and
 * version instead, so it works only for a library this process has declared or read. A failed
 * registration is undone by the same removeEntries that unregisters. m_mutex guards the two tables
 * and m_registrationMutex the registry changes; the two are never held together.
 */
#include "platform/ComTypeLibRegistry.h"

#include "platform/ComClassesRoot.h"
#include "platform/ComTypeLib.h"
#include "platform/ComTypeLibText.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace Platform {

namespace {

// The texts of a description are ASCII.
std::u16string widen(const char* text)
{
    std::u16string wide;
    for (const char* c = text; *c != '\0'; ++c)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return wide;
}

std::u16string decimal(uint32_t value)
{
    return widen(std::to_string(value).c_str());
}

std::u16string hex(uint32_t value)
{
    // Digits are put in front from the lowest up: 1033 gives 9, then 0, then 4, so "409". The
    // do-while makes 0 come out as "0" and not as an empty key name.
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string text;
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

std::u16string systemKindName(SYSKIND kind)
{
    switch (kind) {
    case SYS_WIN16:
        return u"win16";
    case SYS_WIN32:
        return u"win32";
    case SYS_MAC:
        return u"mac";
    case SYS_WIN64:
        return u"win64";
    }
    return u"win32";
}

std::u16string versionText(uint16_t major, uint16_t minor)
{
    return decimal(major) + u"." + decimal(minor);
}

bool isInterface(const ComTypeLibDescription::TypeInfo& info)
{
    return info.kind == TKIND_INTERFACE || info.kind == TKIND_DISPATCH;
}

// Folds ASCII letters only, which is enough for GUID text, where the digits A to F may come in
// either case.
bool equalNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        if (x >= u'a' && x <= u'z')
            x = static_cast<char16_t>(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z')
            y = static_cast<char16_t>(y - u'a' + u'A');
        if (x != y)
            return false;
    }
    return true;
}

int32_t setText(const std::u16string& keyPath, const std::u16string& valueName, const std::u16string& text)
{
    return ComClassesRoot::setText(keyPath, valueName, text);
}

// The text of a string value of the user's classes; false when the key or
// value is missing.
bool readText(const std::u16string& keyPath, const std::u16string& valueName, std::u16string& text)
{
    return ComClassesRoot::readUserText(keyPath, valueName, text);
}

bool keyExists(const std::u16string& keyPath)
{
    return ComClassesRoot::userKeyExists(keyPath);
}

bool hasSubKeys(const std::u16string& keyPath)
{
    return ComClassesRoot::userKeyHasSubKeys(keyPath);
}

// Deletes a key and everything below it; a missing key is no failure.
int32_t removeTree(const std::u16string& keyPath)
{
    return ComClassesRoot::removeUserTree(keyPath);
}

// Deletes a key when nothing lies below it any more.
int32_t removeIfEmpty(const std::u16string& keyPath)
{
    // A missing key counts as done. Only subkeys keep a key alive, not values: TypeLib\{LIBID}
    // stays while another version lies below it.
    if (!keyExists(keyPath) || hasSubKeys(keyPath))
        return 0;
    return removeTree(keyPath);
}

// Apart from libraryId, each path is the prefix of the next, so removal can climb from platform up
// to library.
struct LibraryKeys
{
    std::u16string libraryId;
    std::u16string library;  // TypeLib\{LIBID}
    std::u16string version;  // ...\<major>.<minor>
    std::u16string locale;   // ...\<lcid>
    std::u16string platform; // ...\<system kind>
};

// Version 1.0 with locale 1033 and SYS_WIN32 gives TypeLib\{LIBID}\1.0\409\win32: the version is
// decimal, the locale hexadecimal.
LibraryKeys keysOf(const std::u16string& libraryId, uint16_t major, uint16_t minor, uint32_t localeId,
                   SYSKIND systemKind)
{
    LibraryKeys keys;
    keys.libraryId = libraryId;
    keys.library = u"TypeLib\\" + libraryId;
    keys.version = keys.library + u"\\" + versionText(major, minor);
    keys.locale = keys.version + u"\\" + hex(localeId);
    keys.platform = keys.locale + u"\\" + systemKindName(systemKind);
    return keys;
}

// Removes the interface entries that belong to the library, then whatever of
// the library's keys is left empty. The first failure is returned.
int32_t removeEntries(const ComTypeLibDescription& description, const LibraryKeys& keys)
{
    int32_t failure = 0;
    // Removal goes on after a failure so that as little as possible is left behind; only the first
    // non-zero code is remembered.
    const auto keep = [&failure](int32_t result) {
        if (failure == 0)
            failure = result;
    };
    keep(removeTree(keys.platform));
    keep(removeIfEmpty(keys.locale));
    // Interface entries are shared by all locales and platforms of a version, so they go only with
    // the last of these. The platform and locale keys must be removed before this test, or it
    // would still find them.
    if (!hasSubKeys(keys.version)) {
        for (const ComTypeLibDescription::TypeInfo& info : description.typeInfos) {
            if (!isInterface(info))
                continue;
            const std::u16string interfaceKey = u"Interface\\" + widen(info.guid);
            std::u16string owner;
            // An interface that another library has registered since stays.
            if (readText(interfaceKey + u"\\TypeLib", u"", owner) && !equalNoCase(owner, keys.libraryId))
                continue;
            keep(removeTree(interfaceKey));
        }
        keep(removeTree(keys.version));
    }
    keep(removeIfEmpty(keys.library));
    return failure;
}

} // namespace

ComTypeLibRegistry& ComTypeLibRegistry::instance()
{
    static ComTypeLibRegistry registry;
    return registry;
}

void ComTypeLibRegistry::addResource(const std::u16string& moduleFile, int32_t index,
                                     const ComTypeLibDescription& description)
{
    const std::u16string path = moduleFile + u"/" + widen(std::to_string(index).c_str());
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the pointer is stored, and declaring the same path again replaces it.
    m_resources[path] = &description;
}

const ComTypeLibDescription* ComTypeLibRegistry::find(const std::u16string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_resources.find(path);
    return found == m_resources.end() ? nullptr : found->second;
}

const ComTypeLibDescription* ComTypeLibRegistry::loadFile(const std::u16string& path, std::u16string& fullPath)
{
    // An embedded NUL would cut the name short once it is opened as a C string, and a different
    // file would be read.
    if (path.empty() || path.find(u'\0') != std::u16string::npos)
        return nullptr;
    BSTR wide = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    if (!wide)
        return nullptr;
    std::string name = bstrToUtf8(wide);
    SysFreeString(wide);
    std::error_code ignored;
    // Normalizing is purely textual: "." and ".." are folded without looking at links. If absolute
    // fails it yields an empty path, and the name is used as given.
    const std::filesystem::path absolute = std::filesystem::absolute(name, ignored);
    if (!absolute.empty())
        name = absolute.lexically_normal().string();
    std::unique_ptr<ComTypeLibText> library = ComTypeLibText::readFile(name);
    if (!library)
        return nullptr;
    // Set before the search below, so the caller gets this file's path even when the description
    // comes from an earlier file with the same text.
    BSTR full = bstrFromUtf8(name);
    fullPath.assign(full ? full : u"", SysStringLen(full));
    SysFreeString(full);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The same text read again is the library already kept: descriptions
    // handed out stay valid for the process.
    for (const std::unique_ptr<ComTypeLibText>& kept : m_files)
        if (kept->text() == library->text())
            return &kept->description();
    // The vector may move its pointers as it grows, but the ComTypeLibText objects stay where they
    // are, and with them the descriptions returned.
    m_files.push_back(std::move(library));
    return &m_files.back()->description();
}

// Compares GUID values, not their spelling. Resources win over text files, and among files the one
// read last wins, since an edited file adds another library that may have the same id and version.
const ComTypeLibDescription* ComTypeLibRegistry::findById(const GUID& libraryId, uint16_t majorVersion,
                                                          uint16_t minorVersion) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto matches = [&](const ComTypeLibDescription& description) {
        const std::optional<GUID> id = parseGuid(description.guid);
        return description.majorVersion == majorVersion && description.minorVersion == minorVersion && id &&
               *id == libraryId;
    };
    for (const auto& resource : m_resources)
        if (matches(*resource.second))
            return resource.second;
    for (auto file = m_files.rbegin(); file != m_files.rend(); ++file)
        if (matches((*file)->description()))
            return &(*file)->description();
    return nullptr;
}

HRESULT ComTypeLibRegistry::registerLibrary(const ComTypeLibDescription& description, const std::u16string& path)
{
    std::lock_guard<std::mutex> lock(m_registrationMutex);
    const LibraryKeys keys = keysOf(widen(description.guid), description.majorVersion, description.minorVersion,
                                    description.localeId, description.systemKind);
    int32_t result = setText(keys.version, u"", widen(description.name));
    if (result == 0)
        result = setText(keys.platform, u"", path);
    for (const ComTypeLibDescription::TypeInfo& info : description.typeInfos) {
        if (result != 0)
            break;
        if (!isInterface(info))
            continue;
        const std::u16string interfaceKey = u"Interface\\" + widen(info.guid);
        result = setText(interfaceKey, u"", widen(info.name));
        if (result == 0)
            result = setText(interfaceKey + u"\\TypeLib", u"", keys.libraryId);
        if (result == 0)
            result = setText(interfaceKey + u"\\TypeLib", u"Version",
                             versionText(description.majorVersion, description.minorVersion));
    }
    if (result == 0)
        return S_OK;
    removeEntries(description, keys);
    return TYPE_E_REGISTRYACCESS;
}

HRESULT ComTypeLibRegistry::unregisterLibrary(const GUID& libraryId, uint16_t majorVersion, uint16_t minorVersion,
                                              uint32_t localeId, SYSKIND systemKind)
{
    // findById takes and releases m_mutex before the registration lock is taken, which keeps the
    // two locks from nesting.
    const ComTypeLibDescription* description = findById(libraryId, majorVersion, minorVersion);
    if (description == nullptr)
        return TYPE_E_REGISTRYACCESS;
    std::lock_guard<std::mutex> lock(m_registrationMutex);
    // The GUID is spelled as in the description, but locale and system kind are the caller's. A
    // pair that was not registered fails the check below, and so does unregistering twice.
    const LibraryKeys keys = keysOf(widen(description->guid), majorVersion, minorVersion, localeId, systemKind);
    if (!keyExists(keys.platform))
        return TYPE_E_REGISTRYACCESS;
    return removeEntries(*description, keys) == 0 ? S_OK : TYPE_E_REGISTRYACCESS;
}

} // namespace Platform
