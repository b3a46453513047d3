#pragma once
// The current user's profile, with its home in a folder of the test's own,
// as the only profile the editor's restore may reach, with the registry
// model's hives in a temp folder and a per-user receiver settings file there
// that a restore removes. The user's real settings are never touched.
#include "platform/RegistryModel.h"
#include "platform/UserProfiles.h"
#include "support/TemporaryUserRegistry.h"

#include <QByteArray>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace QxConfigTest {

class UserSettingsProfile
{
public:
    explicit UserSettingsProfile(const std::string& homeFolder)
        : m_settingsFile(std::filesystem::path(m_registry.configFolder()) / "Vexholm" / "Qxview Receiver.conf")
    {
        Platform::setUserProfilesOverride(std::vector<Platform::UserProfile>{
            {Platform::RegistryModel::userId(geteuid()), homeFolder, geteuid()}});
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_registry.configFolder()));
        std::filesystem::create_directories(m_settingsFile.parent_path());
        writeSettingsFile();
    }
    ~UserSettingsProfile() { Platform::setUserProfilesOverride(std::nullopt); }

    UserSettingsProfile(const UserSettingsProfile&) = delete;
    UserSettingsProfile& operator=(const UserSettingsProfile&) = delete;

    const std::filesystem::path& settingsFile() const { return m_settingsFile; }
    void writeSettingsFile() const { std::ofstream(m_settingsFile, std::ios::binary | std::ios::trunc) << "[General]\n"; }

private:
    QxTest::TemporaryUserRegistry m_registry;
    std::filesystem::path m_settingsFile;
};

} // namespace QxConfigTest
