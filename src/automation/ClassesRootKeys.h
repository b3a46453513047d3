#pragma once
// The merged HKEY_CLASSES_ROOT of the component server: the current user's
// Software\Classes over the machine's classes. Writes and removals go to the
// user's part (a per-user registration needs no administrator); reads look
// there first. Paths are below the classes root, e.g. "CLSID\{...}".
// Results are the registry model's codes (0 success, 2 missing, ...).
#include <cstdint>
#include <string>

namespace Receiver {

class ClassesRootKeys
{
public:
    // Creates the key (and those above it) and sets a string value ("" is
    // the key's default value), stored with its terminating zero.
    static int32_t setText(const std::string& keyPath, const std::string& valueName, const std::string& text);
    // A string value as UTF-8; false when neither part holds it.
    static bool readText(const std::string& keyPath, const std::string& valueName, std::string& text);
    // Deletes the user's key with everything below it; a missing key is no
    // failure.
    static int32_t removeTree(const std::string& keyPath);
    // Whether the user's part holds the key.
    static bool userKeyExists(const std::string& keyPath);
};

} // namespace Receiver
