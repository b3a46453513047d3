#pragma once
// HKEY_CLASSES_ROOT of the component layer: the current user's
// Software\Classes over the machine's classes. Registrations write and
// remove the user's part (no administrator needed); reads of the merged view
// look there first. Key paths are below the classes root ("CLSID\{...}");
// string values are UTF-16 with their terminating zero. Results are the
// registry model's codes (0 success, 2 missing, ...).
#include <cstdint>
#include <string>

namespace Platform {

class ComClassesRoot
{
public:
    // Creates the user's key (with those above it) and sets a string value;
    // an empty name is the key's default value.
    static int32_t setText(const std::u16string& keyPath, const std::u16string& valueName,
                           const std::u16string& text);
    // A string value up to its first zero: of the user's part only, or of the
    // merged view. False when there is no such string value.
    static bool readUserText(const std::u16string& keyPath, const std::u16string& valueName, std::u16string& text);
    static bool readText(const std::u16string& keyPath, const std::u16string& valueName, std::u16string& text);
    static bool userKeyExists(const std::u16string& keyPath);
    static bool userKeyHasSubKeys(const std::u16string& keyPath);
    // Deletes the user's key with everything below it; a missing key is no
    // failure.
    static int32_t removeUserTree(const std::u16string& keyPath);
};

} // namespace Platform
