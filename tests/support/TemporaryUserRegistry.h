#pragma once
// The registry model's hives in a temp folder of the test's own for the
// fixture's lifetime (the user's and the machine's real hives are never
// touched), with readers of the current user's keys and string values.
#include "platform/RegistryModel.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace QxTest {

class TemporaryUserRegistry
{
public:
    TemporaryUserRegistry()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qxregistry-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_folder = pattern;
        Platform::RegistryModel::instance().setHiveFiles((m_folder / "machine" / "registry").string(),
                                                         Platform::RegistryModel::userHiveFileIn(configFolder()));
    }
    ~TemporaryUserRegistry()
    {
        std::error_code ignored;
        Platform::RegistryModel::instance().setHiveFiles(
            Platform::RegistryModel::defaultMachineHiveFile(),
            Platform::RegistryModel::userHiveFileIn(Platform::RegistryModel::currentUserConfigFolder()));
        std::filesystem::remove_all(m_folder, ignored);
    }
    TemporaryUserRegistry(const TemporaryUserRegistry&) = delete;
    TemporaryUserRegistry& operator=(const TemporaryUserRegistry&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    // The configuration folder that holds the current user's hive.
    std::string configFolder() const { return (m_folder / "config").string(); }

    // Whether a key of the current user's hive exists.
    static bool keyExists(const std::u16string& path)
    {
        Platform::RegKey key = 0;
        const bool exists = Platform::RegistryModel::instance().openKey(Platform::kHkeyCurrentUser, path,
                                                                        Platform::kKeyRead, key) == 0;
        Platform::RegistryModel::instance().closeKey(key);
        return exists;
    }

    // A string value of the current user's hive up to its NUL; "<missing>"
    // when there is no such string value.
    static std::u16string text(const std::u16string& path, const std::u16string& name = u"")
    {
        Platform::RegistryModel& model = Platform::RegistryModel::instance();
        Platform::RegKey key = 0;
        if (model.openKey(Platform::kHkeyCurrentUser, path, Platform::kKeyRead, key) != 0)
            return u"<missing>";
        uint8_t data[1024] = {};
        uint32_t size = sizeof data;
        uint32_t type = 0;
        const int32_t result = model.queryValue(key, name, &type, data, &size);
        model.closeKey(key);
        if (result != 0 || type != Platform::kRegSz)
            return u"<missing>";
        std::u16string value;
        for (uint32_t i = 0; i + 1 < size; i += 2) {
            const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            if (c == 0)
                break;
            value.push_back(c);
        }
        return value;
    }

private:
    std::filesystem::path m_folder;
};

} // namespace QxTest
